import type { ReactNode } from 'react';
import type { Runtime } from '../../src/app/runtime';
import { useCommand } from '../../src/app/RuntimeContext';
import type { StudioProject } from '../../src/studio/records';
import { queryKey } from '../../src/state/queryKeys';

/** Reads the mock backend's project `sp_1` as a studio page does, and shows `children` with it once it is there. */
export function WithProject({ children }: { children: (project: StudioProject) => ReactNode }) {
  const project = useCommand('studio_project_get', { projectId: 'sp_1' }).data as StudioProject | undefined;
  return project ? children(project) : null;
}

/** The project `sp_1` as the page's cache holds it now. */
export function cachedProject(rt: Runtime): StudioProject | undefined {
  return rt.queryClient.getQueryData(queryKey('studio_project_get', { projectId: 'sp_1' })) as StudioProject | undefined;
}
