import { useInfiniteQuery, useQuery, type InfiniteData, type QueryClient } from '@tanstack/react-query';
import type { z } from 'zod';
import { useRuntime } from '../app/RuntimeContext';
import type { Runtime } from '../app/runtime';
import type { IpcError } from '../ipc/errors';
import { queryKey } from '../state/queryKeys';
import { createCatalogClient, readAnswer, type CatalogClient, type CatalogMode } from './client';
import { demoAnswer } from './demoCatalog';

const clients = new WeakMap<Runtime, Promise<CatalogClient>>();
// The player's own ratings of one page load, by mod: the demo's catalogue is the page's own data
// set, which counts them in as the web service would.
const ownRatings = new WeakMap<Runtime, Map<string, number>>();
function ratingsOf(rt: Runtime): Map<string, number> {
  let ratings = ownRatings.get(rt);
  if (!ratings) {
    ratings = new Map();
    ownRatings.set(rt, ratings);
  }
  return ratings;
}

/**
 * A rating the native side took (stars, or null when cleared): the mod's catalogue answers are
 * asked again, so its rating and count show the player's own.
 */
export function ratingTaken(rt: Runtime, modRef: string, stars: number | null) {
  const ratings = ratingsOf(rt);
  if (stars === null) ratings.delete(modRef);
  else ratings.set(modRef, stars);
  const [owner = '', slug = ''] = modRef.split('/');
  refreshCatalog(rt.queryClient, `/v1/mods/${encodeURIComponent(owner)}/${encodeURIComponent(slug)}`);
}

async function appInfo(rt: Runtime) {
  return rt.queryClient.fetchQuery({ queryKey: queryKey('app_info'), queryFn: () => rt.commands.app_info(), staleTime: Infinity });
}

/**
 * The catalogue client of one page load. Inside the shell it reads through the native proxy; the
 * demo and the mock adapter read the demo data set; a browser preview against a real API origin
 * (the mock with a non-demo app_info) reads directly. The demo does not request directly and switch
 * to the proxy on a sign-in answer: its catalogue views are the page's own copy of the demo data
 * set, and the demo's proxy answers every path "The catalog proxy isn't available in the demo.".
 */
export function catalogClientFor(rt: Runtime): Promise<CatalogClient> {
  let client = clients.get(rt);
  if (!client) {
    client = appInfo(rt).then((info) => {
      // ?matureCatalogue marks one demo mod 18+ under the mock, for trying the mature-content rules.
      const mature =
        rt.adapter.kind === 'mock' && new URLSearchParams(window.location.search).has('matureCatalogue')
          ? new Set(['neonpixel/retro-radio-stations'])
          : undefined;
      const mode: CatalogMode = info.demo ? 'demo' : rt.adapter.kind === 'shell' ? 'proxy' : 'direct';
      return createCatalogClient({
        mode,
        apiOrigin: info.apiOrigin.replace(/\/+$/, ''),
        proxy: (path) => rt.commands.catalog_get({ path }),
        // The page's own requests tell what they learnt of the service's reach too.
        fetch: (input, init) =>
          window.fetch(input, init).then(
            (answer) => {
              rt.connection.service(true);
              return answer;
            },
            (e: unknown) => {
              if (!(e instanceof DOMException && e.name === 'AbortError')) rt.connection.service(false);
              throw e;
            },
          ),
        demo: (path) => demoAnswer(path, mature, ratingsOf(rt)),
      });
    });
    client.catch(() => clients.delete(rt));
    clients.set(rt, client);
  }
  return client;
}

export const catalogKey = (path: string) => ['catalog', path] as const;

/** The query of one catalogue read, for `useQuery` and `useQueries`. */
export function catalogQuery<T>(rt: Runtime, path: string, schema: z.ZodType<T>) {
  return {
    queryKey: catalogKey(path),
    queryFn: async ({ signal }: { signal: AbortSignal }) => readAnswer(await (await catalogClientFor(rt)).get(path, signal), schema),
  };
}

/** One catalogue read through the query cache; `path` null waits. */
export function useCatalog<T>(path: string | null, schema: z.ZodType<T>) {
  const rt = useRuntime();
  return useQuery<T, IpcError>({ ...catalogQuery(rt, path ?? '', schema), enabled: path !== null });
}

/** Drops every cached catalogue answer under a path prefix (after the user changed something there). */
export function refreshCatalog(queryClient: QueryClient, prefix: string) {
  void queryClient.invalidateQueries({
    predicate: (q) => q.queryKey[0] === 'catalog' && typeof q.queryKey[1] === 'string' && q.queryKey[1].startsWith(prefix),
  });
}

/** The API origin the page trusts for pictures inside catalogue HTML. */
export function useApiOrigin(): string {
  const rt = useRuntime();
  const info = useQuery({ queryKey: queryKey('app_info'), queryFn: () => rt.commands.app_info(), staleTime: Infinity });
  return info.data?.apiOrigin ?? 'https://invalid.invalid';
}

/** A paged catalogue list read page after page ("load more"); `next` names the page after the last one. */
export function useCatalogPages<T>(path: (page: number) => string, schema: z.ZodType<T>, next: (last: T, page: number) => number | null) {
  const rt = useRuntime();
  return useInfiniteQuery<T, IpcError, InfiniteData<T, number>, readonly unknown[], number>({
    queryKey: ['catalog', path(1), 'pages'],
    initialPageParam: 1,
    queryFn: async ({ pageParam, signal }) => readAnswer(await (await catalogClientFor(rt)).get(path(pageParam), signal), schema),
    getNextPageParam: (last, _all, page) => next(last, page) ?? undefined,
  });
}
