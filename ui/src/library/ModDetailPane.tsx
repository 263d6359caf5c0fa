import { useEffect, useRef, useState } from 'react';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { CreatorName } from '../components/catalog/ModCard';
import { ErrorNotice } from '../components/ErrorNotice';
import { ErrorState, LoadingState } from '../components/States';
import { formatBytes, formatDate, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { ModMenu } from './ModMenu';
import { OptionField, type OptionValue } from './OptionField';
import { queryKey } from '../state/queryKeys';
import { modDetailSchema } from './records';
import { TrustBadges } from './TrustBadges';
import { useAction } from './useAction';
import { useActiveGame } from './useGameActions';

/** One installed mod in full, beside the list. */
export function ModDetailPane({ modRef, onClose }: { modRef: string; onClose: () => void }) {
  const { commands, queryClient } = useRuntime();
  const query = useCommand('mod_get', { modRef });
  const action = useAction();
  const [tally, setTally] = useState<{ build: string; works: number; broken: number } | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    setTally(null);
  }, [modRef]);
  const parsed = query.data ? modDetailSchema.safeParse(query.data) : null;
  const mod = query.data;
  const detail = parsed?.success ? parsed.data : null;
  // A vote needs the catalogue (a mod from it, a signed-in account that reaches it) and a game
  // build to vote on: the active install's, once it is identified.
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const { game } = useActiveGame();
  const canVote = mod?.source === 'platform' && auth.data?.state === 'signedIn' && game?.build.version != null;

  // The answer is the whole order after the move: it replaces the order the pages hold.
  const move = (position: number) =>
    void action.run(async () => queryClient.setQueryData(queryKey('load_order_get'), await commands.load_order_move({ modRef, position })));
  const vote = (works: boolean) =>
    void action.run(async () => {
      const r = await commands.mod_compat_report({ modRef, works });
      setTally({ build: r.build, works: r.works, broken: r.broken });
      // The vote changed the counts the library keeps for the mod: its list and its detail are read again.
      for (const name of ['mods_list', 'mod_get'] as const) void queryClient.invalidateQueries({ queryKey: queryKey(name) });
    });
  const setOption = (id: string, value: OptionValue) => {
    if (!detail) return;
    const values = Object.fromEntries(detail.options.map((o) => [o.id, o.id === id ? value : o.value]));
    void action.run(() => commands.mod_set_options({ modRef, values }));
  };

  return (
    <aside className="detail" aria-labelledby="mod-detail-title">
      <div className="detail__head">
        <h2 id="mod-detail-title" ref={heading} tabIndex={-1}>
          {mod?.name ?? modRef}
        </h2>
        {mod && <ModMenu mod={mod} onRemoved={onClose} />}
        <button type="button" className="icon-button" aria-label={t('common.close')} onClick={onClose}>
          <span aria-hidden="true">×</span>
        </button>
      </div>
      {query.isPending && <LoadingState />}
      {query.isError && <ErrorState error={query.error} onRetry={() => void query.refetch()} />}
      {mod && (
        <div className="detail__body">
          {(detail?.heroImageUrl ?? mod.thumbnailUrl) && <img className="detail__hero" src={detail?.heroImageUrl ?? mod.thumbnailUrl ?? ''} alt="" />}
          {/* A verified creator is marked on the author's name, below. */}
          <TrustBadges scanStatus={mod.scanStatus} hasCode={mod.hasCode} />
          <p>{detail?.description || mod.summary}</p>
          {detail?.notes && (
            <section>
              <h3>{t('detail.notes')}</h3>
              <p className="notes">{detail.notes}</p>
            </section>
          )}
          <dl className="facts">
            <dt>{t('detail.version')}</dt>
            <dd>{mod.version}</dd>
            <dt>{t('detail.author')}</dt>
            <dd>
              <CreatorName author={{ handle: mod.author, verified: mod.verifiedCreator ?? null }} />
            </dd>
            <dt>{t('detail.size')}</dt>
            <dd>{formatBytes(mod.sizeBytes)}</dd>
            <dt>{t('detail.installed')}</dt>
            <dd>{formatDate(mod.installedAt)}</dd>
            <dt>{t('detail.updated')}</dt>
            <dd>{formatDate(mod.updatedAt)}</dd>
            <dt>{t('detail.compat')}</dt>
            <dd>{t(`compat.${mod.compat}` as MessageKey)}</dd>
            {detail && (
              <>
                <dt>{t('detail.folder')}</dt>
                <dd className="mono">{detail.stagingPath}</dd>
                <dt>{t('detail.files')}</dt>
                <dd>{detail.filesCount}</dd>
              </>
            )}
            {detail?.profiles && (
              <>
                <dt>{t('detail.profiles')}</dt>
                <dd>{detail.profiles.map((p) => p.name).join(', ') || '–'}</dd>
              </>
            )}
            <dt>{t('detail.position')}</dt>
            <dd className="detail__position">
              {mod.loadOrder > 0 ? mod.loadOrder : '–'}
              <button type="button" className="button button--quiet" disabled={mod.loadOrder <= 1 || action.busy} onClick={() => move(mod.loadOrder - 1)}>
                {t('detail.up')}
              </button>
              <button type="button" className="button button--quiet" disabled={mod.loadOrder < 1 || action.busy} onClick={() => move(mod.loadOrder + 1)}>
                {t('detail.down')}
              </button>
            </dd>
          </dl>
          {detail && detail.dependencies.length > 0 && (
            <section>
              <h3>{t('detail.dependencies')}</h3>
              <ul>
                {detail.dependencies.map((d) => (
                  <li key={`${d.relation}:${d.ref}`} data-satisfied={d.satisfied}>
                    {d.name} <span className="muted">{d.range}</span> · {t(`relation.${d.relation}`)}
                    {!d.satisfied && (
                      <span className="chip chip--warn">
                        {/* A conflict's installed version is that of the enabled mod it conflicts with: not a disabled one. */}
                        {t(d.relation !== 'incompatible' && d.installedVersion != null ? 'detail.disabled' : 'detail.unsatisfied')}
                      </span>
                    )}
                  </li>
                ))}
              </ul>
            </section>
          )}
          {detail && detail.options.length > 0 && (
            <section aria-busy={action.busy}>
              <h3>{t('detail.options')}</h3>
              {detail.options.map((o) => (
                <OptionField key={o.id} option={o} disabled={action.busy} onChange={(v) => setOption(o.id, v)} />
              ))}
            </section>
          )}
          {detail && detail.changelog.length > 0 && (
            <section>
              <h3>{t('detail.changelog')}</h3>
              {detail.changelog.map((c) => (
                <div key={c.version} className="changelog">
                  <strong>{c.version}</strong> <span className="muted">{formatDate(c.date)}</span>
                  <p className="notes">{c.notes}</p>
                </div>
              ))}
            </section>
          )}
          {canVote && (
            <section>
              <h3>{t('detail.vote')}</h3>
              <div className="row">
                <button type="button" className="button" disabled={action.busy} onClick={() => vote(true)}>
                  {t('detail.works')}
                </button>
                <button type="button" className="button" disabled={action.busy} onClick={() => vote(false)}>
                  {t('detail.broken')}
                </button>
              </div>
              {tally && <p role="status">{t('detail.tally', { build: tally.build, works: tally.works, broken: tally.broken })}</p>}
            </section>
          )}
          {!!action.error && <ErrorNotice error={action.error} />}
        </div>
      )}
    </aside>
  );
}
