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
    const refetchType = filters?.refetchType ?? 'active';
    const refetched = (q: Query) => refetchType === 'all' || (refetchType === 'active' ? q.isActive() : refetchType === 'inactive' && !q.isActive());
    const firstAnswerOnItsWay = (q: Query) =>
      q.state.data === undefined && q.state.fetchStatus === 'fetching' && refetched(q) && (filters?.predicate?.(q) ?? true);
    const waiting = { ...filters, predicate: firstAnswerOnItsWay };
    // Only then is the marking put off: everywhere else it happens at once, as the library does it.
    if (refetchType !== 'none' && this.getQueryCache().findAll(waiting).length > 0) await this.cancelQueries(waiting);
    return super.invalidateQueries(filters, options);
  }
}
