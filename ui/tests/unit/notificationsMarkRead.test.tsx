// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { NotificationsPanel } from '../../src/setup/NotificationsPanel';
import { queryKey } from '../../src/state/queryKeys';
import { mount } from './mountPage';
import { holdCalls, type HeldCall } from './holdAnswer';

afterEach(cleanup);

const bell = () => screen.getByRole('button', { name: /^Notifications/ });
const unread = () => bell().dataset.unread;

describe('marking notifications read', () => {
  it.each([
    { asked: 'before the mark', beforeMark: true },
    { asked: 'while the mark is on its way', beforeMark: false },
  ])('keeps them read when a read of the page asked $asked answers after it', async ({ beforeMark }) => {
    // A read of the page answers the notifications as they are when it is asked; after
    // `read.hold()`, its answer waits until the test lets it go. The mark waits likewise, before it
    // reaches the backend, after `mark.hold('call')`.
    let read!: HeldCall;
    let mark!: HeldCall;
    const { rt } = mount((mock) => {
      mark = holdCalls(mock, 'notifications_mark_read');
      read = holdCalls(mock, 'notifications_list');
      return <NotificationsPanel />;
    });
    await waitFor(() => expect(unread()).toBe('2'));
    fireEvent.click(bell());
    // The window gets the focus once the page is no longer fresh: the page is read again.
    const focus = () => {
      read.hold();
      act(() => void rt.queryClient.invalidateQueries({ queryKey: queryKey('notifications_list'), refetchType: 'none' }));
      act(() => void window.dispatchEvent(new Event('focus')));
    };

    if (beforeMark) {
      focus();
      await waitFor(() => expect(read.held()).toBe(1));
      fireEvent.click(screen.getByRole('button', { name: 'Mark all as read' }));
      await waitFor(() => expect(unread()).toBe('0'));
      act(() => read.release());
    } else {
      mark.hold('call');
      fireEvent.click(screen.getByRole('button', { name: 'Mark all as read' }));
      await waitFor(() => expect(unread()).toBe('0'));
      focus();
      await waitFor(() => expect(read.held()).toBe(1));
      act(() => read.release());
      act(() => mark.release());
    }

    await new Promise((ok) => setTimeout(ok, 50));
    expect(unread()).toBe('0');
    expect(screen.queryAllByRole('button', { name: 'Mark read' })).toHaveLength(0);
  });
});
