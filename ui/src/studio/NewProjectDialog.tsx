import { useEffect, useId, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { revealFirstError } from '../components/revealFirstError';
import { Dialog } from '../library/Dialog';
import { queryKey } from '../state/queryKeys';
import { CategoryChoice } from './CategoryChoice';
import { draftProblems, MOD_KINDS, slugFrom, splitList, type DraftField, type ModKind, type StudioProjectDraft } from './records';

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
  const [categories, setCategories] = useState<string[]>([]);
  const [tags, setTags] = useState('');
  const [license, setLicense] = useState('');
  const [nsfw, setNsfw] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [rechecked, setRechecked] = useState(false);
  // Problems are shown from the first try to create on, and then follow every edit.
  const [tried, setTried] = useState(false);
  const ids = { name: useId(), slug: useId(), slugHint: useId(), summary: useId(), kind: useId(), tags: useId(), license: useId(), nsfw: useId(), listHint: useId(), problems: useId() };
  const form = useRef<HTMLFormElement>(null);

  const theSlug = slugTouched ? slug : slugFrom(name);
  const draft: StudioProjectDraft = {
    slug: theSlug,
    name: name.trim(),
    summary: summary.trim(),
    kind,
    categories,
    tags: splitList(tags),
    license: license.trim(),
    nsfw,
  };
  const problems = draftProblems(draft);
  const shown: Partial<Record<DraftField, string>> = tried ? problems : {};
  const problemId = (f: DraftField) => `${ids.problems}-${f}`;
  const marks = (f: DraftField, hint?: string) =>
    shown[f] ? { 'aria-invalid': true, 'aria-describedby': [problemId(f), hint].filter(Boolean).join(' ') } : hint ? { 'aria-describedby': hint } : {};
  const problemText = (f: DraftField) =>
    shown[f] ? (
      <p id={problemId(f)} className="field-error">
        {shown[f]}
      </p>
    ) : null;
  // A refusal of the service shows above the fields, out of view when the form was scrolled down.
  useEffect(() => {
    if (error != null) revealFirstError(form.current);
  }, [error]);

  const submit = () => {
    setTried(true);
    if (Object.keys(problems).length > 0) {
      // Every problem is marked at once; the first marked field comes into view with the focus.
      requestAnimationFrame(() => revealFirstError(form.current));
      return;
    }
    create();
  };

  const create = () => {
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
          <button type="submit" form="studio-new-project" className="button button--primary" disabled={busy}>
            {t('studio.create')}
          </button>
        </>
      }
    >
      <form
        id="studio-new-project"
        ref={form}
        className="form studio-form"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          if (!busy) submit();
        }}
      >
        {error != null && <ErrorNotice error={error} />}
        {rechecked && <p role="status">{t('studio.createRecheck')}</p>}
        {tried && Object.keys(problems).length > 0 && (
          <p role="alert" className="field-error">
            {t('studio.createProblems', { count: Object.keys(problems).length })}
          </p>
        )}
        <label htmlFor={ids.name}>{t('studio.field.name')}</label>
        <input id={ids.name} className="input" value={name} maxLength={80} required data-autofocus {...marks('name')} onChange={(e) => setName(e.target.value)} />
        {problemText('name')}
        <label htmlFor={ids.slug}>{t('studio.field.slug')}</label>
        <input
          id={ids.slug}
          className="input"
          value={theSlug}
          maxLength={63}
          required
          {...marks('slug', ids.slugHint)}
          onChange={(e) => {
            setSlugTouched(true);
            setSlug(e.target.value);
          }}
        />
        {problemText('slug')}
        <p id={ids.slugHint} className="muted">
          {t('studio.field.slugHint')}
        </p>
        <label htmlFor={ids.summary}>{t('studio.field.summary')}</label>
        <input id={ids.summary} className="input" value={summary} maxLength={200} required {...marks('summary')} onChange={(e) => setSummary(e.target.value)} />
        {problemText('summary')}
        <label htmlFor={ids.kind}>{t('studio.field.kind')}</label>
        <select id={ids.kind} className="input" value={kind} onChange={(e) => setKind(e.target.value as ModKind)}>
          {MOD_KINDS.map((k) => (
            <option key={k} value={k}>
              {t(`studio.kind.${k}` as MessageKey)}
            </option>
          ))}
        </select>
        <CategoryChoice value={categories} onChange={setCategories} {...(shown.categories ? { problemId: problemId('categories') } : {})} />
        {problemText('categories')}
        <label htmlFor={ids.tags}>{t('studio.field.tags')}</label>
        <input id={ids.tags} className="input" value={tags} {...marks('tags', ids.listHint)} onChange={(e) => setTags(e.target.value)} />
        {problemText('tags')}
        <p id={ids.listHint} className="muted">
          {t('studio.field.listHint')}
        </p>
        <label htmlFor={ids.license}>{t('studio.field.license')}</label>
        <input id={ids.license} className="input" value={license} maxLength={100} placeholder="CC-BY-4.0" {...marks('license')} onChange={(e) => setLicense(e.target.value)} />
        {problemText('license')}
        <p className="check">
          <input id={ids.nsfw} type="checkbox" checked={nsfw} onChange={(e) => setNsfw(e.target.checked)} />
          <label htmlFor={ids.nsfw}>{t('studio.field.nsfw')}</label>
        </p>
      </form>
    </Dialog>
  );
}
