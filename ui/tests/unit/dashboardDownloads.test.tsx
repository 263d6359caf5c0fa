// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, screen, waitFor, within } from '@testing-library/react';
import DashboardPage from '../../src/pages/DashboardPage';
import downloads from '../../src/ipc/mock/fixtures/downloads.json';
import { mount } from './mountPage';

afterEach(cleanup);

const listed = () =>
  within(screen.getByRole('list', { name: 'Active downloads' }))
    .getAllByRole('listitem')
    .map((li) => li.textContent);

describe('the dashboard downloads', () => {
  it('lists the downloads that are not done, failed or cancelled, with their state, and follows "downloads://changed"', async () => {
    const { adapter } = mount(<DashboardPage />);
    // The queue holds one download in each of the eight states, Pack 0 queued to Pack 7 cancelled.
    await waitFor(() => expect(screen.queryByRole('list', { name: 'Active downloads' })).not.toBeNull());
    const rows = listed();
    expect(rows).toHaveLength(5);
    ['Queued', 'Downloading', 'Paused', 'Verifying', 'Installing'].forEach((state, i) => {
      expect(rows[i]).toContain(`Pack ${i}`);
      expect(rows[i]).toContain(`1.0.${i}`);
      expect(rows[i]).toContain(state);
    });
    for (const gone of ['Pack 5', 'Pack 6', 'Pack 7']) expect(rows.join('|')).not.toContain(gone);

    // The event's items replace the list: the download that ended leaves it.
    const next = downloads.map((d) => (d.name === 'Pack 1' ? { ...d, state: 'done', receivedBytes: d.sizeBytes, speedBps: null } : d));
    act(() => adapter.emit('downloads://changed', { items: next }));
    await waitFor(() => expect(listed()).toHaveLength(4));
    expect(listed().join('|')).not.toContain('Pack 1');
  });
});
