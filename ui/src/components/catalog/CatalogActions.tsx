import { useEffect, useId, useRef, useState } from 'react';
import { useCommand, useRuntime } from '../../app/RuntimeContext';
import { t } from '../../i18n/i18n';
import { ErrorNotice } from '../ErrorNotice';
import { Dialog } from '../../library/Dialog';
import { ReportDialog } from './ReportDialog';
import { Link } from 'react-router';
import { queryKey } from '../../state/queryKeys';
import { ratingTaken } from '../../catalog/useCatalog';

export type LinkAction = 'rate' | 'follow' | 'report' | 'comments';

/** Whether a flag of app_info is on (collections, creatorStudio ...). */
export function useFlag(name: string): boolean {
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  return info.data?.flags[name] ?? false;
}

/** Rating, follow, report and add-to-collection of one mod. A deep link's action only focuses its control. */
export function CatalogActions({
  modRef,
  myRating,
  following,
  version,
  action,
}: {
  modRef: string;
  myRating: number | null;
  following: boolean;
  version: { id: string; version: string } | null;
  action?: LinkAction | null;
}) {
  const rt = useRuntime();
  const { commands } = rt;
  const collections = useFlag('collections');
  const [stars, setStars] = useState<number | null>(myRating);
  const [follow, setFollow] = useState(following);
  // A refused rating or follow, with the title that names which one.
  const [failure, setFailure] = useState<{ title: string; error: unknown } | null>(null);
  const [dialog, setDialog] = useState<'report' | 'collection' | null>(null);
  const ratingRef = useRef<HTMLFieldSetElement>(null);
  const followRef = useRef<HTMLButtonElement>(null);
  const reportRef = useRef<HTMLButtonElement>(null);
  const name = useId();

  useEffect(() => {
    if (action === 'rate') ratingRef.current?.querySelector<HTMLInputElement>('input:checked, input')?.focus();
    if (action === 'follow') followRef.current?.focus();
    if (action === 'report') reportRef.current?.focus();
  }, [action]);

  // The stars change when the web service has taken the rating: a refused one (a mod that is not
  // installed, say) leaves the row as it was instead of flashing a rating that never was.
  const rate = (value: number | null) => {
    setFailure(null);
    commands
      .social_rate({ modRef, stars: value })
      .then(() => {
        setStars(value);
        ratingTaken(rt, modRef, value);
      })
      .catch((error: unknown) => setFailure({ title: t('cat.rateFailed'), error }));
  };
  const toggleFollow = () => {
    const next = !follow;
    setFailure(null);
    commands
      .social_follow({ targetKind: 'project', target: modRef, on: next })
      .then(() => setFollow(next))
      .catch((error: unknown) => setFailure({ title: t('cat.followFailed'), error }));
  };

  return (
    <section className="catalog-actions" aria-label={t('cat.actions')}>
      <fieldset ref={ratingRef} className="rating" data-testid="rating">
        <legend>{t('cat.yourRating')}</legend>
        {[1, 2, 3, 4, 5].map((n) => (
          <label key={n} className="rating__star" data-on={stars != null && n <= stars ? 'true' : undefined}>
            <input type="radio" className="visually-hidden" name={name} value={n} checked={stars === n} onChange={() => rate(n)} />
            <span aria-hidden="true">★</span>
            <span className="visually-hidden">{t('cat.stars', { count: n })}</span>
          </label>
        ))}
        {/* Kept in the row while hidden, so the buttons beside it never move. */}
        <button type="button" className="button button--quiet" style={{ visibility: stars == null ? 'hidden' : 'visible' }} onClick={() => rate(null)}>
          {t('cat.clearRating')}
        </button>
      </fieldset>
      <div className="catalog-actions__buttons">
        <button ref={followRef} type="button" className="button" aria-pressed={follow} onClick={toggleFollow}>
          {follow ? t('cat.following') : t('cat.follow')}
        </button>
        {collections && version && (
          <button type="button" className="button" onClick={() => setDialog('collection')}>
            {t('cat.addToCollection')}
          </button>
        )}
        <button ref={reportRef} type="button" className="button button--quiet" onClick={() => setDialog('report')}>
          {t('cat.report')}
        </button>
      </div>
      {failure && <ErrorNotice error={failure.error} title={failure.title} onDismiss={() => setFailure(null)} />}
      {dialog === 'report' && <ReportDialog subjectKind="project" subjectId={modRef} onClose={() => setDialog(null)} />}
      {dialog === 'collection' && version && <AddToCollectionDialog modRef={modRef} version={version} onClose={() => setDialog(null)} />}
    </section>
  );
}

function AddToCollectionDialog({ modRef, version, onClose }: { modRef: string; version: { id: string; version: string }; onClose: () => void }) {
  const { commands, queryClient } = useRuntime();
  const mine = useCommand('collections_mine');
  const [target, setTarget] = useState('');
  const [done, setDone] = useState<number | null>(null);
  const [error, setError] = useState<unknown>(null);
  const selectId = useId();
  const [newName, setNewName] = useState('');
  const [created, setCreated] = useState<string | null>(null);
  const item = { modRef, versionId: version.id, version: version.version };
  const add = () => {
    setError(null);
    commands
      .collections_add_items({ id: target, items: [item] })
      .then((r) => setDone(r.added))
      .catch(setError);
  };
  // Without a collection to add to, a new one is made with the mod in it.
  const createWith = () => {
    setError(null);
    commands
      .collections_create({ name: newName.trim(), description: null, visibility: 'public', items: [item] })
      .then((r) => {
        setCreated(r.id);
        setDone(1);
        void queryClient.invalidateQueries({ queryKey: queryKey('collections_mine') });
      })
      .catch(setError);
  };
  const none = mine.data?.length === 0;
  return (
    <Dialog title={t('cat.addToCollection')} onClose={onClose}>
      {mine.isError && <ErrorNotice error={mine.error} onRetry={() => void mine.refetch()} />}
      {mine.data && mine.data.length === 0 && done === null && <p>{t('cat.noCollections')}</p>}
      {mine.data && mine.data.length > 0 && done === null && (
        <>
          <label htmlFor={selectId}>{t('cat.collection')}</label>
          <select id={selectId} className="input" value={target} onChange={(e) => setTarget(e.target.value)}>
            <option value="">{t('cat.pickCollection')}</option>
            {mine.data.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
        </>
      )}
      {none && done === null && (
        <>
          <label htmlFor={`${selectId}-new`}>{t('cat.newCollectionWith')}</label>
          <input id={`${selectId}-new`} className="input" value={newName} maxLength={80} placeholder={t('cat.name')} onChange={(e) => setNewName(e.target.value)} />
        </>
      )}
      {done !== null && <p role="status">{done > 0 ? t('cat.added') : t('cat.alreadyThere')}</p>}
      {created && (
        <p>
          <Link to={`/collections/${encodeURIComponent(created)}`} onClick={onClose}>
            {t('cat.openCollection')}
          </Link>
        </p>
      )}
      {error != null && <ErrorNotice error={error} />}
      <div className="dialog__actions">
        <button type="button" className="button button--quiet" onClick={onClose}>
          {t('cat.close')}
        </button>
        {done === null && !none && (
          <button type="button" className="button button--primary" disabled={!target} onClick={add}>
            {t('cat.add')}
          </button>
        )}
        {done === null && none && (
          <button type="button" className="button button--primary" disabled={!newName.trim()} onClick={createWith}>
            {t('cat.create')}
          </button>
        )}
      </div>
    </Dialog>
  );
}
