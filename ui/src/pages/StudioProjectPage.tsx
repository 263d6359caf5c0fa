import { useState } from 'react';
import { Link, useParams } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { ErrorState, LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { ProjectDetails } from '../studio/ProjectDetails';
import { ProjectMembers } from '../studio/ProjectMembers';
import { ProjectVersions } from '../studio/ProjectVersions';
import { ProjectAnalytics } from '../studio/ProjectAnalytics';
import { ProjectGallery } from '../studio/ProjectGallery';
import { NewVersion } from '../studio/NewVersion';
import type { StudioProject } from '../studio/records';
import { PageShell } from '../frame/PageShell';
import '../studio/studio.css';

const TABS = ['details', 'members', 'gallery', 'analytics', 'versions', 'newVersion'] as const;
type Tab = (typeof TABS)[number];

/** One project of the creator studio, in tabs. */
export default function StudioProjectPage() {
  const { projectId = '' } = useParams();
  const query = useCommand('studio_project_get', { projectId });
  const [tab, setTab] = useState<Tab>('details');
  const project = query.data as unknown as StudioProject | undefined;
  const onKey = (e: React.KeyboardEvent, i: number) => {
    const step = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
    const to = e.key === 'Home' ? 0 : e.key === 'End' ? TABS.length - 1 : step ? (i + step + TABS.length) % TABS.length : -1;
    if (to < 0) return;
    e.preventDefault();
    setTab(TABS[to]!);
    document.getElementById(`studio-tab-${TABS[to]}`)?.focus();
  };
  return (
    <PageShell title={project?.name ?? t('studio.title')}>
      <p>
        <Link to="/studio">{t('studio.backToList')}</Link>
      </p>
      {query.isPending && <LoadingState />}
      {query.isError && <ErrorState error={query.error} onRetry={() => void query.refetch()} />}
      {project && (
        <>
          <div className="studio-tabs" role="tablist" aria-label={t('studio.tabs')}>
            {TABS.map((id, i) => (
              <button
                key={id}
                id={`studio-tab-${id}`}
                type="button"
                role="tab"
                aria-selected={tab === id}
                aria-controls="studio-tabpanel"
                tabIndex={tab === id ? 0 : -1}
                onClick={() => setTab(id)}
                onKeyDown={(e) => onKey(e, i)}
              >
                {t(`studio.tab.${id}` as MessageKey)}
              </button>
            ))}
          </div>
          <div id="studio-tabpanel" role="tabpanel" aria-labelledby={`studio-tab-${tab}`}>
            <TabBody key={project.id} tab={tab} project={project} />
          </div>
        </>
      )}
    </PageShell>
  );
}

function TabBody({ tab, project }: { tab: Tab; project: StudioProject }) {
  switch (tab) {
    case 'details':
      return <ProjectDetails project={project} />;
    case 'members':
      return <ProjectMembers project={project} />;
    case 'gallery':
      return <ProjectGallery project={project} />;
    case 'analytics':
      return <ProjectAnalytics project={project} />;
    case 'versions':
      return <ProjectVersions project={project} />;
    case 'newVersion':
      return <NewVersion project={project} />;
  }
}
