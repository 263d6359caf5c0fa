import { useId, useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { collectionSchema, itemRef, type Collection } from '../catalog/records';
import { refreshCatalog, useCatalog } from '../catalog/useCatalog';
import { parseShape } from '../ipc/commands';
import type { IpcError } from '../ipc/errors';
import { useFlag } from '../components/catalog/CatalogActions';
import { InstallDialog } from '../library/InstallDialog';
import { ConfirmDialog } from '../library/ConfirmDialog';
import { AuthorLine, modPath } from '../components/catalog/ModCard';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import { queryKey } from '../state/queryKeys';
import { PageShell } from '../frame/PageShell';
import { VisibilityField, type Visibility } from '../components/catalog/VisibilityField';

interface EditItem {
  modRef: string;
  versionId: string;
  version: string;
  name: string;
  /** The item's option values, sent back as they came so that saving keeps them. */
  options?: Collection['items'][number]['options'];
}

export default function CollectionPage() {
  const { id = '' } = useParams();
  const on = useFlag('collections');
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  if (info.data && !on) {
    return (
      <PageShell title={t('cat.collection')}>
        <EmptyState title={t('cat.collectionsOff')} />
      </PageShell>
    );
  }
  return <CollectionView id={id} />;
}

/** The user's own collections are read through collection_get; any other from the public catalogue. */
function useCollection(id: string, owned: boolean | undefined) {
  const { commands } = useRuntime();
  const mine = useQuery<Collection, IpcError>({
    queryKey: queryKey('collection_get', { id }),
    queryFn: async () => parseShape(collectionSchema, await commands.collection_get({ id })),
    enabled: owned === true,
  });
  const pub = useCatalog(owned === false ? `/v1/collections/${encodeURIComponent(id)}` : null, collectionSchema);
  return owned ? mine : pub;
}

function CollectionView({ id }: { id: string }) {
  const auth = useCommand('auth_state');
  const signedIn = auth.data?.state === 'signedIn' || auth.data?.state === 'offlineGrace';
  const mine = useCommand('collections_mine', undefined, { enabled: signedIn });
  const owned = !auth.data ? undefined : !signedIn ? false : mine.data ? mine.data.some((c) => c.id === id) : mine.isError ? false : undefined;
  const collection = useCollection(id, owned);
  const [editing, setEditing] = useState(false);
  return (
    <PageShell title={collection.data?.name ?? t('cat.collection')}>
      {(owned === undefined || collection.isPending) && <LoadingState />}
      {collection.isError && <ErrorState error={collection.error} onRetry={() => void collection.refetch()} />}
      {collection.data &&
        (editing ? (
          <CollectionEditor collection={collection.data} onDone={() => setEditing(false)} />
        ) : (
          <CollectionBody collection={collection.data} owned={owned === true} onEdit={() => setEditing(true)} />
        ))}
    </PageShell>
  );
}

function itemName(item: Collection['items'][number]): string {
  return item.mod.name;
}

function CollectionBody({ collection, owned, onEdit }: { collection: Collection; owned: boolean; onEdit: () => void }) {
  const { commands } = useRuntime();
  const navigate = useNavigate();
  const [installing, setInstalling] = useState(false);
  const queryClient = useQueryClient();
  const [error, setError] = useState<unknown>(null);
  const items = collection.items;
  const [confirming, setConfirming] = useState(false);
  const remove = () => {
    setConfirming(false);
    commands
      .collections_delete({ id: collection.id })
      .then(() => {
        void queryClient.invalidateQueries({ queryKey: queryKey('collections_mine') });
        void navigate('/collections');
      })
      .catch(setError);
  };
  return (
    <div className="collection-page">
      <AuthorLine author={collection.owner} />
      {collection.description && <p className="collection-page__description">{collection.description}</p>}
      <div className="row">
        <button type="button" className="button button--primary" disabled={items.length === 0} onClick={() => setInstalling(true)}>
          {t('cat.installCollection')}
        </button>
        {owned && (
          <>
            <button type="button" className="button" onClick={onEdit}>
              {t('cat.edit')}
            </button>
            <button type="button" className="button button--danger" onClick={() => setConfirming(true)}>
              {t('cat.delete')}
            </button>
          </>
        )}
      </div>
      {error != null && <ErrorNotice error={error} />}
      {confirming && (
        <ConfirmDialog title={t('cat.deleteCollectionConfirm', { name: collection.name })} confirmLabel={t('cat.delete')} danger onConfirm={remove} onClose={() => setConfirming(false)}>
          <p>{t('cat.deleteCollectionBody')}</p>
        </ConfirmDialog>
      )}
      <h2>{t('cat.modsInCollection', { count: items.length })}</h2>
      {items.length === 0 ? (
        <EmptyState title={t('cat.collectionEmpty')} />
      ) : (
        <ol className="collection-items">
          {items.map((item, i) => {
            const ref = itemRef(item);
            return (
              <li key={`${ref}-${i}`}>
                <Link to={modPath(ref)}>{itemName(item)}</Link>
                <span className="muted"> {item.version}</span>
              </li>
            );
          })}
        </ol>
      )}
      {installing && (
        <InstallDialog
          title={t('cat.installCollectionTitle', { name: collection.name })}
          plan={() => commands.collection_install_plan({ collectionId: collection.id })}
          execute={async (plan, codeConsent) => {
            const job = await commands.collection_install({ collectionId: collection.id, planId: plan.planId, codeConsent });
            refreshCatalog(queryClient, `/v1/collections/${collection.id}`);
            return job;
          }}
          // The install made a new profile from the collection: it is shown once the job ended well;
          // a failed job stays in the dialog, which plans again. The profile is made after the
          // mods were installed and no event tells of it, so the profiles are asked again.
          onInstalled={() => {
            void queryClient.invalidateQueries({ queryKey: queryKey('profiles_list') });
            void navigate('/profiles');
          }}
          onClose={() => setInstalling(false)}
        />
      )}
    </div>
  );
}

/** The owner's editor: name, description, visibility, order and removal of items. */
function CollectionEditor({ collection, onDone }: { collection: Collection; onDone: () => void }) {
  const { commands } = useRuntime();
  const queryClient = useQueryClient();
  const [name, setName] = useState(collection.name);
  const [description, setDescription] = useState(collection.description ?? '');
  const [visibility, setVisibility] = useState<Visibility>(collection.visibility ?? 'public');
  const [items, setItems] = useState<EditItem[]>(() =>
    collection.items.map((i) => ({ modRef: itemRef(i), versionId: i.versionId, version: i.version, name: itemName(i), ...(i.options ? { options: i.options } : {}) })),
  );
  const [error, setError] = useState<unknown>(null);
  const ids = { name: useId(), description: useId(), visibility: useId() };
  const move = (i: number, by: number) =>
    setItems((list) => {
      const next = [...list];
      const [it] = next.splice(i, 1);
      next.splice(i + by, 0, it!);
      return next;
    });
  const save = () => {
    setError(null);
    commands
      .collections_update({
        id: collection.id,
        name,
        description: description.trim() || null,
        visibility,
        // The list replaces the collection's items: each keeps its option values.
        items: items.map(({ modRef, versionId, version, options }) => ({ modRef, versionId, version, ...(options ? { options } : {}) })),
      })
      .then(() => {
        void queryClient.invalidateQueries({ queryKey: queryKey('collection_get', { id: collection.id }) });
        void queryClient.invalidateQueries({ queryKey: queryKey('collections_mine') });
        onDone();
      })
      .catch(setError);
  };
  return (
    <form
      className="form"
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
    >
      <label htmlFor={ids.name}>{t('cat.name')}</label>
      <input id={ids.name} className="input" value={name} maxLength={80} required onChange={(e) => setName(e.target.value)} />
      <label htmlFor={ids.description}>{t('cat.description')}</label>
      <textarea id={ids.description} className="input" rows={3} maxLength={1000} value={description} onChange={(e) => setDescription(e.target.value)} />
      <VisibilityField id={ids.visibility} value={visibility} onChange={setVisibility} />
      <h2>{t('cat.modsInCollection', { count: items.length })}</h2>
      <ol className="collection-items collection-items--edit">
        {items.map((item, i) => (
          <li key={item.modRef}>
            <span>{item.name}</span> <span className="muted">{item.version}</span>
            <span className="row">
              <button type="button" className="icon-text" disabled={i === 0} onClick={() => move(i, -1)} aria-label={t('cat.moveUp', { name: item.name })}>
                ↑
              </button>
              <button type="button" className="icon-text" disabled={i === items.length - 1} onClick={() => move(i, 1)} aria-label={t('cat.moveDown', { name: item.name })}>
                ↓
              </button>
              <button type="button" className="link-button" onClick={() => setItems((l) => l.filter((x) => x !== item))} aria-label={t('cat.removeItem', { name: item.name })}>
                {t('cat.remove')}
              </button>
            </span>
          </li>
        ))}
      </ol>
      {error != null && <ErrorNotice error={error} />}
      <div className="row">
        <button type="submit" className="button button--primary" disabled={!name.trim()}>
          {t('cat.save')}
        </button>
        <button type="button" className="button button--quiet" onClick={onDone}>
          {t('cat.cancel')}
        </button>
      </div>
    </form>
  );
}
