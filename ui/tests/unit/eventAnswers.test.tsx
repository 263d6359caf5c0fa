// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, waitFor } from '@testing-library/react';
import type { DownloadItem } from '../../src/ipc/schemas';
import { useDownloads } from '../../src/library/useDownloads';
import { VersionStatusView } from '../../src/studio/VersionPipeline';
import { queryKey } from '../../src/state/queryKeys';
import { type Mock } from './mountPage';
import { mountHolding } from './holdAnswer';
import type { Runtime } from '../../src/app/runtime';

afterEach(cleanup);

function Downloads() {
  useDownloads();
  return null;
}

interface Case {
  what: string;
  read: string;
  key: readonly unknown[];
  view: React.ReactNode;
  /** Starts a read of the answer as the view does (its timer, or an event). */
  ask: (rt: Runtime, adapter: Mock) => void;
  /** The change, told by its event. */
  change: (rt: Runtime, adapter: Mock) => Promise<unknown>;
  shown: (data: unknown) => unknown;
  expected: unknown;
}

const VERSION = 'sv_11';
const cases: Case[] = [
  {
    what: 'the download queue told by "downloads://changed"',
    read: 'downloads_list',
    key: queryKey('downloads_list'),
    view: <Downloads />,
    // The five-second read while a download is under way.
    ask: (rt) => void rt.queryClient.refetchQueries({ queryKey: queryKey('downloads_list') }),
    change: (rt) => rt.commands.download_pause({ id: 'dl_1' }),
    shown: (data) => (data as DownloadItem[] | undefined)?.find((d) => d.id === 'dl_1')?.state,
    expected: 'paused',
  },
  {
    what: 'a version’s status told by "studio://version-status"',
    read: 'studio_version_status',
    key: queryKey('studio_version_status', { versionId: VERSION }),
    view: <VersionStatusView versionId={VERSION} />,
    // The upload of the version moves on: its status is read again.
    ask: (_rt, adapter) =>
      adapter.emit('studio://upload', { uploadId: 'up_1', versionId: VERSION, sentBytes: 10, totalBytes: 10, state: 'processing', error: null }),
    change: async (rt, adapter) => {
      const now = rt.queryClient.getQueryData(queryKey('studio_version_status', { versionId: VERSION })) as object;
      adapter.emit('studio://version-status', { versionId: VERSION, status: { ...now, status: 'yanked' } });
    },
    shown: (data) => (data as { status?: string } | undefined)?.status,
    expected: 'yanked',
  },
];

describe('an answer an event brings', () => {
  it.each(cases)('$what stays when a read asked before the event answers after it', async ({ read: command, key, view, ask, change, shown, expected }) => {
    // Each read answers as things are when it is asked; the first one asked after `read.hold()`
    // waits until the test lets it go.
    const { adapter, rt, read } = mountHolding(command, view);
    await waitFor(() => expect(rt.queryClient.getQueryData(key)).toBeDefined());
    const before = shown(rt.queryClient.getQueryData(key));
    expect(before).not.toBe(expected);

    read.hold();
    act(() => ask(rt, adapter));
    await waitFor(() => expect(read.held()).toBe(1));
    await act(() => change(rt, adapter));
    expect(shown(rt.queryClient.getQueryData(key))).toBe(expected);
    act(() => read.release());

    await new Promise((ok) => setTimeout(ok, 50));
    expect(shown(rt.queryClient.getQueryData(key))).toBe(expected);
  });
});
