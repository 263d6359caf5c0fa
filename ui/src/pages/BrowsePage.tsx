import { Link } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { discoverSchema, statsSchema } from '../catalog/records';
import { useCatalog } from '../catalog/useCatalog';
import { BrowseChrome } from '../components/catalog/BrowseChrome';
import { ModGrid, Thumb, modPath } from '../components/catalog/ModCard';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { formatNumber, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { PageShell } from '../frame/PageShell';

export default function BrowsePage() {
  const discover = useCatalog('/v1/discover', discoverSchema);
  return (
    <PageShell title={t('nav.browse')}>
      <BrowseChrome />
      <UpdatesShelf />
      {discover.isPending && <LoadingState />}
      {discover.isError && <ErrorState error={discover.error} onRetry={() => void discover.refetch()} />}
      {discover.data?.shelves.length === 0 && <EmptyState />}
      {discover.data?.shelves.map((shelf) => {
        const key = `cat.shelf.${shelf.id}` as MessageKey;
        const title = shelf.title ?? (t(key) === key ? shelf.id : t(key));
        return (
          <section key={shelf.id} className="shelf" aria-labelledby={`shelf-${shelf.id}`}>
            <h2 id={`shelf-${shelf.id}`}>{title}</h2>
            <ModGrid mods={shelf.items} label={title} />
          </section>
        );
      })}
      <PlatformStats />
    </PageShell>
  );
}

/** The user's own updates, pinned mods left out; quiet when signed out or when there are none. */
function UpdatesShelf() {
  const updates = useCommand('updates_check');
  const items = (updates.data ?? []).filter((u) => u.policy !== 'pinned');
  if (items.length === 0) return null;
  return (
    <section className="shelf" aria-labelledby="shelf-updates">
      <h2 id="shelf-updates">{t('cat.shelf.updates')}</h2>
      <ul className="mod-grid" aria-label={t('cat.shelf.updates')}>
        {items.map((u) => (
          <li key={u.ref} className="mod-card">
            <Thumb url={u.thumbnailUrl} unblur />
            <div className="mod-card__body">
              <Link className="mod-card__name" to={modPath(u.ref)}>
                {u.name}
              </Link>
              <p className="mod-card__meta">{t('cat.updateFromTo', { from: u.from, to: u.to })}</p>
            </div>
          </li>
        ))}
      </ul>
      <Link to="/updates">{t('cat.allUpdates')}</Link>
    </section>
  );
}

function PlatformStats() {
  const stats = useCatalog('/v1/stats', statsSchema);
  if (!stats.data) return null;
  const rows: [string, number | null | undefined][] = [
    [t('cat.stats.downloads'), stats.data.downloads],
    [t('cat.stats.activeUsers'), stats.data.activeUsers],
    [t('cat.stats.mods'), stats.data.mods],
  ];
  return (
    <section className="stats" aria-labelledby="stats-title">
      <h2 id="stats-title">{t('cat.stats.title')}</h2>
      <dl>
        {rows
          .filter(([, v]) => v != null)
          .map(([label, v]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd>{formatNumber(v!)}</dd>
            </div>
          ))}
      </dl>
    </section>
  );
}
