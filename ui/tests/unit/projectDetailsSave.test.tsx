// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { ProjectDetails } from '../../src/studio/ProjectDetails';
import { mountHolding } from './holdAnswer';
import { cachedProject, WithProject } from './studioProject';

afterEach(cleanup);

describe('saving a project’s details', () => {
  it('keeps the saved details when a read of the project asked before the save answers after it', async () => {
    // Each read answers the project as it is when asked; the first one asked after
    // `read.hold()` waits until the test lets it go.
    const { adapter, rt, read } = mountHolding('studio_project_get', <WithProject>{(project) => <ProjectDetails project={project} />}</WithProject>);
    const summary = (await screen.findByLabelText('Summary')) as HTMLInputElement;
    const before = summary.value;

    // The upload of one of its versions moves on: the page reads the project again, and that
    // answer, read before the save, is still on its way when the save answers.
    read.hold();
    act(() => adapter.emit('studio://upload', { uploadId: 'up_1', versionId: 'sv_11', sentBytes: 10, totalBytes: 10, state: 'processing', error: null }));
    await waitFor(() => expect(read.held()).toBe(1));
    fireEvent.change(summary, { target: { value: 'Warm lamps along the quay at night.' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save details' }));
    await screen.findByText('Details saved.');
    act(() => read.release());

    const shown = () => cachedProject(rt)?.summary;
    await new Promise((ok) => setTimeout(ok, 50));
    expect(before).not.toBe('Warm lamps along the quay at night.');
    expect(shown()).toBe('Warm lamps along the quay at night.');
  });
});
