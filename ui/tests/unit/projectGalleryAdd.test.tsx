// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, screen, waitFor } from '@testing-library/react';
import { useCommand } from '../../src/app/RuntimeContext';
import { ProjectGallery } from '../../src/studio/ProjectGallery';
import type { StudioProject } from '../../src/studio/records';
import { queryKey } from '../../src/state/queryKeys';
import { mountHolding } from './holdAnswer';

afterEach(cleanup);

function GalleryPage() {
  const project = useCommand('studio_project_get', { projectId: 'sp_1' }).data as StudioProject | undefined;
  return project ? <ProjectGallery project={project} /> : null;
}

describe('adding gallery images', () => {
  it('keeps the added images when a read of the project asked before them answers after them', async () => {
    // Each read answers the project as it is when asked; the first one asked after
    // `read.hold()` waits until the test lets it go.
    const { adapter, rt, read } = mountHolding('studio_project_get', <GalleryPage />);
    await screen.findByRole('heading', { name: 'Gallery' });
    const media = () => ((rt.queryClient.getQueryData(queryKey('studio_project_get', { projectId: 'sp_1' })) as StudioProject | undefined)?.media ?? []).length;
    const before = media();

    // The upload of one of its versions moves on: the page reads the project again, and that
    // answer, read before the images were added, is still on its way when they are.
    read.hold();
    act(() => adapter.emit('studio://upload', { uploadId: 'up_1', versionId: 'sv_11', sentBytes: 10, totalBytes: 10, state: 'processing', error: null }));
    await waitFor(() => expect(read.held()).toBe(1));
    act(() => adapter.dropFiles(['/pictures/quay.png', '/pictures/lamps.png']));
    await waitFor(() => expect(media()).toBe(before + 2));
    act(() => read.release());

    await new Promise((ok) => setTimeout(ok, 50));
    await waitFor(() => expect(media()).toBe(before + 2));
    expect(media()).toBe(before + 2);
  });
});
