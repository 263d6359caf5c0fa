// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, screen, waitFor } from '@testing-library/react';
import { ProjectGallery } from '../../src/studio/ProjectGallery';
import { mountHolding } from './holdAnswer';
import { cachedProject, WithProject } from './studioProject';

afterEach(cleanup);

describe('adding gallery images', () => {
  it('keeps the added images when a read of the project asked before them answers after them', async () => {
    // Each read answers the project as it is when asked; the first one asked after
    // `read.hold()` waits until the test lets it go.
    const { adapter, rt, read } = mountHolding('studio_project_get', <WithProject>{(project) => <ProjectGallery project={project} />}</WithProject>);
    await screen.findByRole('heading', { name: 'Gallery' });
    const media = () => (cachedProject(rt)?.media ?? []).length;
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
