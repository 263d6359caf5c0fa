import { useState } from 'react';
import type { z } from 'zod';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, LoadingState } from '../components/States';
import { formatBytes, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { parseShape } from '../ipc/commands';
import { stagingCheckSchema, type GameInstall } from '../ipc/schemas';
import { ConfirmDialog } from '../library/ConfirmDialog';
import { Dialog } from '../library/Dialog';
import { useAction, useRefreshLibrary, useStartJob } from '../library/useAction';
import { queryKey } from '../state/queryKeys';
import { storeAnswer } from '../state/storeAnswer';
import { AddGame, buildLabel, storeLabel } from './AddGame';
import { SettingsGroup } from './SettingsControls';

type StagingCheck = z.infer<typeof stagingCheckSchema>;
const DEPLOY_METHODS = ['auto', 'hardlink', 'copy', 'symlink'] as const;

/** The game installs: active one, removal, deploy method and the library folder's move. */
export function GamesSection() {
  const games = useCommand('games_list');
  const [adding, setAdding] = useState(false);
  return (
    <SettingsGroup title={t('settings.games')}>
      {games.isPending && <LoadingState />}
      {games.error && <ErrorNotice error={games.error} onRetry={() => void games.refetch()} />}
      {games.data?.length === 0 && <EmptyState title={t('games.none')} />}
      <ul className="cards games">
        {games.data?.map((g) => <GameCard key={g.id} game={g} />)}
      </ul>
      {adding ? (
        <AddGame autoDetect onAdded={() => setAdding(false)} />
      ) : (
        <button type="button" className="button" onClick={() => setAdding(true)}>
          {t('games.add')}
        </button>
      )}
    </SettingsGroup>
  );
}

function GameCard({ game }: { game: GameInstall }) {
  const { commands, queryClient } = useRuntime();
  const action = useAction();
  const [confirmRemove, setConfirmRemove] = useState(false);
  const [check, setCheck] = useState<StagingCheck | null>(null);
  // The title of the notice names what failed where the code's own title would mislead ("Something
  // changed in the meantime" for a game that still has mods deployed).
  const [failedTitle, setFailedTitle] = useState<string | undefined>(undefined);
  const refreshLibrary = useRefreshLibrary();
  const refresh = () => queryClient.invalidateQueries({ queryKey: queryKey('games_list') });
  // A read of the installs asked before the change (a change of the sign-in state asks one) is dropped.
  const replaceGame = (next: GameInstall) =>
    storeAnswer<GameInstall[]>(queryClient, queryKey('games_list'), (all) => all?.map((g) => (g.id === next.id ? next : next.active ? { ...g, active: false } : g)));
  // Choosing or removing an install changes which library every other view shows, and no event
  // says so: the views of the library are asked again here.
  const switched = (next: GameInstall) => {
    replaceGame(next);
    refreshLibrary();
  };
  const pickStaging = () => {
    setFailedTitle(undefined);
    void action.run(async () => {
      const path = await commands.pick_folder();
      if (!path) return;
      setCheck(parseShape(stagingCheckSchema, await commands.games_staging_check({ id: game.id, path })));
    });
  };
  const selectId = `deploy-${game.id}`;
  return (
    <li className={`card${game.active ? ' card--active' : ''}`} data-install={game.id}>
      <div className="card__head">
        <h3>{storeLabel(game.store)}</h3>
        {game.active && <span className="chip chip--ok">{t('game.active')}</span>}
        {game.running && <span className="chip chip--info">{t('game.running')}</span>}
      </div>
      <p className="mono">{game.root}</p>
      <p className="muted">{buildLabel(game.build)}</p>
      <div className="field">
        <label htmlFor={selectId}>{t('games.deployMethod')}</label>
        <select
          id={selectId}
          value={game.deployMethod}
          disabled={action.busy}
          onChange={(e) => {
            const method = e.target.value;
            setFailedTitle(undefined);
            void action.run(async () => replaceGame(await commands.games_set_deploy_method({ id: game.id, method })));
          }}
        >
          {DEPLOY_METHODS.map((m) => (
            <option key={m} value={m}>
              {t(`games.deploy.${m}` as MessageKey)}
            </option>
          ))}
        </select>
      </div>
      <p>
        {t('games.staging')}: <span className="mono">{game.stagingRoot}</span>
      </p>
      <div className="row">
        {!game.active && (
          <button type="button" className="button" disabled={action.busy} onClick={() => {
              setFailedTitle(undefined);
              void action.run(async () => switched(await commands.games_set_active({ id: game.id })));
            }}
          >
            {t('games.setActive')}
          </button>
        )}
        <button type="button" className="button" disabled={action.busy} onClick={pickStaging}>
          {t('games.stagingChange')}
        </button>
        <button type="button" className="button button--danger" disabled={action.busy} onClick={() => setConfirmRemove(true)}>
          {t('games.remove')}
        </button>
      </div>
      {action.error != null && <ErrorNotice error={action.error} title={failedTitle} onPickAgain={pickStaging} />}
      {confirmRemove && (
        <ConfirmDialog
          danger
          title={t('games.removeTitle')}
          confirmLabel={t('games.remove')}
          disabled={action.busy}
          onClose={() => setConfirmRemove(false)}
          onConfirm={() => {
            setConfirmRemove(false);
            setFailedTitle(t('games.removeFailed'));
            void action.run(async () => {
              await commands.games_remove({ id: game.id });
              await refresh();
              refreshLibrary();
            });
          }}
        >
          <p>{t('games.removeBody', { root: game.root })}</p>
        </ConfirmDialog>
      )}
      {check && <StagingMoveDialog game={game} check={check} onClose={() => setCheck(null)} />}
    </li>
  );
}

function StagingMoveDialog({ game, check, onClose }: { game: GameInstall; check: StagingCheck; onClose: () => void }) {
  const { commands, queryClient } = useRuntime();
  const startJob = useStartJob();
  const move = useAction();
  const { jobs } = useRuntime();
  const go = () =>
    void move.run(async () => {
      const { jobId } = await commands.games_staging_move({ id: game.id, path: check.to });
      startJob(jobId, t('games.stagingJob'), { kind: 'migrate' });
      const off = jobs.subscribe(() => {
        const job = jobs.getSnapshot().find((j) => j.jobId === jobId);
        if (job && job.status !== 'running') {
          off();
          void queryClient.invalidateQueries({ queryKey: queryKey('games_list') });
        }
      });
      onClose();
    });
  return (
    <Dialog
      title={t('games.stagingTitle')}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button button--primary" disabled={move.busy} onClick={go}>
            {t('games.stagingMove')}
          </button>
        </>
      }
    >
      <dl className="facts">
        <dt>{t('games.stagingFrom')}</dt>
        <dd className="mono">{check.from}</dd>
        <dt>{t('games.stagingTo')}</dt>
        <dd className="mono">{check.to}</dd>
        <dt>{t('games.stagingSize')}</dt>
        <dd>{formatBytes(check.sizeBytes)}</dd>
        {check.freeBytes !== undefined && (
          <>
            <dt>{t('games.stagingFree')}</dt>
            <dd>{formatBytes(check.freeBytes)}</dd>
          </>
        )}
      </dl>
      {check.sameVolume === false && (
        <p className="banner banner--warn" data-warning="copy">
          {t('games.stagingCopyWarning')}
        </p>
      )}
      {check.redeploy && <p className="muted">{t('games.stagingRedeploy')}</p>}
      {move.error != null && <ErrorNotice error={move.error} />}
    </Dialog>
  );
}
