// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { ModDetailPane } from '../../src/library/ModDetailPane';
import UpdatesPage from '../../src/pages/UpdatesPage';
import type { MockOptions } from '../../src/ipc/mock/mockAdapter';
import { mount } from './mountPage';

afterEach(cleanup);

const REFUSED: MockOptions = { failures: { mod_set_update_policy: { code: 'NOT_FOUND', message: 'Mod `vice/neon-nights` was not found.' } } };

// The two places where a mod's update policy is set: its menu, and its row among the updates.
const places: { label: string; view: ReactNode; choose: () => Promise<void> }[] = [
  {
    label: 'the mod’s menu',
    view: <ModDetailPane modRef="vice/neon-nights" onClose={() => {}} />,
    choose: async () => {
      fireEvent.click(await screen.findByRole('button', { name: 'More actions for Neon Nights Lighting' }));
      fireEvent.click(screen.getByRole('menuitemradio', { name: 'Never update' }));
    },
  },
  {
    label: 'the updates page',
    view: <UpdatesPage />,
    choose: async () => {
      const [first] = await screen.findAllByRole('combobox', { name: 'Policy' });
      fireEvent.change(first!, { target: { value: 'never' } });
    },
  },
];

describe('setting a mod’s update policy', () => {
  it.each(places)('is confirmed once the policy is set: $label', async ({ view, choose }) => {
    const { adapter } = mount(view);
    await choose();
    expect((await screen.findByText('Update policy set: Never update')).getAttribute('role')).toBe('status');
    expect(adapter.calls.filter((c) => c.name === 'mod_set_update_policy').map((c) => c.args)).toEqual([
      expect.objectContaining({ policy: 'never' }),
    ]);
  });

  it.each(places)('is not confirmed when the policy was refused: $label', async ({ view, choose }) => {
    const { adapter } = mount(view, REFUSED);
    await choose();
    await waitFor(() => expect(adapter.calls.some((c) => c.name === 'mod_set_update_policy')).toBe(true));
    expect(await screen.findByText(/was not found/)).toBeTruthy();
    expect(screen.queryByText(/^Update policy set/)).toBeNull();
  });
});
