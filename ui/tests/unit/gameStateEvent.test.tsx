// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, waitFor } from '@testing-library/react';
import { createRuntime } from '../../src/app/runtime';
import { createMockAdapter } from '../../src/ipc/mock/mockAdapter';
import { subscribeEvents } from '../../src/state/events';
import { QueryObserver } from '@tanstack/react-query';
import { queryKey } from '../../src/state/queryKeys';

afterEach(cleanup);

describe('game://state', () => {
  it('wins over a list of games asked before it that answers after it', async () => {
    const adapter = createMockAdapter();
    const game = { id: 'gi_main', store: 'steam', root: '/g', build: { status: 'known', version: '1.0.2' }, deployMethod: 'auto', active: true, ready: true, running: true, gsdRevision: 1, stagingRoot: '/s' };
    // The native side's answer as it reads the game at the moment it is asked; the first one asked
    // is held until the test lets it go.
    let running = true;
    let release: () => void = () => {};
    let asked = 0;
    const invoke = adapter.invoke.bind(adapter);
    adapter.invoke = async (name, args) => {
      if (name !== 'games_list') return invoke(name, args);
      const answer = [{ ...game, running }];
      if (asked++ === 0) await new Promise<void>((ok) => (release = ok));
      return answer;
    };
    const rt = createRuntime(adapter);
    subscribeEvents(rt);
    rt.queryClient.setQueryData(queryKey('games_list'), [game]);
    // The dashboard watching the list, which asks it again (after Play, say).
    const observer = new QueryObserver(rt.queryClient, { queryKey: queryKey('games_list'), queryFn: () => adapter.invoke('games_list'), staleTime: Infinity });
    const unsubscribe = observer.subscribe(() => {});
    const stale = observer.refetch();
    await waitFor(() => expect(asked).toBe(1));
    // The game quits while that answer, read while it ran, is on its way.
    running = false;
    act(() => adapter.emit('game://state', { installId: 'gi_main', running: false, build: game.build }));
    release();
    await stale;
    const shown = () => (rt.queryClient.getQueryData(queryKey('games_list')) as (typeof game)[] | undefined)?.[0]?.running;
    await waitFor(() => expect(shown()).toBe(false));
    await new Promise((ok) => setTimeout(ok, 50));
    expect(shown()).toBe(false);
    unsubscribe();
  });
});
