import { useId, useState } from 'react';
import { Link } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { formatDate, formatNumber, t } from '../i18n/i18n';
import type { AuthState } from '../ipc/schemas';
import { useAuthActions } from '../setup/useAuthActions';
import { NewProjectDialog } from '../studio/NewProjectDialog';
import { statusLabel } from '../studio/labels';
import { projectTotals, type StudioProjectSummary } from '../studio/records';
import { PageShell } from '../frame/PageShell';
import '../studio/studio.css';

/** The creator studio: the sign-in notice, the creator opt-in, or the creator's projects. */
export default function StudioPage() {
  const auth = useCommand('auth_state');
  const [welcomed, setWelcomed] = useState(false);
  const state = auth.data?.state;
  const signedIn = state === 'signedIn' || state === 'offlineGrace';
  const creator = auth.data ? isCreator(auth.data) : false;
  return (
    <PageShell title={t('studio.title')}>
      {auth.isPending && <LoadingState />}
      {auth.isError && <ErrorState error={auth.error} onRetry={() => void auth.refetch()} />}
      {auth.data && !signedIn && (
        <EmptyState title={t('studio.signedOut')}>
          <Link className="button button--primary" to="/sign-in">
            {t('studio.signIn')}
          </Link>
        </EmptyState>
      )}
      {signedIn && !creator && <CreatorOptIn onDone={() => setWelcomed(true)} />}
      {creator && (
        <>
          {welcomed && (
            <p className="notice notice--success" role="status">
              {t('studio.optIn.done')}
            </p>
          )}
          <ProjectList />
        </>
      )}
    </PageShell>
  );
}

function CreatorOptIn({ onDone }: { onDone: () => void }) {
  const { becomeCreator } = useAuthActions();
  const [accepted, setAccepted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  // Accepted, but the reply's account does not carry the role yet (the service has not granted it,
  // or the session renewal after the opt-in failed): the opt-in still succeeded, and says so.
  const [acceptedWithoutRole, setAcceptedWithoutRole] = useState(false);
  const terms = useId();
  const become = () => {
    setBusy(true);
    setError(null);
    setAcceptedWithoutRole(false);
    becomeCreator()
      .then((reply) => {
        if (isCreator(reply)) onDone();
        else setAcceptedWithoutRole(true);
      })
      .catch(setError)
      .finally(() => setBusy(false));
  };
  return (
    <section className="studio-optin" aria-labelledby="studio-optin">
      <h2 id="studio-optin">{t('studio.optIn.title')}</h2>
      <p>{t('studio.optIn.body')}</p>
      <p className="studio-optin__terms">
        <input id={terms} type="checkbox" checked={accepted} onChange={(e) => setAccepted(e.target.checked)} />
        <label htmlFor={terms}>{t('studio.optIn.terms')}</label>
      </p>
      {acceptedWithoutRole && (
        <p className="notice notice--success" role="status">
          {t('studio.optIn.accepted')}
        </p>
      )}
      {error != null && <ErrorNotice error={error} />}
      <button type="button" className="button button--primary" disabled={!accepted || busy} onClick={become}>
        {t('studio.optIn.button')}
      </button>
    </section>
  );
}

function ProjectList() {
  const list = useCommand('studio_projects_list');
  const [creating, setCreating] = useState(false);
  const projects = (list.data ?? []) as unknown as StudioProjectSummary[];
  const totals = projectTotals(projects);
  return (
    <section aria-labelledby="studio-projects">
      <div className="studio-head">
        <h2 id="studio-projects">{t('studio.projects')}</h2>
        <button type="button" className="button button--primary" onClick={() => setCreating(true)} disabled={!list.data}>
          {t('studio.newProject')}
        </button>
      </div>
      {list.isPending && <LoadingState />}
      {list.isError && <ErrorState error={list.error} onRetry={() => void list.refetch()} />}
      {list.data && projects.length === 0 && <EmptyState title={t('studio.noProjects')} />}
      {projects.length > 0 && (
        <>
          <p className="studio-totals">
            {t('studio.totals', { projects: formatNumber(totals.projects), downloads: formatNumber(totals.downloads), ratings: formatNumber(totals.ratings) })}
            {totals.average != null && <> · {t('studio.totalsAverage', { avg: totals.average.toFixed(1) })}</>}
          </p>
          <ul className="studio-cards">
            {projects.map((p) => (
              <ProjectCard key={p.id} project={p} />
            ))}
          </ul>
        </>
      )}
      {creating && <NewProjectDialog onClose={() => setCreating(false)} />}
    </section>
  );
}

function ProjectCard({ project: p }: { project: StudioProjectSummary }) {
  const rating =
    p.rating.avg != null
      ? t('studio.ratingCount', { avg: p.rating.avg.toFixed(1), count: formatNumber(p.rating.count) })
      : p.rating.count > 0
        ? t('studio.ratingsOnly', { count: formatNumber(p.rating.count) })
        : t('studio.noRatings');
  return (
    <li className="studio-card">
      <h3 className="studio-card__name">
        <Link to={`/studio/${encodeURIComponent(p.id)}`}>{p.name}</Link>
      </h3>
      <p className="muted">{p.ref}</p>
      <p>{p.summary}</p>
      <p className="studio-card__facts">
        <span className={`studio-status studio-status--${p.status}`}>{statusLabel(p.status)}</span>
        <span>{p.latestVersion ? t('studio.latest', { version: p.latestVersion.version }) : t('studio.noVersion')}</span>
        <span>{t('studio.downloads', { count: formatNumber(p.downloads) })}</span>
        <span>{rating}</span>
        <span className="muted">{t('studio.updated', { date: formatDate(p.updatedAt) })}</span>
      </p>
    </li>
  );
}

/** A signed-in user whose roles hold "creator": the role the web service grants with the opt-in. */
export function isCreator(auth: AuthState): boolean {
  return (auth.state === 'signedIn' || auth.state === 'offlineGrace') && auth.user.roles.includes('creator');
}
