// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { NotificationsPanel } from '../../src/setup/NotificationsPanel';
import { queryKey } from '../../src/state/queryKeys';
import { mount } from './mountPage';

afterEach(cleanup);

const bell = () => screen.getByRole('button', { name: /^Notifications/ });
const unread = () => bell().dataset.unread;

describe('marking notifications read', () => {
  it.each([
    { asked: 'before the mark', beforeMark: true },
    { asked: 'while the mark is on its way', beforeMark: false },
  ])('keeps them read when a read of the page asked $asked answers after it', async ({ beforeMark }) => {
    // A read of the page answers the notifications as they are when it is asked; while `holding`,
    // its answer waits until the test lets it go. The mark waits likewise while `holdingMark`.
    let holding = false;
    let holdingMark = false;
    let release: () => void = () => {};
    let releaseMark: () => void = () => {};
    let held = 0;
    const { rt } = mount((mock) => {
      const invoke = mock.invoke.bind(mock);
      mock.invoke = async (name, args) => {
        if (name === 'notifications_mark_read' && holdingMark) {
          await new Promise<void>((ok) => (releaseMark = ok));
          return invoke(name, args);
        }
        if (name !== 'notifications_list' || !holding) return invoke(name, args);
        holding = false;
        const answer = await invoke(name, args);
        held++;
        await new Promise<void>((ok) => (release = ok));
        return answer;
      };
      return <NotificationsPanel />;
    });
    await waitFor(() => expect(unread()).toBe('2'));
    fireEvent.click(bell());
    // The window gets the focus once the page is no longer fresh: the page is read again.
    const focus = () => {
      holding = true;
      act(() => void rt.queryClient.invalidateQueries({ queryKey: queryKey('notifications_list'), refetchType: 'none' }));
      act(() => void window.dispatchEvent(new Event('focus')));
    };

    if (beforeMark) {
      focus();
      await waitFor(() => expect(held).toBe(1));
      fireEvent.click(screen.getByRole('button', { name: 'Mark all as read' }));
      await waitFor(() => expect(unread()).toBe('0'));
      act(() => release());
    } else {
      holdingMark = true;
      fireEvent.click(screen.getByRole('button', { name: 'Mark all as read' }));
      await waitFor(() => expect(unread()).toBe('0'));
      focus();
      await waitFor(() => expect(held).toBe(1));
      act(() => release());
      act(() => releaseMark());
    }

    await new Promise((ok) => setTimeout(ok, 50));
    expect(unread()).toBe('0');
    expect(screen.queryAllByRole('button', { name: 'Mark read' })).toHaveLength(0);
  });
});
