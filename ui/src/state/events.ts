import type { z } from 'zod';
import type { QueryClient } from '@tanstack/react-query';
import type { Adapter, EventName } from '../ipc/adapter';
import { EVENT_NAMES } from '../ipc/adapter';
import { parseShape } from '../ipc/commands';
import type { AppError } from '../ipc/errors';
import { eventSchemas } from '../ipc/schemas';
import type { AppUpdateAvailable, AuthState, DeepLink, GameInstall, GameState } from '../ipc/schemas';
import { t } from '../i18n/i18n';
import { takeAuthEvent, takeSignInFailure } from './authState';
import { jobTitle, outcomeAnnounced } from './jobTitle';
import type { JobsStore, JobView } from './jobs';
import { LIBRARY_ANSWERS, queryKey } from './queryKeys';
import type { Store } from './store';
import { storeAnswer } from './storeAnswer';
import type { ConnectionTracker } from './connection';

export interface SessionState {
  /** The deep link shown in the link dialog; only the first one while it is open. */
  link: DeepLink | null;
  /** The program update last announced. */
  appUpdate: AppUpdateAvailable | null;
  /** Creator uploads by version id, as their last reply or event said. */
  uploads: Record<string, unknown>;
  /** A link the page handed to the desktop that did not open, with why: shown until put away. */
  openFailure: { url: string; error: AppError } | null;
  /** A sign-in went back to signed out without the player ending it: shown until put away or the next one. */
  signInFailed: boolean;
}

export const initialSession: SessionState = { link: null, appUpdate: null, uploads: {}, openFailure: null, signInFailed: false };

export interface EventDeps {
  adapter: Adapter;
  queryClient: QueryClient;
  jobs: JobsStore;
  session: Store<SessionState>;
  /** Told what the events say of the web service's reach. */
  connection?: ConnectionTracker;
}

/** The desktop notice of an ended job: its title, and "Done" or the reason it failed. */
export function jobToast(job: JobView): { title: string; body: string } {
  const title = job.title || job.kind ? jobTitle(job) : t('jobs.title');
  const body = job.status === 'ok' ? t('jobs.done') : (job.error?.message ?? t('jobs.failed'));
  return { title, body };
}

type Handlers = { [E in EventName]: (payload: ReturnType<(typeof eventSchemas)[E]['parse']>) => void };

/** Subscribes to the ten native events and applies each to the cache, the jobs or the session. */
/** Answers a change of the sign-in state does not ask again. */
const KEPT_THROUGH_SIGN_IN = new Set(['auth_state', 'app_info', 'library_health']);

export function subscribeEvents({ adapter, queryClient, jobs, session, connection }: EventDeps): () => void {
  let graced = false;
  const handlers: Handlers = {
    'library://changed': () => {
      for (const name of LIBRARY_ANSWERS) void queryClient.invalidateQueries({ queryKey: queryKey(name) });
    },
    'downloads://changed': (p) => {
      // The queue as the event tells it is newer than a read asked before it (the timed read while
      // a download is under way): that read is dropped.
      storeAnswer(queryClient, queryKey('downloads_list'), p.items);
    },
    'job://progress': (p) => jobs.progress(p),
    'job://finished': (p) => {
      const wasRunning = (jobs.get(p.jobId)?.status ?? 'running') === 'running';
      jobs.finished(p);
      if (!p.ok && p.error?.code === 'OFFLINE') connection?.service(false);
      const job = jobs.get(p.jobId);
      // The outcome also goes to the desktop; the native side shows it only while the window is
      // not in front, and at most one every two seconds. An automatic deploy that went well is no
      // news to the player, who did not ask for it.
      if (wasRunning && job && outcomeAnnounced(job)) void adapter.invoke('notifications_toast', jobToast(job)).catch(() => {});
      // The updates on offer are asked again after every finished job, whatever it was.
      void queryClient.invalidateQueries({ queryKey: queryKey('updates_check') });
      // A deploy, an undeploy or a restore changes the game folder, not the library: no
      // "library://changed" follows, but what a deploy would change is different now.
      void queryClient.invalidateQueries({ queryKey: queryKey('deploy_preview') });
    },
    'auth://state': (p) => {
      const before = queryClient.getQueryData<AuthState>(queryKey('auth_state'))?.state;
      takeAuthEvent(queryClient, p);
      // A sign-in's failure reaches the page only as the state it went back to.
      if (p.state === 'signingIn' || p.state === 'signedIn' || p.state === 'needsProfile') {
        if (session.get().signInFailed) session.set((s) => ({ ...s, signInFailed: false }));
      } else if (before === 'signingIn' && (p.state === 'signedOut' || p.state === 'expired')) {
        const failed = takeSignInFailure(queryClient);
        session.set((s) => ({ ...s, signInFailed: failed }));
      }
      // Offline grace: the session could not be renewed because the service is out of reach; a
      // signed-in state after it: the renewal reached it. A sign-in that ended signed in (or with
      // a profile to complete) reached the service too: it read the account from there.
      const signedInNow = p.state === 'signedIn' || p.state === 'needsProfile';
      const signingIn = before === 'signedOut' || before === 'signingIn' || before === 'expired';
      if (p.state === 'offlineGrace') connection?.service(false);
      else if (p.state === 'signedIn' && graced) connection?.service(true);
      else if (signedInNow && signingIn) connection?.service(true);
      graced = p.state === 'offlineGrace';
      // Most answers depend on who is signed in (and a page may show "Sign in needed" from before):
      // every other answer is asked again, those on screen at once. After a sign-out nothing of the
      // account stays on screen meanwhile: the answers are dropped, not only marked stale. The
      // program's facts and how the library opened are asked once per run and kept.
      const others = { predicate: (q: { queryKey: readonly unknown[] }) => !KEPT_THROUGH_SIGN_IN.has(q.queryKey[0] as string) };
      if (p.state === 'signedOut') void queryClient.resetQueries(others);
      else void queryClient.invalidateQueries(others);
    },
    'game://state': (p: GameState) => {
      queryClient.setQueryData<GameInstall[]>(queryKey('games_list'), (games) =>
        games?.map((g) => (g.id === p.installId ? { ...g, running: p.running, build: p.build } : g)),
      );
      // A list asked before this event may answer after it with the state it read then (a game
      // that quits just after Play): that answer is dropped and the list asked again.
      if (queryClient.isFetching({ queryKey: queryKey('games_list') }) > 0) void queryClient.invalidateQueries({ queryKey: queryKey('games_list') });
    },
    'update://app-available': (p) => {
      session.set((s) => ({ ...s, appUpdate: p }));
      void queryClient.invalidateQueries({ queryKey: queryKey('app_update_status') });
    },
    'deeplink://received': (p) => {
      session.set((s) => (s.link ? s : { ...s, link: p }));
    },
    'studio://upload': (p) => {
      const before = (session.get().uploads[p.versionId] as { state?: string } | undefined)?.state;
      session.set((s) => ({ ...s, uploads: { ...s.uploads, [p.versionId]: p } }));
      // Told once per failure: a draft's combined state stays "failed" while its other files still
      // report, so a notice for every such event would repeat the same failure with each progress
      // report of the package, many times a second, until the upload ends.
      if (p.state === 'failed' && before !== 'failed') {
        void adapter.invoke('notifications_toast', { title: t('studio.upload.failedTitle'), body: p.error ?? t('jobs.failed') }).catch(() => {});
      }
      // Any change but progress can move the version or the project on: read them again.
      // The list is fetched even while another page shows, so it is current when it comes back.
      if (p.state !== 'uploading') {
        for (const key of [queryKey('studio_projects_list'), queryKey('studio_project_get'), queryKey('studio_version_status', { versionId: p.versionId })]) {
          void queryClient.invalidateQueries({ queryKey: key, refetchType: 'all' });
        }
      }
    },
    'studio://version-status': (p) => {
      // Likewise a read of the status asked before the event (an upload event or the timer asks one).
      storeAnswer(queryClient, queryKey('studio_version_status', { versionId: p.versionId }), p.status);
    },
  };

  const offs = EVENT_NAMES.map((name) =>
    adapter.listen(name, (raw) => {
      let payload: unknown;
      try {
        payload = parseShape(eventSchemas[name] as z.ZodType, raw);
      } catch (e) {
        console.warn(`dropped ${name}:`, (e as Error).message);
        return;
      }
      (handlers[name] as (p: unknown) => void)(payload);
    }),
  );
  return () => offs.forEach((off) => off());
}
