/** The mods page's filter bar, as the user left it. */
export interface ModsFilters {
  q: string;
  status: 'all' | 'enabled' | 'disabled' | 'updates';
  source: 'all' | 'platform' | 'local';
  category: string;
  sort: 'updated' | 'name' | 'installed' | 'size' | 'loadOrder';
}

export const DEFAULT_FILTERS: ModsFilters = { q: '', status: 'all', source: 'all', category: 'all', sort: 'updated' };

export type ModsQuery = { scope: 'mods' } & Partial<Omit<ModsFilters, 'sort'>> & { sort?: Exclude<ModsFilters['sort'], 'updated'> };

/**
 * The `query` the mods page sends: always the "mods" scope; the search text only when it holds
 * more than blanks (sent as typed, the native side trims it); every other key only when it is
 * not its default, and never the default order.
 */
export function buildModsQuery(f: ModsFilters): ModsQuery {
  const query: ModsQuery = { scope: 'mods' };
  if (f.q.trim() !== '') query.q = f.q;
  if (f.status !== 'all') query.status = f.status;
  if (f.source !== 'all') query.source = f.source;
  if (f.category !== '' && f.category !== 'all') query.category = f.category;
  if (f.sort !== 'updated') query.sort = f.sort;
  return query;
}
