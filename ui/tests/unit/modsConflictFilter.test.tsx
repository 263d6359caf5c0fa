// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import ModsPage from '../../src/pages/ModsPage';
import { mount } from './mountPage';

afterEach(cleanup);

const rows = () => [...document.querySelectorAll<HTMLElement>('.mod-row')].map((r) => r.dataset.ref);

describe('the mods list filtered by the file conflicts', () => {
  it('lists only the mods a conflict names, winners and losers, until the filter is taken off', async () => {
    mount(<ModsPage />);
    const only = await screen.findByRole('checkbox', { name: 'Only mods in a file conflict' });
    await waitFor(() => expect(rows().length).toBeGreaterThan(0));
    const all = rows();
    fireEvent.click(only);
    // The mock's conflicts: shady/old-texture-pack over leo/port-gellhorn-hd, keys/realistic-handling
    // over grid/traffic-density.
    const named = ['shady/old-texture-pack', 'leo/port-gellhorn-hd', 'keys/realistic-handling', 'grid/traffic-density'];
    await waitFor(() => expect(rows().length).toBeLessThan(all.length));
    expect(rows().length).toBeGreaterThan(0);
    for (const ref of rows()) expect(named).toContain(ref);
    expect(rows()).toEqual(all.filter((ref) => named.includes(ref!)));
    for (const row of document.querySelectorAll('.mod-row')) expect(row.querySelector('[data-mark="conflict"]')).not.toBeNull();
    fireEvent.click(only);
    await waitFor(() => expect(rows()).toEqual(all));
  });

  it('is not offered while no conflict names a mod', async () => {
    mount(<ModsPage />, { replies: { conflicts_get: [] } });
    await waitFor(() => expect(rows().length).toBeGreaterThan(0));
    expect(screen.queryByRole('checkbox', { name: 'Only mods in a file conflict' })).toBeNull();
  });
});
