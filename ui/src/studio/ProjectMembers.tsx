import { useId, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { ConfirmDialog } from '../library/ConfirmDialog';
import { queryKey } from '../state/queryKeys';
import { storeAnswer } from '../state/storeAnswer';
import type { MemberRole, StudioMember } from './pipeline';
import type { StudioProject } from './records';

const INVITE_ROLES = ['maintainer', 'uploader'] as const;
const roleLabel = (role: string) => t(`studio.role.${role}` as MessageKey);
const nameOf = (m: StudioMember) => m.displayName ?? (m.handle ? `@${m.handle}` : m.userId);

/** The members tab: the team, an invitation by handle, a role per member and removal. */
export function ProjectMembers({ project }: { project: StudioProject }) {
  const { commands } = useRuntime();
  const queryClient = useQueryClient();
  const args = { projectId: project.id };
  const list = useCommand('studio_members_list', args);
  const members = (list.data ?? []) as StudioMember[];
  const key = queryKey('studio_members_list', args);
  // A read of the team asked before a change (a change of the sign-in state asks one) is dropped.
  const setMembers = (change: (m: StudioMember[]) => StudioMember[]) => storeAnswer<StudioMember[]>(queryClient, key, (old) => change(old ?? []));

  const [handle, setHandle] = useState('');
  const [role, setRole] = useState<MemberRole>('uploader');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [notice, setNotice] = useState('');
  const [removing, setRemoving] = useState<StudioMember | null>(null);
  const id = useId();

  const run = (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setNotice('');
    work()
      .catch(setError)
      .finally(() => setBusy(false));
  };
  const invite = () =>
    run(async () => {
      const member = (await commands.studio_member_invite({ ...args, handle, role })) as StudioMember;
      setMembers((m) => [...m, member]);
      setHandle('');
      setNotice(t('studio.members.invited', { handle: member.handle }));
    });
  const change = (m: StudioMember, next: MemberRole) =>
    run(async () => {
      const updated = (await commands.studio_member_update({ ...args, userId: m.userId, role: next })) as StudioMember;
      setMembers((all) => all.map((x) => (x.userId === updated.userId ? updated : x)));
    });
  const remove = (m: StudioMember) => {
    setRemoving(null);
    run(async () => {
      await commands.studio_member_remove({ ...args, userId: m.userId });
      setMembers((all) => all.filter((x) => x.userId !== m.userId));
    });
  };

  return (
    <div className="studio-members">
      <h2 id={`${id}-title`}>{t('studio.members.title')}</h2>
      {list.isPending && <LoadingState />}
      {list.isError && <ErrorState error={list.error} onRetry={() => void list.refetch()} />}
      {list.data && members.length === 0 && <EmptyState title={t('studio.members.none')} />}
      {members.length > 0 && (
        <table className="studio-table" aria-labelledby={`${id}-title`}>
          <thead>
            <tr>
              <th scope="col">{t('studio.members.member')}</th>
              <th scope="col">{t('studio.members.role')}</th>
              <th scope="col">
                <span className="visually-hidden">{t('studio.members.remove')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {members.map((m) => (
              <tr key={m.userId}>
                <td>
                  <span className="studio-member__name">{nameOf(m)}</span>
                  {m.displayName && m.handle && <span className="muted"> @{m.handle}</span>}
                  {m.pending && <span className="studio-badge">{t('studio.members.pending')}</span>}
                </td>
                <td>
                  {m.role === 'owner' ? (
                    roleLabel('owner')
                  ) : (
                    <select
                      className="input"
                      aria-label={t('studio.members.roleOf', { name: nameOf(m) })}
                      value={m.role}
                      disabled={busy}
                      onChange={(e) => change(m, e.target.value as MemberRole)}
                    >
                      {INVITE_ROLES.map((r) => (
                        <option key={r} value={r}>
                          {roleLabel(r)}
                        </option>
                      ))}
                    </select>
                  )}
                </td>
                <td>
                  {m.role !== 'owner' && (
                    <button type="button" className="button button--quiet" disabled={busy} onClick={() => setRemoving(m)} aria-label={t('studio.members.removeNamed', { name: nameOf(m) })}>
                      {t('studio.members.remove')}
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}

      <form
        className="studio-invite"
        aria-labelledby={`${id}-invite`}
        onSubmit={(e) => {
          e.preventDefault();
          if (handle.trim() && !busy) invite();
        }}
      >
        <h3 id={`${id}-invite`}>{t('studio.members.inviteTitle')}</h3>
        <div className="row">
          <label htmlFor={`${id}-handle`}>{t('studio.members.handle')}</label>
          <input id={`${id}-handle`} className="input" value={handle} maxLength={40} autoComplete="off" onChange={(e) => setHandle(e.target.value)} />
          <label htmlFor={`${id}-role`}>{t('studio.members.role')}</label>
          <select id={`${id}-role`} className="input" value={role} onChange={(e) => setRole(e.target.value as MemberRole)}>
            {INVITE_ROLES.map((r) => (
              <option key={r} value={r}>
                {roleLabel(r)}
              </option>
            ))}
          </select>
          <button type="submit" className="button button--primary" disabled={busy || !handle.trim()}>
            {t('studio.members.invite')}
          </button>
        </div>
      </form>
      {error != null && <ErrorNotice error={error} />}
      {notice && <p role="status">{notice}</p>}

      {removing && (
        <ConfirmDialog title={t('studio.members.removeNamed', { name: nameOf(removing) })} confirmLabel={t('studio.members.remove')} danger onConfirm={() => remove(removing)} onClose={() => setRemoving(null)}>
          <p>{t('studio.members.removeConfirm', { name: nameOf(removing), project: project.name })}</p>
        </ConfirmDialog>
      )}
    </div>
  );
}
