import { createContext, useContext, useSyncExternalStore } from 'react';
import { useQuery, type Query } from '@tanstack/react-query';
import type { Runtime } from './runtime';
import type { CommandName, Reply } from '../ipc/commands';
import type { IpcError } from '../ipc/errors';
import { queryKey } from '../state/queryKeys';

export const RuntimeContext = createContext<Runtime | null>(null);

export function useRuntime(): Runtime {
  const rt = useContext(RuntimeContext);
  if (!rt) throw new Error('useRuntime outside RuntimeContext');
  return rt;
}

/** A command's answer through the query cache. */
export function useCommand<K extends CommandName>(
  name: K,
  args?: Record<string, unknown>,
  options: {
    enabled?: boolean;
    staleTime?: number;
    refetchInterval?: number | false | ((query: Query<Reply<K>, IpcError>) => number | false | undefined);
    refetchIntervalInBackground?: boolean;
  } = {},
) {
  const { commands } = useRuntime();
  return useQuery<Reply<K>, IpcError>({
    queryKey: queryKey(name, args),
    queryFn: () => (commands[name] as (a?: Record<string, unknown>) => Promise<Reply<K>>)(args),
    ...options,
  });
}

export function useJobs() {
  const { jobs } = useRuntime();
  return useSyncExternalStore(jobs.subscribe, jobs.getSnapshot);
}

export function useSession() {
  const { session } = useRuntime();
  return useSyncExternalStore(session.subscribe, session.get);
}
