// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { PublishDialog } from '../../src/studio/PublishDialog';
import type { PackageBuild } from '../../src/studio/pipeline';
import { mount } from './mountPage';
import { WithProject } from './studioProject';

afterEach(cleanup);

const PKG: PackageBuild = { path: '/home/player/quay-lamps-1.1.0.qorv', sha256: 'ab'.repeat(32), sizeBytes: 9_600_000, filesCount: 3, issues: [], version: '1.1.0' };

function Publishing() {
  return (
    <WithProject>
      {(project) => <PublishDialog project={project} pkg={PKG} gameBuilds="1.0.120.0" onPublished={() => {}} onClose={() => {}} />}
    </WithProject>
  );
}

type Upload = { uploadId: string; versionId: string; state: string };

describe('publishing a version', () => {
  it('keeps the state its upload already told when the answer of the publish comes after it', async () => {
    // The upload starts before the publish answers: its first reports reach the page first.
    let told: Upload | null = null;
    const { adapter, rt } = mount(
      (mock) => {
        const invoke = mock.invoke.bind(mock);
        mock.invoke = async (name, args) => {
          const answer = await invoke(name, args);
          if (name !== 'studio_publish') return answer;
          const first = answer as Upload;
          told = { ...first, state: 'processing' };
          mock.emit('studio://upload', { ...told, sentBytes: 9_600_000, totalBytes: 9_600_000, error: null });
          return answer;
        };
        return <Publishing />;
      },
      { uploadStepMs: 3_600_000 },
    );
    fireEvent.change(await screen.findByLabelText('Changelog (Markdown)'), { target: { value: 'Warmer lamps along the quay.' } });
    fireEvent.click(screen.getByRole('button', { name: 'Publish' }));
    await waitFor(() => expect(adapter.calls.some((c) => c.name === 'studio_publish')).toBe(true));
    await waitFor(() => expect(told).not.toBeNull());
    await new Promise((ok) => setTimeout(ok, 50));
    const shown = rt.session.get().uploads[told!.versionId] as Upload | undefined;
    expect(shown?.uploadId).toBe(told!.uploadId);
    expect(shown?.state).toBe('processing');
  });
});
