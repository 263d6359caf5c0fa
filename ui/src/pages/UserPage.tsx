import { useState } from 'react';
import { Link, useParams } from 'react-router';
import { useRuntime } from '../app/RuntimeContext';
import { userProfileSchema, type UserProfile } from '../catalog/records';
import { useCatalog } from '../catalog/useCatalog';
import { useFlag } from '../components/catalog/CatalogActions';
import { CreatorName, ModGrid } from '../components/catalog/ModCard';
import { ErrorNotice } from '../components/ErrorNotice';
import { ReportDialog } from '../components/catalog/ReportDialog';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { formatNumber, t } from '../i18n/i18n';
import { PageShell } from '../frame/PageShell';

export default function UserPage() {
  const { handle = '' } = useParams();
  const user = useCatalog(`/v1/users/${encodeURIComponent(handle)}`, userProfileSchema);
  return (
    <PageShell title={user.data?.displayName ?? `@${handle}`}>
      {user.isPending && <LoadingState />}
      {user.isError && <ErrorState error={user.error} onRetry={() => void user.refetch()} />}
      {user.data && <Profile user={user.data} />}
    </PageShell>
  );
}

function Profile({ user }: { user: UserProfile }) {
  const { commands } = useRuntime();
  const collectionsOn = useFlag('collections');
  const [following, setFollowing] = useState(user.following ?? false);
  const [error, setError] = useState<unknown>(null);
  const [reporting, setReporting] = useState(false);
  const toggle = () => {
    setError(null);
    commands
      .social_follow({ targetKind: 'user', target: user.handle, on: !following })
      .then(() => setFollowing(!following))
      .catch(setError);
  };
  const mods = user.mods ?? [];
  const collections = user.collections ?? [];
  return (
    <div className="user-page">
      <header className="user-page__head">
        <p>
          <CreatorName author={user} /> <span className="muted">@{user.handle}</span>
        </p>
        {user.bio && <p>{user.bio}</p>}
        {user.followers != null && <p className="muted">{t('cat.followers', { count: formatNumber(user.followers) })}</p>}
        <div className="row">
          <button type="button" className="button" aria-pressed={following} onClick={toggle}>
            {following ? t('cat.following') : t('cat.follow')}
          </button>
          <button type="button" className="button button--quiet" onClick={() => setReporting(true)}>
            {t('cat.report')}
          </button>
        </div>
        {error != null && <ErrorNotice error={error} title={t('cat.followFailed')} onDismiss={() => setError(null)} />}
        {reporting && <ReportDialog subjectKind="user" subjectId={user.handle} onClose={() => setReporting(false)} />}
      </header>
      <section aria-labelledby="user-mods">
        <h2 id="user-mods">{t('cat.userMods')}</h2>
        {mods.length === 0 ? <EmptyState title={t('cat.noUserMods')} /> : <ModGrid mods={mods} label={t('cat.userMods')} />}
      </section>
      {collectionsOn && collections.length > 0 && (
        <section aria-labelledby="user-collections">
          <h2 id="user-collections">{t('cat.collections')}</h2>
          <ul className="collection-list">
            {collections.map((c) => (
              <li key={c.id}>
                <Link to={`/collections/${encodeURIComponent(c.id)}`}>{c.name}</Link>
                {c.itemsCount != null && <span className="muted"> · {t('cat.modsCount', { count: c.itemsCount })}</span>}
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
