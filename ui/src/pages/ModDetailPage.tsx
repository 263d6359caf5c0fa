import { useOpenExternal } from '../frame/openExternal';
import { useEffect, useId, useRef, useState } from 'react';
import { Link, useLocation, useParams, useSearchParams } from 'react-router';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { imageSource } from '../catalog/images';
import { safeLink } from '../catalog/sanitize';
import { modDetailSchema, versionDetailSchema, versionListSchema, type ModDetail, type VersionSummary } from '../catalog/records';
import { useCatalog } from '../catalog/useCatalog';
import { CatalogActions, type LinkAction } from '../components/catalog/CatalogActions';
import { Comments, linkedComment } from '../components/catalog/Comments';
import { MatureConfirm } from '../components/catalog/MatureConfirm';
import { ReportDialog } from '../components/catalog/ReportDialog';
import { AuthorLine, Thumb, useMature } from '../components/catalog/ModCard';
import { SafeHtml } from '../components/catalog/SafeHtml';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { toIpcError } from '../ipc/errors';
import type { MessageKey } from '../i18n/en';
import { formatBytes, formatDate, formatNumber, t } from '../i18n/i18n';
import { InstallDialog } from '../library/InstallDialog';
import { installedText, useLibraryStatus } from '../library/libraryStatus';
import { ModMenu } from '../library/ModMenu';
import { useApplyUpdates } from '../library/useApplyUpdates';
import { useModNames } from '../library/modNames';
import type { ModDetail as LibraryModDetail } from '../library/records';
import { TrustBadges } from '../library/TrustBadges';
import { PageShell } from '../frame/PageShell';

const ACTIONS: readonly LinkAction[] = ['rate', 'follow', 'report', 'comments'];

export default function ModDetailPage() {
  const { owner = '', slug = '' } = useParams();
  const ref = `${owner}/${slug}`;
  const base = `/v1/mods/${encodeURIComponent(owner)}/${encodeURIComponent(slug)}`;
  const mod = useCatalog(base, modDetailSchema);
  const mature = useMature();
  const [confirming, setConfirming] = useState(false);
  const notListed = mod.isError && toIpcError(mod.error).code === 'NOT_FOUND';
  // A mod the catalogue does not list is named as the library names it, where the library has it.
  const installed = useCommand('mod_get', { modRef: ref }, { enabled: notListed });
  const title = mod.data?.name ?? (notListed ? installed.data?.name : undefined) ?? ref;
  return (
    <PageShell title={title} back="/browse">
      {mod.isPending && <LoadingState />}
      {mod.isError &&
        (notListed ? (
          installed.isPending ? <LoadingState /> : <NotInCatalogue modRef={ref} mod={installed.data ?? null} />
        ) : (
          <ErrorState error={mod.error} onRetry={() => void mod.refetch()} />
        ))}
      {mod.data && mod.data.nsfw && !mature.show ? (
        <div className="notice" role="status">
          <span>{t('cat.mature.hidden')}</span>
          <button type="button" className="button" onClick={() => setConfirming(true)}>
            {t('cat.mature.show')}
          </button>
        </div>
      ) : (
        mod.data && <ModBody mod={mod.data} modRef={ref} base={base} />
      )}
      {confirming && <MatureConfirm onClose={() => setConfirming(false)} />}
    </PageShell>
  );
}

/**
 * A mod the catalogue does not list (a local mod, or one taken down): what the library knows of it,
 * with its update where one is on offer. The demo's catalogue holds only part of the demo's mods:
 * there the page is the library's, without a word of a missing catalogue page.
 */
function NotInCatalogue({ modRef, mod }: { modRef: string; mod: LibraryModDetail | null }) {
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  if (!mod) {
    return (
      <EmptyState title={t('cat.notListed')}>
        <p>
          <Link to="/browse">{t('cat.backToBrowse')}</Link>
        </p>
      </EmptyState>
    );
  }
  return (
    <div className="mod-page" data-page="library">
      <header className="mod-page__head">
        <Thumb url={mod.thumbnailUrl} unblur className="mod-page__thumb" />
        <div>
          {mod.author && (
            <p className="mod-page__author">
              {t('cat.by')} {mod.author}
            </p>
          )}
          {mod.summary && <p className="mod-page__summary">{mod.summary}</p>}
          <TrustBadges verifiedCreator={mod.verifiedCreator ?? null} scanStatus={mod.scanStatus ?? null} hasCode={mod.hasCode} />
          <p className="mod-card__meta">
            <span>{formatBytes(mod.sizeBytes)}</span>
          </p>
        </div>
        <LibraryPanel modRef={modRef} versions={[]} installParam={null} clearInstall={() => {}} />
      </header>
      {info.data && !info.data.demo && (
        <p className="notice" role="status" data-notice="not-listed">
          {t('cat.notListedLibrary', { name: mod.name, version: mod.version })}
        </p>
      )}
      {mod.description && (
        <section aria-labelledby="mod-about">
          <h2 id="mod-about">{t('cat.about')}</h2>
          {mod.description.split(/\n{2,}/u).map((paragraph, i) => (
            <p key={i}>{paragraph}</p>
          ))}
        </section>
      )}
      {mod.changelog.length > 0 && (
        <section aria-labelledby="mod-versions">
          <h2 id="mod-versions">{t('cat.versions')}</h2>
          <ol className="versions">
            {mod.changelog.map((v) => (
              <li key={v.version} className="version">
                <p className="version__head">
                  <strong>{v.version}</strong>
                  {v.date && <span className="muted"> · {formatDate(v.date)}</span>}
                </p>
                {v.notes && <p className="version__notes">{v.notes}</p>}
              </li>
            ))}
          </ol>
        </section>
      )}
    </div>
  );
}

function ModBody({ mod, modRef, base }: { mod: ModDetail; modRef: string; base: string }) {
  const versions = useCatalog(`${base}/versions`, versionListSchema);
  const mature = useMature();
  const [params, setParams] = useSearchParams();
  const rawAction = params.get('action');
  const action = (ACTIONS as readonly string[]).includes(rawAction ?? '') ? (rawAction as LinkAction) : null;
  const comments = useRef<HTMLElement>(null);
  const linked = linkedComment(useLocation().hash);
  useEffect(() => {
    if (action === 'comments') comments.current?.focus();
  }, [action]);
  const latest = versions.data?.items.find((v) => !v.yanked) ?? null;
  const latestBrief = latest ? { id: latest.id, version: latest.version } : mod.latestVersion?.version ? { id: mod.latestVersion.id, version: mod.latestVersion.version } : null;
  const gallery = (mod.media ?? []).flatMap((m) => (m && typeof m === 'object' && typeof (m as { url?: unknown }).url === 'string' ? [(m as { url: string }).url] : []));

  return (
    <div className="mod-page">
      <header className="mod-page__head">
        <Thumb url={mod.thumbnail?.url} nsfw={mod.nsfw} unblur={mature.unblur} className="mod-page__thumb" />
        <div>
          {mod.author && <AuthorLine author={mod.author} className="mod-page__author" />}
          {mod.summary && <p className="mod-page__summary">{mod.summary}</p>}
          <TrustBadges verifiedCreator={mod.author?.verified ?? null} hasCode={mod.hasCode ?? false} />
          <p className="mod-card__meta">
            {mod.nsfw && <span className="badge badge--mature">{t('cat.mature')}</span>}
            {mod.rating != null && <span>{t('cat.ratingLong', { rating: mod.rating.toFixed(1), count: formatNumber(mod.ratings ?? 0) })}</span>}
            {mod.downloads != null && <span>{t('cat.downloads', { count: formatNumber(mod.downloads) })}</span>}
            {mod.sizeBytes != null && <span>{formatBytes(mod.sizeBytes)}</span>}
          </p>
        </div>
        <LibraryPanel modRef={modRef} versions={versions.data?.items ?? []} installParam={params.get('install')} clearInstall={() => {
          const next = new URLSearchParams(params);
          next.delete('install');
          setParams(next, { replace: true });
        }} />
      </header>
      <CatalogActions modRef={modRef} myRating={mod.myRating ?? null} following={mod.following ?? false} version={latestBrief} action={action} />
      {mod.descriptionHtml && (
        <section aria-labelledby="mod-about">
          <h2 id="mod-about">{t('cat.about')}</h2>
          <SafeHtml html={mod.descriptionHtml} />
        </section>
      )}
      {gallery.length > 0 && (
        <section aria-labelledby="mod-gallery">
          <h2 id="mod-gallery">{t('cat.gallery')}</h2>
          <ul className="gallery">
            {gallery.map((url, i) => (
              <li key={`${url}-${i}`}>
                <img src={imageSource(url)} alt={t('cat.galleryImage', { n: i + 1, name: mod.name })} loading="lazy" className={mod.nsfw && !mature.unblur ? 'thumb--blurred' : undefined} />
              </li>
            ))}
          </ul>
        </section>
      )}
      {latestBrief && <Requirements versionId={latestBrief.id} version={latestBrief.version ?? null} />}
      <Versions versions={versions} />
      <OptionalFiles files={mod.optionalFiles ?? []} />
      <Comments ref={comments} modRef={modRef} ownerHandle={mod.author?.handle ?? null} linked={linked} />
    </div>
  );
}

/** The library's view of the mod: install (with a version), update, or open it in the library. */
function LibraryPanel({ modRef, versions, installParam, clearInstall }: { modRef: string; versions: VersionSummary[]; installParam: string | null; clearInstall: () => void }) {
  const { commands } = useRuntime();
  const status = useLibraryStatus([modRef]);
  const [installing, setInstalling] = useState<{ version: string | null } | null>(null);
  const [version, setVersion] = useState('');
  // The same road as the updates page: consent asked first where needed, or after a refusal for want of it.
  const updates = useApplyUpdates();
  const selectId = useId();
  const offered = versions.filter((v) => !v.yanked);
  const s = status.data?.[modRef];
  const installed = s !== undefined && s.status !== 'notInstalled';
  const libraryMod = useCommand('mod_get', { modRef }, { enabled: installed });
  const started = useRef(false);
  useEffect(() => {
    // An install link the user confirmed: plan it once, with its version when it named one.
    if (installParam === null || started.current) return;
    started.current = true;
    setInstalling({ version: installParam || null });
    clearInstall();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [installParam]);

  return (
    <div className="library-panel">
      {status.isPending && <LoadingState />}
      {status.isError && <ErrorNotice error={status.error} onRetry={() => void status.refetch()} />}
      {s?.status === 'notInstalled' && (
        <>
          {offered.length > 1 && (
            <>
              <label htmlFor={selectId}>{t('cat.version')}</label>
              <select id={selectId} className="input" value={version} onChange={(e) => setVersion(e.target.value)}>
                <option value="">{t('cat.latestVersion')}</option>
                {offered.map((v) => (
                  <option key={v.id} value={v.version}>
                    {v.version}
                  </option>
                ))}
              </select>
            </>
          )}
          <button type="button" className="button button--primary" onClick={() => setInstalling({ version: version || null })}>
            {t('cat.install')}
          </button>
        </>
      )}
      {s && s.status !== 'notInstalled' && (
        <>
          <p className="library-panel__state">
            {installedText(s)}
          </p>
          <div className="row">
            {s.status === 'updateAvailable' && (
              <button
                type="button"
                className="button button--primary"
                disabled={updates.busy}
                onClick={() => updates.apply([{ ref: modRef, name: libraryMod.data?.name ?? modRef, codeConsent: libraryMod.data?.hasCode ?? false }])}
              >
                {t('cat.update')}
              </button>
            )}
            <Link className="button" to={`/mods?focus=${encodeURIComponent(modRef)}`}>
              {t('cat.openInLibrary')}
            </Link>
            {libraryMod.data && <ModMenu mod={libraryMod.data} />}
          </div>
        </>
      )}
      {!!updates.error && <ErrorNotice error={updates.error} />}
      {updates.dialog}
      {installing && (
        <InstallDialog
          title={t('cat.install.title')}
          plan={() => commands.install_plan({ modRef, ...(installing.version ? { version: installing.version } : {}) })}
          onClose={() => setInstalling(null)}
        />
      )}
    </div>
  );
}

const RELATION_ORDER = ['required', 'optional', 'incompatible'] as const;

/**
 * What the latest version needs: other mods and loaders, optional ones and those it does not work
 * with. A version the catalogue does not know (any more) is named, not answered with its status.
 */
function Requirements({ versionId, version }: { versionId: string; version: string | null }) {
  const detail = useCatalog(`/v1/versions/${encodeURIComponent(versionId)}`, versionDetailSchema);
  const loaders = useCommand('loaders_list');
  const refs = (detail.data?.dependencies ?? []).map((d) => d.ref).filter((r) => !r.startsWith('loader:'));
  const status = useLibraryStatus(refs);
  const names = useModNames(refs);
  const shown = (detail.data?.dependencies ?? []).filter((d) => (RELATION_ORDER as readonly string[]).includes(d.relation ?? ''));
  return (
    <section aria-labelledby="mod-requirements">
      <h2 id="mod-requirements">{t('cat.requirements')}</h2>
      {detail.isPending && <LoadingState />}
      {detail.isError &&
        (toIpcError(detail.error).code === 'NOT_FOUND' ? (
          <p className="notice" role="status" data-notice="version-missing">
            {version ? t('cat.requirements.versionMissing', { version }) : t('cat.requirements.versionMissingUnnamed')}
          </p>
        ) : (
          <ErrorNotice error={detail.error} onRetry={() => void detail.refetch()} />
        ))}
      {detail.data && shown.length === 0 && <p className="muted">{t('cat.requirements.none')}</p>}
      {shown.length > 0 && (
        <ul className="requirements">
          {RELATION_ORDER.flatMap((relation) =>
            shown
              .filter((d) => d.relation === relation)
              .map((d) => {
                const loaderId = d.ref.startsWith('loader:') ? d.ref.slice(7) : null;
                const loader = loaderId !== null ? loaders.data?.find((l) => l.id === loaderId) : undefined;
                const installed = loaderId !== null ? loader?.status === 'ok' : (status.data?.[d.ref]?.status ?? 'notInstalled') !== 'notInstalled';
                const range = d.range && d.range !== '*' ? d.range : null;
                return (
                  <li key={`${relation}-${d.ref}`} className="requirement" data-relation={relation}>
                    <span className="chip">{t(`cat.requirement.${relation}` as MessageKey)}</span>{' '}
                    {loaderId !== null ? (
                      <span>{t('cat.requirement.loader', { name: loader?.name ?? loaderId })}</span>
                    ) : (
                      <Link to={`/mods/${d.ref}`}>{names.get(d.ref) ?? d.ref}</Link>
                    )}
                    {range && <span className="muted"> · {t('cat.requirement.range', { range })}</span>}
                    {installed && <span className="muted"> · {t('cat.requirement.installed')}</span>}
                  </li>
                );
              }),
          )}
        </ul>
      )}
    </section>
  );
}

function Versions({ versions }: { versions: ReturnType<typeof useCatalog<{ items: VersionSummary[] }>> }) {
  const [reporting, setReporting] = useState<string | null>(null);
  return (
    <section aria-labelledby="mod-versions">
      <h2 id="mod-versions">{t('cat.versions')}</h2>
      {versions.isPending && <LoadingState />}
      {versions.isError && <ErrorNotice error={versions.error} onRetry={() => void versions.refetch()} />}
      <ol className="versions">
        {versions.data?.items.map((v) => (
          <li key={v.id} className="version">
            <p className="version__head">
              <strong>{v.version}</strong>
              {v.publishedAt && <span className="muted"> · {formatDate(v.publishedAt)}</span>}
              {v.yanked && <span className="badge"> {t('cat.yanked')}</span>}
            </p>
            {(v.builds ?? []).length > 0 && <p className="muted">{t('cat.builds', { builds: (v.builds ?? []).map((b) => b.version).join(', ') })}</p>}
            {v.changelog && <p className="version__notes">{v.changelog}</p>}
            <button type="button" className="link-button" onClick={() => setReporting(v.id)}>
              {t('cat.reportVersion', { version: v.version })}
            </button>
          </li>
        ))}
      </ol>
      {reporting && <ReportDialog subjectKind="version" subjectId={reporting} onClose={() => setReporting(null)} />}
    </section>
  );
}

function OptionalFiles({ files }: { files: { name: string; url: string; sizeBytes?: number | null }[] }) {
  const openLink = useOpenExternal();
  // Only web addresses leave for the browser; anything else the catalogue sends is not offered.
  const safe = files.flatMap((f) => {
    const url = safeLink(f.url);
    return url ? [{ ...f, url }] : [];
  });
  if (safe.length === 0) return null;
  return (
    <section aria-labelledby="mod-files">
      <h2 id="mod-files">{t('cat.optionalFiles')}</h2>
      <ul>
        {safe.map((f) => (
          <li key={f.url}>
            <button type="button" className="link-button" onClick={() => openLink(f.url)}>
              {f.name}
            </button>
            {f.sizeBytes != null && <span className="muted"> · {formatBytes(f.sizeBytes)}</span>}
          </li>
        ))}
      </ul>
    </section>
  );
}
