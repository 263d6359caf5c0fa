// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { LIBRARY_STATUS_KEEP_MS, useLibraryStatus } from '../../src/library/libraryStatus';
import { mount } from './mountPage';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Status({ refs, label }: { refs: string[]; label: string }) {
  const status = useLibraryStatus(refs);
  if (!status.data) return null;
  return <p>{`${label}: ${refs.map((r) => `${r}=${status.data![r]!.status}`).join(' ')}`}</p>;
}

/** Views that come and go, as pages do. */
function Views({ show }: { show: (set: (n: number) => void) => void }) {
  const [n, setN] = useState(2);
  show(setN);
  return (
    <>
      {n >= 1 && <Status label="first" refs={['vice/neon-nights']} />}
      {n >= 2 && <Status label="second" refs={['leo/port-gellhorn-hd', 'nobody/nothing']} />}
    </>
  );
}

describe("a mod's place in the library", () => {
  it('views that ask within one tick share one call; a reference left out of the answer is not installed', async () => {
    const { adapter } = mount(<Views show={() => {}} />, {
      replies: { library_status: { 'vice/neon-nights': { status: 'installed', version: '1.0.0', enabled: true }, 'leo/port-gellhorn-hd': { status: 'pinned', version: '2.0.0', enabled: false } } },
    });
    await screen.findByText('first: vice/neon-nights=installed');
    await screen.findByText('second: leo/port-gellhorn-hd=pinned nobody/nothing=notInstalled');
    const asked = adapter.calls.filter((c) => c.name === 'library_status');
    expect(asked).toHaveLength(1);
    expect([...(asked[0]!.args.refs as string[])].sort()).toEqual(['leo/port-gellhorn-hd', 'nobody/nothing', 'vice/neon-nights']);
  });

  it('an answer is kept for 15 seconds; a change of the library asks again', async () => {
    let setN: (n: number) => void = () => {};
    const { adapter, rt, count } = mount(<Views show={(s) => (setN = s)} />);
    await screen.findByText(/^second:/);
    expect(count('library_status')).toBe(1);
    vi.useFakeTimers({ toFake: ['Date'] });
    act(() => setN(0));
    vi.setSystemTime(Date.now() + LIBRARY_STATUS_KEEP_MS - 1_000);
    act(() => setN(2));
    await screen.findByText(/^second:/);
    await waitFor(() => expect(rt.queryClient.isFetching()).toBe(0));
    expect(count('library_status')).toBe(1);
    act(() => setN(0));
    vi.setSystemTime(Date.now() + 2_000);
    act(() => setN(2));
    await waitFor(() => expect(count('library_status')).toBe(2));
    adapter.emit('library://changed', { installId: 'gi_main', refs: [] });
    await waitFor(() => expect(count('library_status')).toBe(3));
  });
});
