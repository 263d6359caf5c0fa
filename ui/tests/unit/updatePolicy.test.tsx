// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { ModDetailPane } from '../../src/library/ModDetailPane';
import UpdatesPage from '../../src/pages/UpdatesPage';
import { mount } from './mountPage';

afterEach(cleanup);

// A policy change that went through is confirmed to the player, and the mods, the mod and the
// updates on offer are asked again.
const cases: { label: string; view: React.ReactNode; again: string; choose: () => Promise<string> }[] = [
  {
    label: 'a mod’s menu',
    view: <ModDetailPane modRef="vice/neon-nights" onClose={() => {}} />,
    again: 'mod_get',
    choose: async () => {
      fireEvent.click(await screen.findByRole('button', { name: 'More actions for Neon Nights Lighting' }));
      const item = screen.getAllByRole('menuitemradio').find((b) => b.getAttribute('aria-checked') !== 'true')!;
      fireEvent.click(item);
      return item.textContent!;
    },
  },
  {
    label: 'the updates page',
    view: <UpdatesPage />,
    again: 'updates_check',
    choose: async () => {
      const [first] = await screen.findAllByRole('combobox', { name: 'Policy' });
      const option = first!.querySelector('option:not(:checked)')!;
      fireEvent.change(first!, { target: { value: option.getAttribute('value') } });
      return option.textContent!;
    },
  },
];

describe('the update policy', () => {
  it.each(cases)('set from $label is confirmed and what it shows asked again', async ({ view, again, choose }) => {
    const { adapter } = mount(view);
    await waitFor(() => expect(adapter.calls.length).toBeGreaterThan(0));
    const label = await choose();
    await waitFor(() => expect(adapter.calls.some((c) => c.name === 'mod_set_update_policy')).toBe(true));
    const status = await screen.findByText(new RegExp(`^Update policy saved for .+: ${label}\\.$`));
    expect(status.closest('[role="status"]')).not.toBeNull();
    const after = () => adapter.calls.slice(adapter.calls.findIndex((c) => c.name === 'mod_set_update_policy') + 1).map((c) => c.name);
    await waitFor(() => expect(after()).toContain(again));
  });
});
