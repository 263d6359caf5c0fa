import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { useCommand, useJobs, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { revealFirstError } from '../components/revealFirstError';
import { toIpcError } from '../ipc/errors';
import { formatBytes, formatNumber, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { Icon } from '../frame/Icons';
import { VirtualList } from '../library/VirtualList';
import { MOD_KINDS, manifestFieldOf, manifestFormFor, manifestOf, type ManifestForm, type StudioProject } from './records';
import { CategoryChoice } from './CategoryChoice';
import { PublishDialog } from './PublishDialog';
import { TARGET_ROOTS, treeOrder, type FolderEntry, type PackageBuild, type PackageIssue, type RootMapping, type UploadPhase, type UploadState } from './pipeline';
import { IssueList, UploadPanel, useUpload, VersionStatusView } from './VersionPipeline';

/** How long the page waits after the last edit before it checks the package again. */
export const CHECK_DELAY_MS = 400;

interface MappingRow {
  key: number;
  from: string;
  root: (typeof TARGET_ROOTS)[number];
  below: string;
}
const toMapping = (r: MappingRow): RootMapping => ({ from: r.from, to: `${r.root}:/${r.below}` });

const MANIFEST_FIELDS = ['id', 'name', 'version', 'kind', 'summary', 'authors', 'license', 'categories', 'builds'] as const;
type ManifestField = (typeof MANIFEST_FIELDS)[number];
const LIST_FIELDS: readonly ManifestField[] = ['authors'];

/** The new-version tab: folder, mappings, manifest, check, build or inspect, test install, publish. */
export function NewVersion({ project }: { project: StudioProject }) {
  const { commands, adapter, jobs } = useRuntime();
  const allJobs = useJobs();
  const id = useId();
  const [folder, setFolder] = useState<string | null>(null);
  const [listing, setListing] = useState<FolderEntry[] | null>(null);
  const tree = useMemo(() => (listing ? treeOrder(listing) : []), [listing]);
  const [scanError, setScanError] = useState<unknown>(null);
  const [rows, setRows] = useState<MappingRow[]>([]);
  const nextKey = useRef(0);
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const games = useCommand('games_list');
  const state = auth.data;
  const user = state?.state === 'signedIn' || state?.state === 'offlineGrace' || state?.state === 'needsProfile' ? state.user : null;
  const author = user ? (user.displayName ?? user.handle ?? null) : null;
  const gameBuild = games.data?.find((g) => g.active)?.build.version ?? null;
  const [form, setForm] = useState<ManifestForm>(() => manifestFormFor(project, author, gameBuild));
  // The author and the game build may arrive after the form opened: fill them in while still blank.
  useEffect(() => {
    setForm((f) => ({
      ...f,
      authors: f.authors || (author ?? ''),
      builds: f.builds || (gameBuild ? `>=${gameBuild}` : ''),
    }));
  }, [author, gameBuild]);
  const manifest = useMemo(() => manifestOf(form), [form]);
  const [issues, setIssues] = useState<PackageIssue[] | null>(null);
  const [checking, setChecking] = useState(false);
  const [checkError, setCheckError] = useState<unknown>(null);
  const [pkg, setPkg] = useState<PackageBuild | null>(null);
  // The game builds of the package's manifest: the form's when the page built it, unknown for a picked package.
  const [pkgBuilds, setPkgBuilds] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [testJob, setTestJob] = useState<string | null>(null);
  const [publishing, setPublishing] = useState(false);
  const [published, setPublished] = useState<{ upload: UploadState; version: string } | null>(null);
  const liveUpload = useUpload(published?.upload.versionId ?? '');

  const scan = (path: string) => {
    setScanError(null);
    setListing(null);
    setFolder(path);
    setPkg(null);
    commands
      .studio_folder_scan({ folder: path })
      .then((entries) => setListing(entries as FolderEntry[]))
      .catch(setScanError);
  };
  const pickFolder = () => {
    commands
      .pick_folder()
      .then((path) => path && scan(path))
      .catch(setScanError);
  };
  const scanRef = useRef(scan);
  useEffect(() => {
    scanRef.current = scan;
  });
  useEffect(() => adapter.onFileDrop((paths) => paths.length === 1 && scanRef.current(paths[0]!)), [adapter]);

  // Check the package once the edits settle; an answer to an older request is dropped.
  const mapping = useMemo(() => rows.map(toMapping), [rows]);
  const launcher = form.kind === 'launcher';
  const seq = useRef(0);
  useEffect(() => {
    if (!folder && !launcher) return;
    const mine = ++seq.current;
    // The issues shown belong to an older edit from now on: Build waits for this check.
    setChecking(true);
    const timer = setTimeout(() => {
      commands
        .studio_validate({ folder: folder ?? '', mapping, manifest })
        .then((reply) => {
          if (seq.current !== mine) return;
          setIssues(reply as PackageIssue[]);
          setCheckError(null);
        })
        .catch((e: unknown) => {
          if (seq.current === mine) setCheckError(e);
        })
        .finally(() => {
          if (seq.current === mine) setChecking(false);
        });
    }, CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [commands, folder, launcher, mapping, manifest]);

  const edit = (change: () => void) => {
    change();
    setPkg(null);
  };
  const addRow = (from: string) =>
    edit(() => setRows((r) => [...r, { key: nextKey.current++, from, root: 'mods', below: from ? `${from.split('/').pop()}/` : '' }]));
  const setRow = (key: number, patch: Partial<MappingRow>) => edit(() => setRows((r) => r.map((x) => (x.key === key ? { ...x, ...patch } : x))));
  const setField = (field: Exclude<ManifestField, 'categories'>, value: string) => edit(() => setForm((m) => ({ ...m, [field]: value })));
  const setCategories = (categories: string[]) => edit(() => setForm((m) => ({ ...m, categories })));

  const errors = (issues ?? []).filter((i) => i.severity === 'error');
  // Build waits for the check of the last edit; with errors it shows the first one instead of building.
  const canPress = !!issues && !checking && !busy && (!!folder || launcher);
  const root = useRef<HTMLDivElement>(null);
  const at = (path: string) => (issues ?? []).filter((i) => i.path === path);
  // The manifest's issues go to their field, those below a field (such as "/authors/0/name") too.
  const atField = (field: ManifestField) => (issues ?? []).filter((i) => manifestFieldOf(i.path) === field);
  const fieldId = (path: string) => `${id}-f-${path.replace(/[^a-z0-9]/gi, '-')}`;
  const pathLabel = (path: string) => {
    const m = /^mapping\/(\d+)(?:\/(from|to))?$/.exec(path);
    if (m) {
      const n = t('studio.new.mapping', { n: Number(m[1]) + 1 });
      return m[2] ? `${n} › ${t(m[2] === 'from' ? 'studio.new.from' : 'studio.new.root')}` : n;
    }
    if (path === 'mapping') return t('studio.new.mappings');
    const field = manifestFieldOf(path);
    if (field) return fieldLabel(field);
    return path || t('studio.issue.whole');
  };

  const build = () => {
    const builds = form.builds.trim();
    setBusy(true);
    setError(null);
    commands
      .studio_build_package({ folder: folder ?? '', mapping, manifest })
      .then((reply) => {
        setPkgBuilds(builds);
        setPkg(reply as PackageBuild);
      })
      .catch(setError)
      .finally(() => setBusy(false));
  };
  const inspect = () => {
    setError(null);
    commands
      .pick_file({ extensions: ['qorv', 'zip'] })
      .then(async (path) => {
        if (!path) return;
        setBusy(true);
        const inspected = (await commands.studio_package_inspect({ path })) as PackageBuild;
        setPkgBuilds('');
        setPkg(inspected);
      })
      .catch(setError)
      .finally(() => setBusy(false));
  };
  const testInstall = () => {
    if (!pkg) return;
    setError(null);
    commands
      .studio_test_install({ packagePath: pkg.path })
      .then(({ jobId }) => {
        jobs.started(jobId, t('studio.new.testInstall'), { kind: 'install' });
        setTestJob(jobId);
      })
      .catch(setError);
  };
  const job = testJob ? allJobs.find((j) => j.jobId === testJob) : undefined;

  const fieldIssues = (path: string) => {
    const list = at(path);
    return list.length ? (
      <p id={fieldId(path)} className="field-error">
        {list.map((i) => i.message).join(' ')}
      </p>
    ) : null;
  };
  const manifestIssues = (field: ManifestField) => {
    const list = atField(field);
    return list.length ? (
      <p id={fieldId(`/${field}`)} className="field-error">
        {list.map((i) => i.message).join(' ')}
      </p>
    ) : null;
  };
  const invalidField = (field: ManifestField) => {
    const list = atField(field);
    if (!list.length) return LIST_FIELDS.includes(field) ? { 'aria-describedby': `${id}-list-hint` } : {};
    return { ...(list.some((i) => i.severity === 'error') ? { 'aria-invalid': true } : {}), 'aria-describedby': fieldId(`/${field}`) };
  };
  const invalid = (path: string) => (at(path).some((i) => i.severity === 'error') ? { 'aria-invalid': true, 'aria-describedby': fieldId(path) } : at(path).length ? { 'aria-describedby': fieldId(path) } : {});

  return (
    <div className="studio-new" ref={root}>
      <section aria-labelledby={`${id}-folder`}>
        <h2 id={`${id}-folder`}>{t('studio.new.folder')}</h2>
        <p className="muted">{t('studio.new.folderHint')}</p>
        <div className="row">
          <button type="button" className="button" onClick={pickFolder}>
            {t('studio.new.pickFolder')}
          </button>
          <span>{folder ?? t('studio.new.noFolder')}</span>
        </div>
        {scanError != null && <ErrorNotice error={scanError} />}
        {folder && listing && (
          <>
            <div className="row">
              <span className="muted">{t('studio.new.entries', { count: formatNumber(listing.length) })}</span>
              <button type="button" className="button button--quiet" onClick={() => addRow('')}>
                {t('studio.new.mapThis', { path: t('studio.new.wholeFolder') })}
              </button>
            </div>
            <VirtualList
              items={tree}
              rowHeight={34}
              label={t('studio.new.tree', { folder })}
              className="studio-tree"
              keyOf={(e) => e.path}
              row={(e) => <TreeRow entry={e} onMap={() => addRow(e.path)} />}
            />
          </>
        )}
      </section>

      <section aria-labelledby={`${id}-mappings`}>
        <h2 id={`${id}-mappings`}>{t('studio.new.mappings')}</h2>
        <p className="muted">{t('studio.new.mappingsHint')}</p>
        {fieldIssues('mapping')}
        {rows.map((r, i) => (
          <fieldset key={r.key} className="fieldset studio-mapping">
            <legend>{t('studio.new.mapping', { n: i + 1 })}</legend>
            <div className="studio-mapping__fields">
              <div>
                <label htmlFor={`${id}-from-${r.key}`}>{t('studio.new.from')}</label>
                <input id={`${id}-from-${r.key}`} className="input" value={r.from} {...invalid(`mapping/${i}/from`)} onChange={(e) => setRow(r.key, { from: e.target.value })} />
                {fieldIssues(`mapping/${i}/from`)}
              </div>
              <div>
                <label htmlFor={`${id}-root-${r.key}`}>{t('studio.new.root')}</label>
                <select id={`${id}-root-${r.key}`} className="input" value={r.root} {...invalid(`mapping/${i}/to`)} onChange={(e) => setRow(r.key, { root: e.target.value as MappingRow['root'] })}>
                  {TARGET_ROOTS.map((root) => (
                    <option key={root} value={root}>
                      {root}:/
                    </option>
                  ))}
                </select>
                {fieldIssues(`mapping/${i}/to`)}
              </div>
              <div>
                <label htmlFor={`${id}-below-${r.key}`}>{t('studio.new.below')}</label>
                <input id={`${id}-below-${r.key}`} className="input" value={r.below} onChange={(e) => setRow(r.key, { below: e.target.value })} />
              </div>
              <button type="button" className="button button--quiet" onClick={() => edit(() => setRows((all) => all.filter((x) => x.key !== r.key)))}>
                {t('studio.new.removeMapping', { n: i + 1 })}
              </button>
            </div>
            {fieldIssues(`mapping/${i}`)}
          </fieldset>
        ))}
        <button type="button" className="button" onClick={() => addRow('')}>
          {t('studio.new.addMapping')}
        </button>
      </section>

      <section aria-labelledby={`${id}-manifest`}>
        <h2 id={`${id}-manifest`}>{t('studio.new.manifest')}</h2>
        <div className="form studio-form">
          {MANIFEST_FIELDS.map((field) =>
            field === 'categories' ? (
              <div key={field}>
                <CategoryChoice value={form.categories} onChange={setCategories} {...(atField('categories').length ? { problemId: fieldId('/categories') } : {})} />
                {manifestIssues(field)}
              </div>
            ) : (
            <div key={field}>
              <label htmlFor={`${id}-m-${field}`}>{fieldLabel(field)}</label>
              {field === 'kind' ? (
                <select id={`${id}-m-${field}`} className="input" value={form.kind} {...invalidField('kind')} onChange={(e) => setField('kind', e.target.value)}>
                  {MOD_KINDS.map((k) => (
                    <option key={k} value={k}>
                      {t(`studio.kind.${k}` as MessageKey)}
                    </option>
                  ))}
                </select>
              ) : (
                <input id={`${id}-m-${field}`} className="input" value={form[field]} {...invalidField(field)} onChange={(e) => setField(field, e.target.value)} />
              )}
              {manifestIssues(field)}
            </div>
            ),
          )}
        </div>
        <p id={`${id}-list-hint`} className="muted">
          {t('studio.new.listHint')}
        </p>
      </section>

      <section aria-labelledby={`${id}-issues`}>
        <h2 id={`${id}-issues`}>{t('studio.issues.title')}</h2>
        <div aria-live="polite">
          {checking && <p className="muted">{t('studio.new.checking')}</p>}
          {checkError != null && <p className="field-error">{t('studio.new.checkFailed', { message: toIpcError(checkError).message })}</p>}
          {issues && <IssueList issues={issues} pathLabel={pathLabel} />}
        </div>
        <div className="row">
          <button
            type="button"
            className="button button--primary"
            disabled={!canPress}
            aria-describedby={errors.length ? `${id}-blocked` : undefined}
            onClick={() => (errors.length > 0 ? revealFirstError(root.current, '.studio-issue--error') : build())}
          >
            {busy ? t('studio.new.building') : t('studio.new.build')}
          </button>
          <button type="button" className="button" disabled={busy} onClick={inspect}>
            {t('studio.new.inspect')}
          </button>
        </div>
        {errors.length > 0 && (
          <p id={`${id}-blocked`} className="muted">
            {t('studio.new.buildBlocked')}
          </p>
        )}
        {error != null && <ErrorNotice error={error} />}
      </section>

      {pkg && (
        <section aria-labelledby={`${id}-package`} className="studio-package">
          <h2 id={`${id}-package`}>{t('studio.new.package')}</h2>
          <dl className="studio-facts">
            <dt>{t('studio.new.path')}</dt>
            <dd>
              <code>{pkg.path}</code>
            </dd>
            <dt>{t('studio.new.sha256')}</dt>
            <dd>
              <code className="studio-hash">{pkg.sha256}</code>
            </dd>
            <dt>{t('studio.new.size')}</dt>
            <dd>{formatBytes(pkg.sizeBytes)}</dd>
            <dt>{t('studio.new.filesCount')}</dt>
            <dd>{formatNumber(pkg.filesCount)}</dd>
            <dt>{t('studio.new.version')}</dt>
            <dd>{pkg.version ?? t('studio.new.noVersion')}</dd>
          </dl>
          {pkg.issues.length > 0 && <IssueList issues={pkg.issues} />}
          <div className="row">
            <button type="button" className="button" disabled={job?.status === 'running'} onClick={testInstall}>
              {t('studio.new.testInstall')}
            </button>
            <button type="button" className="button button--primary" onClick={() => setPublishing(true)}>
              {t('studio.new.publish')}
            </button>
          </div>
          <div aria-live="polite">
            {job?.status === 'running' && <p>{t('studio.new.testInstalling', { message: job.message || '…' })}</p>}
            {job?.status === 'ok' && <p className="notice notice--success">{t('studio.new.testInstalled')}</p>}
            {job?.status === 'failed' && <p className="field-error">{t('studio.new.testFailed', { message: job.error?.message ?? '' })}</p>}
          </div>
        </section>
      )}

      {published && (
        <section aria-labelledby={`${id}-review`}>
          <h2 id={`${id}-review`}>{t('studio.new.review')}</h2>
          <p role="status">{t(publishedText((liveUpload ?? published.upload).state), { version: published.version })}</p>
          <UploadPanel upload={liveUpload ?? published.upload} label={t('studio.upload.progress', { version: published.version })} />
          <VersionStatusView versionId={published.upload.versionId} />
        </section>
      )}

      {publishing && pkg && (
        <PublishDialog
          project={project}
          pkg={pkg}
          gameBuilds={pkgBuilds}
          onClose={() => setPublishing(false)}
          onPublished={(upload) => {
            setPublishing(false);
            setPublished({ upload, version: pkg.version ?? '' });
          }}
        />
      )}
    </div>
  );
}

/** What the published version's line says as its upload goes on: never "being uploaded" once it is. */
function publishedText(state: UploadPhase): MessageKey {
  switch (state) {
    case 'paused':
      return 'studio.new.publishedPaused';
    case 'processing':
      return 'studio.new.publishedProcessing';
    case 'done':
      return 'studio.new.publishedDone';
    case 'failed':
      return 'studio.new.publishedFailed';
    default:
      return 'studio.new.published';
  }
}

function fieldLabel(field: ManifestField): string {
  switch (field) {
    case 'id':
      return t('studio.new.id');
    case 'name':
      return t('studio.field.name');
    case 'version':
      return t('studio.new.version');
    case 'kind':
      return t('studio.field.kind');
    case 'summary':
      return t('studio.field.summary');
    case 'authors':
      return t('studio.new.authors');
    case 'license':
      return t('studio.field.license');
    case 'categories':
      return t('studio.field.categories');
    case 'builds':
      return t('studio.new.builds');
  }
}

function TreeRow({ entry, onMap }: { entry: FolderEntry; onMap: () => void }) {
  const parts = entry.path.split('/');
  return (
    <div className="studio-tree__row" style={{ paddingLeft: `${(parts.length - 1) * 18 + 6}px` }}>
      <Icon name={entry.isDir ? 'folder' : 'file'} size={16} />
      <span className="studio-tree__name">{parts[parts.length - 1]}</span>
      {!entry.isDir && <span className="muted">{formatBytes(entry.size)}</span>}
      <button type="button" className="button button--quiet button--small" onClick={onMap} aria-label={t('studio.new.mapThis', { path: entry.path })}>
        {t('studio.new.map')}
      </button>
    </div>
  );
}
