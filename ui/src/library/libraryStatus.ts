import { useQueries } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import type { Commands } from '../ipc/commands';
import type { IpcError } from '../ipc/errors';
import type { LibraryStatus } from '../ipc/schemas';
import { t } from '../i18n/i18n';
import { queryKey } from '../state/queryKeys';

/** How long one mod's place in the library is kept before a view asks for it again. */
export const LIBRARY_STATUS_KEEP_MS = 15_000;

type Waiter = { resolve: (status: LibraryStatus) => void; reject: (error: unknown) => void };

// The references asked for in the current tick, per native side, with who waits for each.
const gathering = new WeakMap<Commands, Map<string, Waiter[]>>();

async function sendGathered(commands: Commands): Promise<void> {
  const asked = gathering.get(commands);
  gathering.delete(commands);
  if (!asked) return;
  try {
    const answer = await commands.library_status({ refs: [...asked.keys()] });
    for (const [ref, waiters] of asked) {
      // A reference the answer leaves out is not in the library.
      const status: LibraryStatus = answer[ref] ?? { status: 'notInstalled' };
      for (const w of waiters) w.resolve(status);
    }
  } catch (error) {
    for (const waiters of asked.values()) for (const w of waiters) w.reject(error);
  }
}

/**
 * One mod's place in the library. Every reference the views ask for within one tick goes to the
 * native side in a single `library_status` call.
 */
export function libraryStatusOf(commands: Commands, ref: string): Promise<LibraryStatus> {
  return new Promise((resolve, reject) => {
    let asked = gathering.get(commands);
    if (!asked) {
      asked = new Map();
      gathering.set(commands, asked);
      setTimeout(() => void sendGathered(commands), 0);
    }
    const waiters = asked.get(ref);
    if (waiters) waiters.push({ resolve, reject });
    else asked.set(ref, [{ resolve, reject }]);
  });
}

/** The answers' cache entry of one reference; "library://changed" asks all of them again. */
export const libraryStatusKey = (ref: string) => queryKey('library_status', { ref });

export type LibraryStatusView = {
  /** Each asked reference's status, once all of them are in. */
  data: Record<string, LibraryStatus> | undefined;
  isPending: boolean;
  isError: boolean;
  error: IpcError | null;
  refetch: () => Promise<unknown>;
};

/** The places in the library of the given mods, each kept for 15 seconds. */
export function useLibraryStatus(refs: readonly string[], options: { enabled?: boolean } = {}): LibraryStatusView {
  const { commands } = useRuntime();
  const asked = [...new Set(refs)];
  return useQueries({
    queries: asked.map((ref) => ({
      queryKey: libraryStatusKey(ref),
      queryFn: () => libraryStatusOf(commands, ref),
      staleTime: LIBRARY_STATUS_KEEP_MS,
      enabled: options.enabled ?? true,
    })),
    combine: (results) => {
      const failed = results.find((r) => r.isError);
      const complete = results.every((r) => r.data !== undefined);
      return {
        data: complete ? Object.fromEntries(asked.map((ref, i) => [ref, results[i]!.data!])) : undefined,
        isPending: results.some((r) => r.isPending),
        isError: failed !== undefined,
        error: (failed?.error as IpcError | undefined) ?? null,
        refetch: () => Promise.all(results.map((r) => r.refetch())),
      };
    },
  });
}

/** The line that says how an installed mod stands: its version, and its update or its pin. */
export function installedText(s: Exclude<LibraryStatus, { status: 'notInstalled' }>): string {
  if (s.status === 'updateAvailable') return t('cat.installedUpdate', { version: s.version, latest: s.latest });
  if (s.status === 'pinned') return t('cat.installedPinned', { version: s.version });
  return t('cat.installed', { version: s.version });
}
