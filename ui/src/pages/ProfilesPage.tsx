import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { formatDate, t } from '../i18n/i18n';
import type { Profile } from '../ipc/schemas';
import { ConfirmDialog } from '../library/ConfirmDialog';
import { Dialog } from '../library/Dialog';
import { InstallDialog } from '../library/InstallDialog';
import { ProfileNameDialog } from '../library/ProfileNameDialog';
import { collectionIdOf, profileFileName } from '../library/profileFileName';
import { asImported, type ImportedProfile } from '../library/records';
import { useAction } from '../library/useAction';
import { PublishProfileButton } from '../components/catalog/PublishProfile';
import { PageShell } from '../frame/PageShell';
import { LIBRARY_ANSWERS, queryKey } from '../state/queryKeys';
import '../library/library.css';

const codeOf = (answer: unknown) => (typeof answer === 'string' ? answer : ((answer as { code?: string }).code ?? ''));

/** The owner of the mods a player made from a file of their own: no catalogue has them. */
const isLocalRef = (ref: string) => ref.startsWith('local/');

/**
 * The mods of a profile that a share code cannot bring to someone else: those installed from a
 * file rather than from the catalogue.
 */
function useNotCarried(profileId: string) {
  const order = useCommand('load_order_get', { profileId }, { staleTime: 0 });
  const local = useCommand('mods_list', { query: { scope: 'mods', source: 'local' } }, { staleTime: 0 });
  return useMemo(() => {
    const fromFiles = new Set((local.data?.items ?? []).map((m) => m.ref));
    return (order.data?.entries ?? []).filter((e) => fromFiles.has(e.ref) || isLocalRef(e.ref)).map((e) => e.name);
  }, [order.data, local.data]);
}

function ShareDialog({ profile, onClose }: { profile: Profile; onClose: () => void }) {
  const code = useCommand('profiles_export', { id: profile.id }, { staleTime: 0 });
  const notCarried = useNotCarried(profile.id);
  const [copied, setCopied] = useState(false);
  const text = code.data !== undefined ? codeOf(code.data) : '';
  return (
    <Dialog
      title={t('profiles.shareTitle', { name: profile.name })}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {t('common.close')}
          </button>
          <button
            type="button"
            className="button button--primary"
            disabled={!text}
            onClick={() => void navigator.clipboard?.writeText(text).then(() => setCopied(true), () => setCopied(false))}
          >
            {copied ? t('profiles.copied') : t('profiles.copy')}
          </button>
        </>
      }
    >
      {code.isPending && <LoadingState />}
      {code.isError && <ErrorNotice error={code.error} onRetry={() => void code.refetch()} />}
      {text && <textarea className="code" readOnly value={text} aria-label={t('profiles.code')} rows={4} />}
      {text && notCarried.length > 0 && (
        <p className="notice" data-notice="not-carried">
          {t('profiles.notCarried', { count: notCarried.length, names: notCarried.join(', ') })}
        </p>
      )}
      <span className="visually-hidden" role="status">
        {copied ? t('profiles.copied') : ''}
      </span>
    </Dialog>
  );
}

/**
 * The profiles of the active install. A switch names the new profile and, when automatic deploy
 * is on, deploys at once unless the game runs; a deploy already running was started before the
 * switch and so deploys the profile that was active then. A CONFLICT answer means a deploy is
 * under way.
 */
export default function ProfilesPage() {
  const { commands, jobs } = useRuntime();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const list = useCommand('profiles_list');
  // After a change of profiles the list is read again; a switch or an import also changes what
  // the library pages show.
  const refresh = (all = false) =>
    Promise.all((all ? LIBRARY_ANSWERS : (['profiles_list'] as const)).map((name) => queryClient.invalidateQueries({ queryKey: queryKey(name) })));
  const settings = useCommand('settings_get');
  const games = useCommand('games_list');
  const action = useAction();
  // `profileId`: the profile the notice speaks of, so that it goes with that profile.
  const [notice, setNotice] = useState<{ text: string; deploy?: boolean; profileId?: string } | null>(null);
  const [creating, setCreating] = useState(false);
  const [newName, setNewName] = useState('');
  const [copyFrom, setCopyFrom] = useState('');
  const [renaming, setRenaming] = useState<Profile | null>(null);
  const [rename, setRename] = useState('');
  const [deleting, setDeleting] = useState<Profile | null>(null);
  const [sharing, setSharing] = useState<Profile | null>(null);
  const [importText, setImportText] = useState('');
  const [imported, setImported] = useState<ImportedProfile | null>(null);
  const [installMissing, setInstallMissing] = useState(false);
  // Every change made on the page says its own word, and the banner tells the latest one: what it
  // said of an earlier change is over. What an import could not bring stays while the changes
  // after it are those of the imported profile (a switch to it, say).
  const tell = (next: { text: string; deploy?: boolean; profileId?: string }) => {
    setNotice(next);
    setImported((p) => (p && next.profileId === p.id ? p : null));
  };
  // A switch made while the game ran: its deploy is offered once the game has exited.
  const [deployAfterExit, setDeployAfterExit] = useState(false);
  const gameRunning = games.data?.find((g) => g.active)?.running ?? false;
  useEffect(() => {
    if (!deployAfterExit || gameRunning) return;
    setDeployAfterExit(false);
    setNotice((n) => ({ text: t('profiles.gameExited'), deploy: true, ...(n?.profileId ? { profileId: n.profileId } : {}) }));
  }, [deployAfterExit, gameRunning]);

  // A deploy asked while another runs starts a second job that waits for the first; a refusal
  // (this version no longer supported, say) is the player's to read.
  const deployNow = async () => {
    const { jobId } = await commands.deploy_run();
    jobs.started(jobId, t('jobs.kind.deploy'), { kind: 'deploy' });
  };

  const switchTo = (p: Profile) =>
    void action.run(async () => {
      const answer = await commands.profiles_switch({ id: p.id });
      void refresh(true);
      if (settings.data?.autoDeploy && !gameRunning) {
        tell({ text: t('profiles.switched', { name: answer.name }), profileId: p.id });
        await deployNow();
      } else if (settings.data?.autoDeploy && gameRunning) {
        tell({ text: t('profiles.switchedPending', { name: answer.name }), profileId: p.id });
        setDeployAfterExit(true);
      } else {
        tell({ text: t('profiles.switchedDeploy', { name: answer.name }), deploy: true, profileId: p.id });
      }
    });

  const afterImport = (answer: unknown) => {
    const p = asImported(answer);
    void refresh();
    setImportText('');
    tell({ text: t('profiles.imported', { name: p.name }), profileId: p.id });
    setImported(p);
  };
  const importCode = () => {
    const collection = collectionIdOf(importText);
    if (collection) {
      void navigate(`/collections/${encodeURIComponent(collection)}`);
      return;
    }
    void action.run(async () => afterImport(await commands.profiles_import({ code: importText.trim() })));
  };
  const importFile = () =>
    void action.run(async () => {
      const path = await commands.pick_file({ extensions: ['qvprofile'] });
      if (path) afterImport(await commands.profiles_import_file({ path }));
    });
  const exportFile = (p: Profile) =>
    void action.run(async () => {
      const path = await commands.pick_save_file({ defaultName: profileFileName(p.name), extensions: ['qvprofile'] });
      if (!path) return;
      await commands.profiles_export_file({ id: p.id, path });
      tell({ text: t('profiles.exported', { path }), profileId: p.id });
    });

  const profiles = list.data ?? [];
  // What the import could not bring: the catalogue's mods can be installed now; mods another
  // player made from a file of their own cannot. Those stay out of the list handed to the
  // missing-mods plan and are named on their own: the catalogue knows no such mod, so the plan
  // would carry an error issue for it (or fail outright when it comes first), and a plan with an
  // error issue is never installed, so one of them would keep every other missing mod out too.
  const missing = (imported?.missing ?? []).filter((m) => !isLocalRef(m.ref));
  const notBrought = (imported?.missing ?? []).filter((m) => isLocalRef(m.ref));
  return (
    <PageShell title={t('nav.profiles')}>
      {notice && (
        <div className="notice" role="status" data-notice="profile">
          <span>{notice.text}</span>
          {notice.deploy && (
            <button type="button" className="button" disabled={action.busy} onClick={() => void action.run(deployNow).then(() => setNotice(null))}>
              {t('dashboard.deployNow')}
            </button>
          )}
          <button type="button" className="button button--quiet" onClick={() => setNotice(null)}>
            {t('notice.dismiss')}
          </button>
        </div>
      )}
      {imported && missing.length > 0 && (
        <div className="notice" role="status" data-notice="missing">
          <span>{t('profiles.missing', { count: missing.length, names: missing.map((m) => m.ref).join(', ') })}</span>
          <button type="button" className="button" onClick={() => setInstallMissing(true)}>
            {t('profiles.installMissing')}
          </button>
        </div>
      )}
      {imported && notBrought.length > 0 && (
        <div className="notice" role="status" data-notice="not-brought">
          <span>{t('profiles.notBrought', { count: notBrought.length, names: notBrought.map((m) => m.ref).join(', ') })}</span>
        </div>
      )}
      <div className="toolbar">
        <button type="button" className="button button--primary" onClick={() => setCreating(true)}>
          {t('profiles.create')}
        </button>
        <form
          className="row"
          onSubmit={(e) => {
            e.preventDefault();
            if (importText.trim() && !action.busy) importCode();
          }}
        >
          <input aria-label={t('profiles.importLabel')} placeholder={t('profiles.importLabel')} value={importText} onChange={(e) => setImportText(e.target.value)} />
          <button type="submit" className="button" disabled={!importText.trim() || action.busy}>
            {t('profiles.import')}
          </button>
        </form>
        <button type="button" className="button" disabled={action.busy} onClick={importFile}>
          {t('profiles.importFile')}
        </button>
      </div>
      {!!action.error && <ErrorNotice error={action.error} />}
      {list.isPending && <LoadingState />}
      {list.isError && <ErrorState error={list.error} onRetry={() => void list.refetch()} />}
      {list.data && profiles.length === 0 && <EmptyState title={t('profiles.empty')} />}
      <ul className="cards" aria-busy={list.isFetching || undefined}>
        {profiles.map((p) => (
          <li key={p.id} className={`card${p.active ? ' card--active' : ''}`} data-profile={p.id}>
            <div className="card__head">
              <strong>{p.name}</strong>
              {p.active && <span className="chip chip--ok">{t('profiles.active')}</span>}
            </div>
            {p.description && <p>{p.description}</p>}
            <span className="muted">
              {t('profiles.counts', { mods: p.modsCount, enabled: p.enabledCount })} · {t('profiles.updated', { date: formatDate(p.updatedAt) })}
            </span>
            <div className="row">
              {!p.active && (
                <button type="button" className="button button--primary" disabled={action.busy} onClick={() => switchTo(p)}>
                  {t('profiles.switch')}
                </button>
              )}
              <button type="button" className="button" onClick={() => setSharing(p)}>
                {t('profiles.share')}
              </button>
              <button type="button" className="button" disabled={action.busy} onClick={() => exportFile(p)}>
                {t('profiles.exportFile')}
              </button>
              <PublishProfileButton profile={p} />
              <button
                type="button"
                className="button button--quiet"
                onClick={() => {
                  setRenaming(p);
                  setRename(p.name);
                }}
              >
                {t('profiles.rename')}
              </button>
              {!p.active && (
                <button type="button" className="button button--quiet" onClick={() => setDeleting(p)}>
                  {t('profiles.delete')}
                </button>
              )}
            </div>
          </li>
        ))}
      </ul>
      {creating && (
        <ProfileNameDialog
          title={t('profiles.create')}
          confirmLabel={t('profiles.create')}
          name={newName}
          onName={setNewName}
          onClose={() => setCreating(false)}
          onSave={async (name) => {
            const made = await commands.profiles_create({ name, copyFrom: copyFrom || null });
            await refresh();
            tell({ text: t('profiles.created', { name: made.name }), profileId: made.id });
            setCreating(false);
            setNewName('');
            setCopyFrom('');
          }}
        >
          <label className="field">
            <span>{t('profiles.startFrom')}</span>
            <select value={copyFrom} onChange={(e) => setCopyFrom(e.target.value)}>
              <option value="">{t('profiles.startEmpty')}</option>
              {profiles.map((p) => (
                <option key={p.id} value={p.id}>
                  {t('profiles.copyOf', { name: p.name })}
                </option>
              ))}
            </select>
          </label>
        </ProfileNameDialog>
      )}
      {renaming && (
        <ProfileNameDialog
          title={t('profiles.renameTitle', { name: renaming.name })}
          confirmLabel={t('profiles.rename')}
          name={rename}
          onName={setRename}
          onClose={() => setRenaming(null)}
          onSave={async (name) => {
            const renamed = await commands.profiles_rename({ id: renaming.id, name });
            await refresh();
            tell({ text: t('profiles.renamed', { from: renaming.name, name: renamed.name }), profileId: renamed.id });
            setRenaming(null);
          }}
        />
      )}
      {deleting && (
        <ConfirmDialog
          title={t('profiles.deleteTitle', { name: deleting.name })}
          confirmLabel={t('profiles.delete')}
          danger
          disabled={action.busy}
          onClose={() => setDeleting(null)}
          onConfirm={() =>
            void action.run(async () => {
              const { id, name } = deleting;
              setDeleting(null);
              // What was said of the deleted profile goes with it at once.
              setNotice((n) => (n?.profileId === id ? null : n));
              setImported((p) => (p?.id === id ? null : p));
              // The card goes at once; the list read again afterwards also settles a delete the
              // native side had already made (NOT_FOUND).
              queryClient.setQueryData<Profile[]>(queryKey('profiles_list'), (all) => all?.filter((x) => x.id !== id));
              try {
                await commands.profiles_delete({ id });
              } finally {
                void refresh();
              }
              tell({ text: t('profiles.deleted', { name }) });
            })
          }
        >
          <p>{t('profiles.deleteBody')}</p>
        </ConfirmDialog>
      )}
      {sharing && <ShareDialog profile={sharing} onClose={() => setSharing(null)} />}
      {installMissing && imported && (
        <InstallDialog
          title={t('profiles.installMissingTitle', { name: imported.name })}
          plan={() => commands.profile_missing_plan({ profileId: imported.id, mods: missing })}
          execute={(plan, codeConsent) => commands.profile_missing_install({ profileId: imported.id, mods: missing, planId: plan.planId, codeConsent })}
          // The profile's entries are written after the mods were installed, and no event tells of it.
          onInstalled={() => void refresh(true)}
          onClose={() => {
            setInstallMissing(false);
            setImported(null);
          }}
        />
      )}
    </PageShell>
  );
}
