import { useId, useState } from 'react';
import { Link, useNavigate } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { useFlag } from '../components/catalog/CatalogActions';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { formatDate, t } from '../i18n/i18n';
import { queryKey } from '../state/queryKeys';
import { VisibilityField } from '../components/catalog/VisibilityField';
import { PageShell } from '../frame/PageShell';

/** The user's own collections and the form for a new one. */
export default function MyCollectionsPage() {
  const on = useFlag('collections');
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  const mine = useCommand('collections_mine', undefined, { enabled: on });
  if (info.data && !on) {
    return (
      <PageShell title={t('cat.myCollections')}>
        <EmptyState title={t('cat.collectionsOff')} />
      </PageShell>
    );
  }
  return (
    <PageShell title={t('cat.myCollections')}>
      {mine.isPending && <LoadingState />}
      {mine.isError && <ErrorState error={mine.error} onRetry={() => void mine.refetch()} />}
      {mine.data && mine.data.length === 0 && <EmptyState title={t('cat.noCollections')} />}
      {mine.data && mine.data.length > 0 && (
        <ul className="collection-list">
          {mine.data.map((c) => (
            <li key={c.id}>
              <Link to={`/collections/${encodeURIComponent(c.id)}`}>{c.name}</Link>
              <span className="muted">
                {' '}
                · {t('cat.modsCount', { count: c.itemsCount })} · {t(`cat.visibility.${c.visibility}`)} · {formatDate(c.updatedAt)}
              </span>
            </li>
          ))}
        </ul>
      )}
      {mine.data && <NewCollection />}
    </PageShell>
  );
}

function NewCollection() {
  const { commands } = useRuntime();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [visibility, setVisibility] = useState<'public' | 'unlisted' | 'private'>('public');
  const [error, setError] = useState<unknown>(null);
  const ids = { name: useId(), description: useId(), visibility: useId() };
  const create = () => {
    setError(null);
    commands
      .collections_create({ name, description: description.trim() || null, visibility, items: [] })
      .then((r) => {
        void queryClient.invalidateQueries({ queryKey: queryKey('collections_mine') });
        void navigate(`/collections/${encodeURIComponent(r.id)}`);
      })
      .catch(setError);
  };
  return (
    <form
      className="form"
      aria-labelledby="new-collection"
      onSubmit={(e) => {
        e.preventDefault();
        create();
      }}
    >
      <h2 id="new-collection">{t('cat.newCollection')}</h2>
      <label htmlFor={ids.name}>{t('cat.name')}</label>
      <input id={ids.name} className="input" value={name} maxLength={80} required onChange={(e) => setName(e.target.value)} />
      <label htmlFor={ids.description}>{t('cat.description')}</label>
      <textarea id={ids.description} className="input" rows={2} maxLength={1000} value={description} onChange={(e) => setDescription(e.target.value)} />
      <VisibilityField id={ids.visibility} value={visibility} onChange={setVisibility} />
      {error != null && <ErrorNotice error={error} />}
      <button type="submit" className="button button--primary" disabled={!name.trim()}>
        {t('cat.create')}
      </button>
    </form>
  );
}
