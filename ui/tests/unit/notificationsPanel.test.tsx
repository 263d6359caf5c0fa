// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { NotificationsPanel, NOTIFICATIONS_EVERY_MS, NOTIFICATIONS_FRESH_MS } from '../../src/setup/NotificationsPanel';
import { queryKey } from '../../src/state/queryKeys';
import { mount } from './mountPage';

afterEach(cleanup);

const USER = { id: 'u', email: 'mara@example.test', handle: 'mara', displayName: 'Mara Vega', avatarUrl: null, roles: [] };
const bell = () => screen.getByRole('button', { name: /^Notifications/ });
const unread = () => bell().dataset.unread;

describe('the notifications of the top bar', () => {
  it('reads only the first page, with no cursor, only while signed in', async () => {
    const signedIn = mount(<NotificationsPanel />);
    await waitFor(() => expect(unread()).toBe('2'));
    expect(signedIn.adapter.calls.filter((c) => c.name === 'notifications_list').map((c) => c.args)).toEqual([{ cursor: null }]);
    cleanup();
    const grace = mount(<NotificationsPanel />, { auth: { state: 'offlineGrace', user: USER, until: '2030-01-01T00:00:00Z' } });
    await waitFor(() => expect(grace.count('auth_state')).toBe(1));
    await new Promise((r) => setTimeout(r, 50));
    expect(grace.count('notifications_list')).toBe(0);
  });

  it('counts the page fresh for a minute and reads it again every four minutes, also in the background', async () => {
    const { rt } = mount(<NotificationsPanel />);
    await waitFor(() => expect(unread()).toBe('2'));
    const query = rt.queryClient.getQueryCache().find({ queryKey: queryKey('notifications_list', { cursor: null }) })!;
    const options = query.observers[0]!.options;
    expect([options.staleTime, options.refetchInterval, options.refetchIntervalInBackground]).toEqual([NOTIFICATIONS_FRESH_MS, NOTIFICATIONS_EVERY_MS, true]);
    expect([NOTIFICATIONS_FRESH_MS, NOTIFICATIONS_EVERY_MS]).toEqual([60_000, 240_000]);
  });

  it('reads the page again when the window gets the focus once it is no longer fresh', async () => {
    const { rt, count } = mount(<NotificationsPanel />);
    await waitFor(() => expect(unread()).toBe('2'));
    act(() => void window.dispatchEvent(new Event('focus')));
    await new Promise((r) => setTimeout(r, 50));
    expect(count('notifications_list')).toBe(1);
    act(() => void rt.queryClient.invalidateQueries({ queryKey: queryKey('notifications_list'), refetchType: 'none' }));
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(count('notifications_list')).toBe(2));
  });

  it('marks all read at once and, when the service refuses, shows the page as it was without asking again', async () => {
    let refuse = () => {};
    const { count } = mount(
      (adapter) => {
        const invoke = adapter.invoke.bind(adapter);
        adapter.invoke = async (name, args) => {
          if (name !== 'notifications_mark_read') return invoke(name, args);
          await new Promise<void>((r) => (refuse = r));
          throw Object.assign(new Error('You appear to be offline: down'), { code: 'OFFLINE', details: null });
        };
        return <NotificationsPanel />;
      },
    );
    await waitFor(() => expect(unread()).toBe('2'));
    fireEvent.click(bell());
    fireEvent.click(screen.getByRole('button', { name: 'Mark all as read' }));
    await waitFor(() => expect(unread()).toBe('0'));
    act(() => refuse());
    await waitFor(() => expect(unread()).toBe('2'));
    expect(screen.getAllByRole('button', { name: 'Mark read' })).toHaveLength(2);
    expect(count('notifications_list')).toBe(1);
  });
});
