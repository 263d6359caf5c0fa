import { useOpenExternal } from '../frame/openExternal';
import { useId, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { revealFirstError } from '../components/revealFirstError';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { ConfirmDialog } from '../library/ConfirmDialog';
import { queryKey } from '../state/queryKeys';
import { storeAnswer } from '../state/storeAnswer';
import { statusLabel } from './labels';
import { CategoryChoice } from './CategoryChoice';
import { MarkdownPreview } from './MarkdownPreview';
import { LINK_KEYS, LISTING_STATES, MOD_KINDS, linksPatch, linkValid, openableLinks, splitList, type LinkKey, type ListingStatus, type ModKind, type StudioProject } from './records';

/** The project's editable fields, as the form holds them. */
function formOf(p: StudioProject) {
  return {
    name: p.name,
    summary: p.summary,
    kind: p.kind,
    license: p.license,
    licenseText: p.licenseText ?? '',
    categories: p.categories,
    tags: p.tags.join(', '),
    nsfw: p.nsfw,
    descriptionMd: p.descriptionMd,
    links: Object.fromEntries(LINK_KEYS.map((k) => [k, p.links[k] ?? ''])) as Record<LinkKey, string>,
  };
}
type Form = ReturnType<typeof formOf>;

/** A licence text belongs to the custom licence alone. */
const CUSTOM_LICENSE = 'LicenseRef-Custom';

/**
 * The update's patch from the form: every field of the form, trimmed where text is a name; the
 * licence text goes empty unless the licence is the custom one.
 */
export function patchOf(f: Form) {
  const license = f.license.trim();
  return {
    name: f.name.trim(),
    summary: f.summary.trim(),
    kind: f.kind,
    license,
    licenseText: license === CUSTOM_LICENSE ? f.licenseText : '',
    categories: f.categories,
    tags: splitList(f.tags),
    nsfw: f.nsfw,
    descriptionMd: f.descriptionMd,
    links: linksPatch(f.links),
  };
}

/** The details tab: the form, the visibility menu and the danger zone. */
export function ProjectDetails({ project }: { project: StudioProject }) {
  const { commands } = useRuntime();
  const openLink = useOpenExternal();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const [form, setForm] = useState<Form>(() => formOf(project));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [saved, setSaved] = useState(false);
  const [preview, setPreview] = useState(false);
  const [confirm, setConfirm] = useState<'delete' | 'transfer' | null>(null);
  const [handle, setHandle] = useState('');
  const id = useId();
  const field = (name: string) => `${id}-${name}`;
  const set = <K extends keyof Form>(key: K, value: Form[K]) => {
    setSaved(false);
    setForm((f) => ({ ...f, [key]: value }));
  };

  // A blank name or summary is said at its field from the first try to save on; a bad link at once.
  const [tried, setTried] = useState(false);
  const formRef = useRef<HTMLFormElement>(null);
  const linksOk = LINK_KEYS.every((k) => linkValid(form.links[k]));
  const nameProblem = form.name.trim() === '' ? t('studio.field.nameEmpty') : null;
  const summaryProblem = form.summary.trim() === '' ? t('studio.field.summaryEmpty') : null;
  const ready = nameProblem === null && summaryProblem === null && linksOk;
  const shownProblem = (problem: string | null) => (tried ? problem : null);
  const marks = (name: string, problem: string | null) =>
    shownProblem(problem) ? { 'aria-invalid': true as const, 'aria-describedby': field(`${name}-error`) } : {};
  const problemLine = (name: string, problem: string | null) =>
    shownProblem(problem) ? (
      <p id={field(`${name}-error`)} className="field-error">
        {problem}
      </p>
    ) : null;

  const projectKey = queryKey('studio_project_get', { projectId: project.id });
  const listKey = queryKey('studio_projects_list');
  const update = (patch: Record<string, unknown>) => {
    setBusy(true);
    setError(null);
    setSaved(false);
    return commands
      .studio_project_update({ projectId: project.id, patch })
      .then((next) => {
        // A read of the project asked before the change (an upload event asks one) would answer
        // after it with the details as they were, over the saved ones: it is dropped. The answer
        // of the change is the newer record.
        storeAnswer(queryClient, projectKey, next);
        void queryClient.invalidateQueries({ queryKey: listKey });
        setSaved(true);
      })
      .catch(async (e: unknown) => {
        setError(e);
        // The change may have reached the service even though the answer failed: fetch the
        // project and the list again before the user tries once more.
        await Promise.all([queryClient.refetchQueries({ queryKey: listKey }), queryClient.refetchQueries({ queryKey: projectKey })]).catch(() => {});
      })
      .finally(() => setBusy(false));
  };
  // Deleting and handing over both end with the project gone from this creator's studio.
  const leaveProject = (request: () => Promise<unknown>) => {
    setConfirm(null);
    setBusy(true);
    setError(null);
    request()
      .then(() => {
        queryClient.removeQueries({ queryKey: projectKey });
        void queryClient.invalidateQueries({ queryKey: listKey });
        void navigate('/studio');
      })
      .catch(setError)
      .finally(() => setBusy(false));
  };
  const remove = () => leaveProject(() => commands.studio_project_delete({ projectId: project.id }));
  const transfer = () =>
    leaveProject(() => commands.studio_project_transfer({ projectId: project.id, toHandle: handle }));

  const links = openableLinks(project.links);
  return (
    <div className="studio-details">
      <form
        ref={formRef}
        className="form studio-form"
        aria-label={t('studio.tab.details')}
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          if (busy) return;
          setTried(true);
          // The first problem comes into view with its field, however far down Save was pressed.
          if (!ready) requestAnimationFrame(() => revealFirstError(formRef.current));
          else void update(patchOf(form));
        }}
      >
        <label htmlFor={field('name')}>{t('studio.field.name')}</label>
        <input id={field('name')} className="input" value={form.name} maxLength={80} required {...marks('name', nameProblem)} onChange={(e) => set('name', e.target.value)} />
        {problemLine('name', nameProblem)}
        <label htmlFor={field('summary')}>{t('studio.field.summary')}</label>
        <input id={field('summary')} className="input" value={form.summary} maxLength={200} required {...marks('summary', summaryProblem)} onChange={(e) => set('summary', e.target.value)} />
        {problemLine('summary', summaryProblem)}
        <label htmlFor={field('kind')}>{t('studio.field.kind')}</label>
        <select id={field('kind')} className="input" value={form.kind} onChange={(e) => set('kind', e.target.value as ModKind)}>
          {MOD_KINDS.map((k) => (
            <option key={k} value={k}>
              {t(`studio.kind.${k}` as MessageKey)}
            </option>
          ))}
        </select>
        <label htmlFor={field('license')}>{t('studio.field.license')}</label>
        <input id={field('license')} className="input" value={form.license} maxLength={100} onChange={(e) => set('license', e.target.value)} />
        <label htmlFor={field('licenseText')}>{t('studio.field.licenseText')}</label>
        <textarea id={field('licenseText')} className="input" rows={3} value={form.licenseText} onChange={(e) => set('licenseText', e.target.value)} />
        <CategoryChoice value={form.categories} onChange={(next) => set('categories', next)} />
        <label htmlFor={field('tags')}>{t('studio.field.tags')}</label>
        <input id={field('tags')} className="input" value={form.tags} aria-describedby={field('listHint')} onChange={(e) => set('tags', e.target.value)} />
        <p id={field('listHint')} className="muted">
          {t('studio.field.listHint')}
        </p>
        <p className="check">
          <input id={field('nsfw')} type="checkbox" checked={form.nsfw} onChange={(e) => set('nsfw', e.target.checked)} />
          <label htmlFor={field('nsfw')}>{t('studio.field.nsfw')}</label>
        </p>
        <fieldset className="fieldset">
          <legend>{t('studio.links')}</legend>
          <div className="studio-links">
            {LINK_KEYS.map((k) => {
              const bad = !linkValid(form.links[k]);
              return (
                <div key={k} className="studio-link-field">
                  <label htmlFor={field(`link-${k}`)}>{t(`studio.link.${k}` as MessageKey)}</label>
                  <input
                    id={field(`link-${k}`)}
                    className="input"
                    type="url"
                    inputMode="url"
                    value={form.links[k]}
                    aria-invalid={bad}
                    aria-describedby={bad ? field(`link-${k}-error`) : undefined}
                    onChange={(e) => set('links', { ...form.links, [k]: e.target.value })}
                  />
                  {bad && (
                    <p id={field(`link-${k}-error`)} className="field-error">
                      {t('studio.field.linkInvalid')}
                    </p>
                  )}
                </div>
              );
            })}
          </div>
        </fieldset>
        <label htmlFor={field('description')}>{t('studio.field.description')}</label>
        <textarea id={field('description')} className="input" rows={8} value={form.descriptionMd} onChange={(e) => set('descriptionMd', e.target.value)} />
        <p className="check">
          <input id={field('preview')} type="checkbox" checked={preview} onChange={(e) => setPreview(e.target.checked)} />
          <label htmlFor={field('preview')}>{t('studio.preview')}</label>
        </p>
        {preview && <MarkdownPreview source={form.descriptionMd} className="studio-preview" />}
        {error != null && <ErrorNotice error={error} />}
        {saved && <p role="status">{t('studio.saved')}</p>}
        <button type="submit" className="button button--primary" disabled={busy}>
          {t('studio.save')}
        </button>
      </form>

      {links.length > 0 && (
        <section aria-labelledby={field('links')}>
          <h2 id={field('links')}>{t('studio.links')}</h2>
          <ul className="studio-links">
            {links.map(([k, href]) => (
              <li key={k}>
                <a
                  href={href}
                  onClick={(e) => {
                    e.preventDefault();
                    openLink(href);
                  }}
                >
                  {t(`studio.link.${k}` as MessageKey)}
                </a>
              </li>
            ))}
          </ul>
        </section>
      )}

      <section aria-labelledby={field('visibility')}>
        <h2 id={field('visibility')}>{t('studio.visibility')}</h2>
        <p>{t('studio.visibilityNow', { status: statusLabel(project.status) })}</p>
        <div className="row">
          {LISTING_STATES.map((s: ListingStatus) => (
            <button key={s} type="button" className="button" disabled={busy || project.status === s} onClick={() => void update({ visibility: s })}>
              {t(`studio.visibility.${s}` as MessageKey)}
            </button>
          ))}
        </div>
      </section>

      <section className="studio-danger" aria-labelledby={field('danger')}>
        <h2 id={field('danger')}>{t('studio.danger')}</h2>
        <label htmlFor={field('handle')}>{t('studio.transferTo')}</label>
        <div className="row">
          <input id={field('handle')} className="input" value={handle} maxLength={40} onChange={(e) => setHandle(e.target.value)} />
          <button type="button" className="button" disabled={busy || !handle.trim().replace(/^@/, '')} onClick={() => setConfirm('transfer')}>
            {t('studio.transfer')}
          </button>
        </div>
        <p>
          <button type="button" className="button button--danger" disabled={busy} onClick={() => setConfirm('delete')}>
            {t('studio.delete')}
          </button>
        </p>
      </section>

      {confirm === 'delete' && (
        <ConfirmDialog title={t('studio.delete')} confirmLabel={t('studio.delete')} danger onConfirm={remove} onClose={() => setConfirm(null)}>
          <p>{t('studio.deleteConfirm', { name: project.name })}</p>
        </ConfirmDialog>
      )}
      {confirm === 'transfer' && (
        <ConfirmDialog title={t('studio.transfer')} confirmLabel={t('studio.transfer')} danger onConfirm={transfer} onClose={() => setConfirm(null)}>
          <p>{t('studio.transferConfirm', { name: project.name, handle: handle.trim().replace(/^@/, '') })}</p>
        </ConfirmDialog>
      )}
    </div>
  );
}
