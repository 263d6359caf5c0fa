import { useId, useState } from 'react';
import { useNavigate } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { Dialog } from '../library/Dialog';
import { queryKey } from '../state/queryKeys';
import { MOD_KINDS, slugFrom, splitList, validSlug, type ModKind, type StudioProjectDraft } from './records';

/** The form for a new project; on success the page of the new project opens. */
export function NewProjectDialog({ onClose }: { onClose: () => void }) {
  const { commands } = useRuntime();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [name, setName] = useState('');
  const [slug, setSlug] = useState('');
  const [slugTouched, setSlugTouched] = useState(false);
  const [summary, setSummary] = useState('');
  const [kind, setKind] = useState<ModKind>('asset-pack');
  const [categories, setCategories] = useState('');
  const [tags, setTags] = useState('');
  const [license, setLicense] = useState('');
  const [nsfw, setNsfw] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [rechecked, setRechecked] = useState(false);
  const ids = { name: useId(), slug: useId(), slugHint: useId(), summary: useId(), kind: useId(), categories: useId(), tags: useId(), license: useId(), nsfw: useId(), listHint: useId() };

  const theSlug = slugTouched ? slug : slugFrom(name);
  const slugBad = theSlug !== '' && !validSlug(theSlug);
  const ready = validSlug(theSlug) && name.trim() !== '' && summary.trim() !== '' && !busy;

  const create = () => {
    const draft: StudioProjectDraft = {
      slug: theSlug,
      name: name.trim(),
      summary: summary.trim(),
      kind,
      categories: splitList(categories),
      tags: splitList(tags),
      license: license.trim(),
      nsfw,
    };
    setBusy(true);
    setError(null);
    setRechecked(false);
    commands
      .studio_project_create({ project: draft })
      .then((project) => {
        queryClient.setQueryData(queryKey('studio_project_get', { projectId: project.id }), project);
        void queryClient.invalidateQueries({ queryKey: queryKey('studio_projects_list') });
        onClose();
        void navigate(`/studio/${encodeURIComponent(project.id)}`);
      })
      .catch(async (e: unknown) => {
        setError(e);
        // The service may have made the project even though the answer failed: fetch the list
        // again before the user can try once more, so a second project is not made blindly.
        await queryClient.refetchQueries({ queryKey: queryKey('studio_projects_list') }).catch(() => {});
        setRechecked(true);
      })
      .finally(() => setBusy(false));
  };

  return (
    <Dialog
      title={t('studio.newProject')}
      onClose={onClose}
      wide
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="submit" form="studio-new-project" className="button button--primary" disabled={!ready}>
            {t('studio.create')}
          </button>
        </>
      }
    >
      <form
        id="studio-new-project"
        className="form studio-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (ready) create();
        }}
      >
        <label htmlFor={ids.name}>{t('studio.field.name')}</label>
        <input id={ids.name} className="input" value={name} maxLength={80} required data-autofocus onChange={(e) => setName(e.target.value)} />
        <label htmlFor={ids.slug}>{t('studio.field.slug')}</label>
        <input
          id={ids.slug}
          className="input"
          value={theSlug}
          maxLength={63}
          required
          aria-invalid={slugBad}
          aria-describedby={ids.slugHint}
          onChange={(e) => {
            setSlugTouched(true);
            setSlug(e.target.value);
          }}
        />
        <p id={ids.slugHint} className={slugBad ? 'field-error' : 'muted'}>
          {slugBad ? t('studio.field.slugInvalid') : t('studio.field.slugHint')}
        </p>
        <label htmlFor={ids.summary}>{t('studio.field.summary')}</label>
        <input id={ids.summary} className="input" value={summary} maxLength={200} required onChange={(e) => setSummary(e.target.value)} />
        <label htmlFor={ids.kind}>{t('studio.field.kind')}</label>
        <select id={ids.kind} className="input" value={kind} onChange={(e) => setKind(e.target.value as ModKind)}>
          {MOD_KINDS.map((k) => (
            <option key={k} value={k}>
              {t(`studio.kind.${k}` as MessageKey)}
            </option>
          ))}
        </select>
        <label htmlFor={ids.categories}>{t('studio.field.categories')}</label>
        <input id={ids.categories} className="input" value={categories} aria-describedby={ids.listHint} onChange={(e) => setCategories(e.target.value)} />
        <label htmlFor={ids.tags}>{t('studio.field.tags')}</label>
        <input id={ids.tags} className="input" value={tags} aria-describedby={ids.listHint} onChange={(e) => setTags(e.target.value)} />
        <p id={ids.listHint} className="muted">
          {t('studio.field.listHint')}
        </p>
        <label htmlFor={ids.license}>{t('studio.field.license')}</label>
        <input id={ids.license} className="input" value={license} maxLength={100} onChange={(e) => setLicense(e.target.value)} />
        <p className="check">
          <input id={ids.nsfw} type="checkbox" checked={nsfw} onChange={(e) => setNsfw(e.target.checked)} />
          <label htmlFor={ids.nsfw}>{t('studio.field.nsfw')}</label>
        </p>
        {error != null && <ErrorNotice error={error} />}
        {rechecked && <p role="status">{t('studio.createRecheck')}</p>}
      </form>
    </Dialog>
  );
}
