import { useParams, useSearchParams } from 'react-router';
import { categoriesSchema, modPageSchema } from '../catalog/records';
import { useCatalog } from '../catalog/useCatalog';
import { BrowseChrome, categoryName, readSort } from '../components/catalog/BrowseChrome';
import { PageShell } from '../frame/PageShell';
import { Results } from './SearchPage';
import { t } from '../i18n/i18n';

export default function CategoryPage() {
  const { category = '' } = useParams();
  const [params] = useSearchParams();
  const categories = useCatalog('/v1/categories', categoriesSchema);
  const known = categories.data?.items.find((c) => c.id === category);
  const query = new URLSearchParams({ category, sort: readSort(params.get('sort')), page: params.get('page') ?? '1' });
  const results = useCatalog(`/v1/mods?${query}`, modPageSchema);
  return (
    <PageShell title={categoryName(category, known?.name)}>
      <BrowseChrome category={category} />
      <Results results={results} empty={t('cat.categoryEmpty')} />
    </PageShell>
  );
}
