import { useEffect, useId, useState } from 'react';
import { Link, useLocation, useNavigate, useSearchParams } from 'react-router';
import { categoriesSchema } from '../../catalog/records';
import { CATEGORY_NAMES } from '../../catalog/demoCatalog';
import { useCatalog } from '../../catalog/useCatalog';
import { t } from '../../i18n/i18n';
import type { MessageKey } from '../../i18n/en';

export const SORTS = ['popular', 'rating', 'new', 'updated', 'name'] as const;
export type Sort = (typeof SORTS)[number];

export const readSort = (v: string | null): Sort => (SORTS as readonly string[]).includes(v ?? '') ? (v as Sort) : 'popular';
export const categoryName = (id: string, name?: string | null) => name ?? CATEGORY_NAMES[id] ?? id;

/** Waits until typing pauses before passing a value on. */
export function useDebounced<T>(value: T, ms = 300): T {
  const [out, setOut] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setOut(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return out;
}

/**
 * The catalogue's header: search, categories and sort. Everything it sets lives in the address
 * (q, sort, page; the category in /c/:category), so a reload or a link gives the same view.
 */
export function BrowseChrome({ category }: { category?: string }) {
  const [params, setParams] = useSearchParams();
  const location = useLocation();
  const navigate = useNavigate();
  const onSearch = location.pathname === '/search';
  const [text, setText] = useState(params.get('q') ?? '');
  const debounced = useDebounced(text.trim());
  const categories = useCatalog('/v1/categories', categoriesSchema);
  const ids = { q: useId(), sort: useId(), cat: useId() };

  useEffect(() => {
    const current = params.get('q') ?? '';
    if (debounced === current) return;
    if (onSearch) {
      const next = new URLSearchParams(params);
      if (debounced) next.set('q', debounced);
      else next.delete('q');
      next.delete('page');
      setParams(next, { replace: true });
    } else if (debounced) {
      const next = new URLSearchParams({ q: debounced });
      if (category) next.set('category', category);
      void navigate(`/search?${next}`);
    }
    // Only the settled text moves the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [debounced]);

  const setSort = (sort: string) => {
    const next = new URLSearchParams(params);
    next.set('sort', sort);
    next.delete('page');
    setParams(next, { replace: true });
  };
  const setCategory = (id: string) => {
    const keep = new URLSearchParams();
    const sort = params.get('sort');
    if (sort) keep.set('sort', sort);
    if (onSearch) {
      const next = new URLSearchParams(params);
      if (id) next.set('category', id);
      else next.delete('category');
      next.delete('page');
      setParams(next, { replace: true });
      return;
    }
    void navigate(id ? `/c/${encodeURIComponent(id)}${keep.size ? `?${keep}` : ''}` : `/browse${keep.size ? `?${keep}` : ''}`);
  };
  const selectedCategory = category ?? params.get('category') ?? '';

  return (
    <div className="browse-chrome">
      <nav className="browse-chrome__tabs" aria-label={t('cat.catalogue')}>
        <Link to="/browse" aria-current={location.pathname === '/browse' ? 'page' : undefined}>
          {t('cat.discover')}
        </Link>
        <Link to={category ? `/search?${new URLSearchParams({ category })}` : '/search'} aria-current={onSearch ? 'page' : undefined}>
          {t('cat.searchTab')}
        </Link>
      </nav>
      <div className="browse-chrome__controls" role="search">
        <label htmlFor={ids.q} className="visually-hidden">
          {t('cat.searchLabel')}
        </label>
        <input id={ids.q} type="search" className="input" value={text} placeholder={t('cat.searchPlaceholder')} onChange={(e) => setText(e.target.value)} />
        <label htmlFor={ids.cat}>{t('cat.category')}</label>
        <select id={ids.cat} className="input" value={selectedCategory} onChange={(e) => setCategory(e.target.value)}>
          <option value="">{t('cat.allCategories')}</option>
          {(categories.data?.items ?? []).map((c) => (
            <option key={c.id} value={c.id}>
              {categoryName(c.id, c.name)}
            </option>
          ))}
        </select>
        <label htmlFor={ids.sort}>{t('cat.sort')}</label>
        <select id={ids.sort} className="input" value={readSort(params.get('sort'))} onChange={(e) => setSort(e.target.value)}>
          {SORTS.map((s) => (
            <option key={s} value={s}>
              {t(`cat.sort.${s}` as MessageKey)}
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}

/** Previous and next page links of a paged list, kept in the address. */
export function Pager({ page, pageSize, total }: { page: number; pageSize: number; total: number }) {
  const [params] = useSearchParams();
  const location = useLocation();
  const pages = Math.max(1, Math.ceil(total / Math.max(pageSize, 1)));
  if (pages <= 1) return null;
  const to = (p: number) => {
    const next = new URLSearchParams(params);
    next.set('page', String(p));
    return `${location.pathname}?${next}`;
  };
  return (
    <nav className="pager" aria-label={t('cat.pages')}>
      {page > 1 ? <Link to={to(page - 1)}>{t('cat.previous')}</Link> : <span aria-disabled="true">{t('cat.previous')}</span>}
      <span>{t('cat.pageOf', { page, pages })}</span>
      {page < pages ? <Link to={to(page + 1)}>{t('cat.next')}</Link> : <span aria-disabled="true">{t('cat.next')}</span>}
    </nav>
  );
}
