import { QueryClient, type InvalidateOptions, type InvalidateQueryFilters, type Query, type QueryKey } from '@tanstack/react-query';

/**
 * The page's answer cache. Marking answers stale asks again also for those whose first answer is
 * still on its way: the query library starts afresh only a query that has an answer already and
 * keeps waiting for any other, so a list first asked for just before a change (a search typed as a
 * mod was enabled) would keep showing what was true before it.
 */
export class AnswerCache extends QueryClient {
  override async invalidateQueries<TTaggedQueryKey extends QueryKey = QueryKey>(
    filters?: InvalidateQueryFilters<TTaggedQueryKey>,
    options?: InvalidateOptions,
  ): Promise<void> {
    if (filters?.refetchType !== 'none') {
      // The queries the library asks again, as it picks them, whose first answer is still coming.
      const waiting = {
        ...filters,
        type: filters?.refetchType ?? filters?.type ?? 'active',
        predicate: (q: Query) =>
          q.state.data === undefined && q.state.fetchStatus === 'fetching' && (filters?.predicate?.(q) ?? true),
      };
      // Only then is the marking put off: everywhere else it happens at once, as the library does it.
      if (this.getQueryCache().findAll(waiting).length > 0) await this.cancelQueries(waiting);
    }
    return super.invalidateQueries(filters, options);
  }
}
