import { useCallback } from 'react';
import { useCommand, useJobs, useRuntime } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import { useAction } from './useAction';

/**
 * Play, deploy and restore, shared by the dashboard and the command palette. Play starts no job:
 * it is busy until its answer, and the game's state then comes from "game://state". A deploy is
 * never started from here while one runs.
 */
export function useGameActions() {
  const { commands, jobs, queryClient } = useRuntime();
  const all = useJobs();
  const deploying = all.some((j) => (j.kind === 'deploy' || j.kind === 'undeploy') && j.status === 'running');
  const restoring = all.some((j) => j.kind === 'restore' && j.status === 'running');
  const play = useAction();
  const work = useAction();

  const startPlay = useCallback(
    (mode: 'modded' | 'clean') =>
      void play.run(async () => {
        const state = await commands.play({ mode });
        // The answer tells the state when the command ran; the game may start a moment later (its
        // "game://state" can even come first), so only a running game is taken from it, and the
        // list is read again.
        if (state.running) {
          queryClient.setQueryData(['games_list'], (games: { id: string; running: boolean }[] | undefined) =>
            games?.map((g) => (g.id === state.installId ? { ...g, running: true, build: state.build } : g)),
          );
        }
        void queryClient.invalidateQueries({ queryKey: ['games_list'] });
      }),
    [commands, play, queryClient],
  );

  const deploy = useCallback(
    () =>
      void work.run(async () => {
        if (jobs.getSnapshot().some((j) => j.kind === 'deploy' && j.status === 'running')) return;
        // Every refusal is said: a CONFLICT here is this version's end of support, not a deploy
        // under way (a second deploy would start and wait for the first).
        const { jobId } = await commands.deploy_run();
        jobs.started(jobId, t('jobs.kind.deploy'), { kind: 'deploy' });
      }),
    [commands, jobs, work],
  );

  const restore = useCallback(
    () =>
      void work.run(async () => {
        const { jobId } = await commands.restore_vanilla();
        jobs.started(jobId, t('jobs.kind.restore'), { kind: 'restore' });
      }),
    [commands, jobs, work],
  );

  return { startPlay, deploy, restore, deploying, restoring, playing: play.busy, playError: play.error, clearPlayError: play.clear, workBusy: work.busy, workError: work.error };
}

/** The active game install, if any. */
export function useActiveGame() {
  const games = useCommand('games_list');
  return { ...games, game: games.data?.find((g) => g.active) ?? games.data?.[0] };
}
