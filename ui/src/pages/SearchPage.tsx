import { useSearchParams } from 'react-router';
import { modPageSchema } from '../catalog/records';
import { useCatalog } from '../catalog/useCatalog';
import { BrowseChrome, Pager, readSort } from '../components/catalog/BrowseChrome';
import { ModGrid } from '../components/catalog/ModCard';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import { PageShell } from '../frame/PageShell';

export default function SearchPage() {
  const [params] = useSearchParams();
  const q = (params.get('q') ?? '').trim();
  const query = new URLSearchParams({ q, sort: readSort(params.get('sort')), page: params.get('page') ?? '1' });
  const category = params.get('category');
  if (category) query.set('category', category);
  // A category without words lists that category's mods, as its own page does.
  const inCategory = new URLSearchParams({ category: category ?? '', sort: readSort(params.get('sort')), page: params.get('page') ?? '1' });
  const results = useCatalog(q ? `/v1/search?${query}` : category ? `/v1/mods?${inCategory}` : null, modPageSchema);
  return (
    <PageShell title={q ? t('cat.searchFor', { q }) : t('cat.searchTitle')}>
      <BrowseChrome />
      {!q && !category && <EmptyState title={t('cat.searchEmpty')} />}
      {(q || category) && <Results results={results} empty={q ? t('cat.noResults', { q }) : t('cat.categoryEmpty')} />}
    </PageShell>
  );
}

/** A page of mods with its loading, error, empty and paging states. */
export function Results({ results, empty }: { results: ReturnType<typeof useCatalog<import('../catalog/records').ModPage>>; empty: string }) {
  if (results.isPending) return <LoadingState />;
  if (results.isError) return <ErrorState error={results.error} onRetry={() => void results.refetch()} />;
  const { items, page, pageSize, total } = results.data;
  if (items.length === 0) return <EmptyState title={empty} />;
  return (
    <>
      <p className="results__count" role="status">
        {t('cat.resultCount', { count: total ?? items.length })}
      </p>
      <ModGrid mods={items} label={t('cat.results')} />
      <Pager page={page ?? 1} pageSize={pageSize ?? items.length} total={total ?? items.length} />
    </>
  );
}
