// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, waitFor, within } from '@testing-library/react';
import type { GameInstall } from '../../src/ipc/schemas';
import { DETECTED } from '../../src/ipc/mock/setupMock';
import { GamesSection } from '../../src/setup/GamesSection';
import { queryKey } from '../../src/state/queryKeys';
import { mountHolding } from './holdAnswer';

afterEach(cleanup);

const USER = { id: 'usr_1', email: 'mara@example.com', handle: 'mara', displayName: 'Mara Vega', avatarUrl: null, roles: ['creator'] };
const card = (active: boolean) => [...document.querySelectorAll<HTMLElement>('[data-install]')].find((c) => c.classList.contains('card--active') === active)!;

describe('making another install active', () => {
  it('keeps it active when a read of the installs asked before the change answers after it', async () => {
    // Each read answers the installs as they are when asked; the first one asked after
    // `read.hold()` waits until the test lets it go.
    const { adapter, rt, count, read } = mountHolding('games_list', <GamesSection />);
    await act(async () => {
      await adapter.invoke('games_add', { path: DETECTED[1].root });
      await rt.queryClient.invalidateQueries({ queryKey: queryKey('games_list') });
    });
    await waitFor(() => expect(document.querySelectorAll('[data-install]')).toHaveLength(2));
    const chosen = card(false).dataset.install!;
    const active = () => (rt.queryClient.getQueryData(queryKey('games_list')) as GameInstall[] | undefined)?.find((g) => g.active)?.id;
    expect(active()).not.toBe(chosen);

    // The sign-in state is told again: every answer is read again, and that of the installs, read
    // before the change, is still on its way when the change answers.
    read.hold();
    act(() => adapter.emit('auth://state', { state: 'signedIn', user: USER }));
    await waitFor(() => expect(read.held()).toBe(1));
    fireEvent.click(within(card(false)).getByRole('button', { name: 'Make active' }));
    await waitFor(() => expect(count('games_set_active')).toBe(1));
    await waitFor(() => expect(active()).toBe(chosen));
    act(() => read.release());

    await new Promise((ok) => setTimeout(ok, 50));
    expect(active()).toBe(chosen);
  });
});
