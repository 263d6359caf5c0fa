import { useId, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useCommand, useRuntime } from '../../app/RuntimeContext';
import type { Profile } from '../../ipc/schemas';
import { t } from '../../i18n/i18n';
import { queryKey } from '../../state/queryKeys';
import { ErrorNotice } from '../ErrorNotice';
import { useFlag } from './CatalogActions';
import { Dialog } from '../../library/Dialog';
import { useOpenExternal } from '../../frame/openExternal';
import { VisibilityField, type Visibility } from './VisibilityField';


/** Shares a profile as a collection: a new one or over one of the user's own. Hidden without the flag. */
export function PublishProfileButton({ profile }: { profile: Pick<Profile, 'id' | 'name'> }) {
  const on = useFlag('collections');
  const [open, setOpen] = useState(false);
  if (!on) return null;
  return (
    <>
      <button type="button" className="button button--quiet" onClick={() => setOpen(true)}>
        {t('cat.publish')}
      </button>
      {open && <PublishDialog profile={profile} onClose={() => setOpen(false)} />}
    </>
  );
}

function PublishDialog({ profile, onClose }: { profile: Pick<Profile, 'id' | 'name'>; onClose: () => void }) {
  const { commands } = useRuntime();
  const queryClient = useQueryClient();
  const mine = useCommand('collections_mine');
  const [target, setTarget] = useState('');
  const [name, setName] = useState(profile.name);
  const [description, setDescription] = useState('');
  const [visibility, setVisibility] = useState<Visibility>('unlisted');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [done, setDone] = useState<{ id: string; url: string } | null>(null);
  const [copied, setCopied] = useState(false);
  const ids = { target: useId(), name: useId(), description: useId(), visibility: useId() };
  const openLink = useOpenExternal();

  const publish = () => {
    setBusy(true);
    setError(null);
    commands
      .collections_publish({ profileId: profile.id, name: name.trim(), description: description.trim() || null, visibility, collectionId: target || null })
      .then((r) => {
        setDone(r);
        void queryClient.invalidateQueries({ queryKey: queryKey('collections_mine') });
        // Published over one of the user's collections, that collection's page shows the new items.
        void queryClient.invalidateQueries({ queryKey: queryKey('collection_get', { id: r.id }) });
      })
      .catch(setError)
      .finally(() => setBusy(false));
  };
  const copy = () =>
    void navigator.clipboard
      ?.writeText(done?.url ?? '')
      .then(() => setCopied(true))
      .catch(() => setCopied(false));

  if (done) {
    return (
      <Dialog title={t('cat.publish.title', { name: profile.name })} onClose={onClose}>
        <p role="status">{t('cat.publish.done')}</p>
        <input className="input" readOnly value={done.url} aria-label={t('cat.publish.link')} data-testid="published-link" />
        <p className="muted">{t('cat.publish.id', { id: done.id })}</p>
        <div className="dialog__actions">
          <button type="button" className="button" onClick={copy}>
            {copied ? t('cat.publish.copied') : t('cat.publish.copy')}
          </button>
          <button type="button" className="button button--quiet" onClick={() => openLink(done.url)}>
            {t('cat.publish.open')}
          </button>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {t('cat.close')}
          </button>
        </div>
      </Dialog>
    );
  }
  return (
    <Dialog title={t('cat.publish.title', { name: profile.name })} onClose={onClose}>
      <label htmlFor={ids.target}>{t('cat.publish.target')}</label>
      <select id={ids.target} className="input" value={target} onChange={(e) => setTarget(e.target.value)}>
        <option value="">{t('cat.publish.new')}</option>
        {(mine.data ?? []).map((c) => (
          <option key={c.id} value={c.id}>
            {c.name}
          </option>
        ))}
      </select>
      <label htmlFor={ids.name}>{t('cat.name')}</label>
      <input id={ids.name} className="input" value={name} maxLength={80} onChange={(e) => setName(e.target.value)} />
      <label htmlFor={ids.description}>{t('cat.description')}</label>
      <textarea id={ids.description} className="input" rows={2} maxLength={1000} value={description} onChange={(e) => setDescription(e.target.value)} />
      <VisibilityField id={ids.visibility} value={visibility} onChange={setVisibility} />
      {mine.isError && <ErrorNotice error={mine.error} />}
      {error != null && <ErrorNotice error={error} onRetry={publish} />}
      <div className="dialog__actions">
        <button type="button" className="button button--quiet" onClick={onClose}>
          {t('cat.cancel')}
        </button>
        <button type="button" className="button button--primary" disabled={busy || !name.trim()} onClick={publish}>
          {t('cat.publish.send')}
        </button>
      </div>
    </Dialog>
  );
}
