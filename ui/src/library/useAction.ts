import { useCallback, useEffect, useRef, useState } from 'react';
import { useJobs, useRuntime } from '../app/RuntimeContext';
import type { JobKind } from '../ipc/schemas';
import type { JobView } from '../state/jobs';
import { LIBRARY_ANSWERS, queryKey } from '../state/queryKeys';

/** A user action's promise: busy while it runs, its error kept until the next run. */
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const running = useRef(false);
  const run = useCallback(async <T,>(work: () => Promise<T>): Promise<T | undefined> => {
    if (running.current) return undefined;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      return await work();
    } catch (e) {
      setError(e);
      return undefined;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, error, run, clear: () => setError(null) };
}

/** Joins a job reply to the jobs tray under a title, with a retry where the page offers one. */
export function useStartJob() {
  const { jobs } = useRuntime();
  return useCallback(
    (jobId: string, title: string, options: { kind?: JobKind; retry?: () => void } = {}) => {
      jobs.started(jobId, title, options);
      return jobId;
    },
    [jobs],
  );
}

/** The current view of one job, or undefined before it is known. */
export function useJob(jobId: string | null): JobView | undefined {
  const all = useJobs();
  return jobId ? all.find((j) => j.jobId === jobId) : undefined;
}

/** A refusal for want of code consent (in a reply or a job's end): PERMISSION_DENIED without details. */
export function refusedForConsent(error: { code: string; details?: unknown } | null | undefined): boolean {
  return error?.code === 'PERMISSION_DENIED' && error.details == null;
}

/**
 * Follows the last job sent without code consent: when it ends refused for want of it, `ask` gets
 * what was sent, so that the user is asked and it goes out again with consent. `ask` is kept
 * stable by the caller (a state setter).
 */
export function useConsentRefusal<T>(ask: (sent: T) => void): (jobId: string, sent: T) => void {
  const [watched, setWatched] = useState<{ jobId: string; sent: T } | null>(null);
  const job = useJob(watched?.jobId ?? null);
  useEffect(() => {
    if (!watched || job?.status !== 'failed') return;
    if (refusedForConsent(job.error)) ask(watched.sent);
    setWatched(null);
  }, [job, watched, ask]);
  return useCallback((jobId: string, sent: T) => setWatched({ jobId, sent }), []);
}

/** True while a job of the kind runs. */
export function useKindRunning(kind: JobKind): boolean {
  return useJobs().some((j) => j.kind === kind && j.status === 'running');
}

/** Asks the library views again, after a change whose event may come late or not at all. */
export function useRefreshLibrary() {
  const { queryClient } = useRuntime();
  return useCallback(() => {
    for (const name of LIBRARY_ANSWERS) void queryClient.invalidateQueries({ queryKey: queryKey(name) });
  }, [queryClient]);
}
