// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useCommand } from '../../src/app/RuntimeContext';
import { DETECTED } from '../../src/ipc/mock/setupMock';
import { GamesSection } from '../../src/setup/GamesSection';
import { mount } from './mountPage';

afterEach(cleanup);

/** Views of the library that another page keeps in the cache while the settings show. */
function LibraryViews() {
  const mods = useCommand('mods_list', { query: { scope: 'mods' } });
  const profiles = useCommand('profiles_list');
  const order = useCommand('load_order_get');
  return <p data-testid="views">{mods.data && profiles.data && order.data ? 'ready' : 'waiting'}</p>;
}

/** The settings' installs with a second install added beside the fixture's active one. */
async function twoInstalls() {
  const page = mount(
    <>
      <GamesSection />
      <LibraryViews />
    </>,
  );
  await act(async () => {
    await page.adapter.invoke('games_add', { path: DETECTED[1].root });
    await page.rt.queryClient.invalidateQueries({ queryKey: ['games_list'] });
  });
  await waitFor(() => expect(document.querySelectorAll('[data-install]')).toHaveLength(2));
  await waitFor(() => expect(screen.getByTestId('views').textContent).toBe('ready'));
  return page;
}

const card = (active: boolean) => [...document.querySelectorAll<HTMLElement>('[data-install]')].find((c) => c.classList.contains('card--active') === active)!;

describe('choosing and removing game installs', () => {
  it.each([
    {
      label: 'making another install active',
      act: () => fireEvent.click(within(card(false)).getByRole('button', { name: 'Make active' })),
      command: 'games_set_active',
    },
    {
      label: 'removing the active install (another one becomes active)',
      act: async () => {
        fireEvent.click(within(card(true)).getByRole('button', { name: 'Remove' }));
        fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Remove' }));
      },
      command: 'games_remove',
    },
  ])('asks the library views again after $label: no event follows', async ({ act: press, command }) => {
    const { count } = await twoInstalls();
    const before = { mods: count('mods_list'), profiles: count('profiles_list'), order: count('load_order_get') };
    await press();
    await waitFor(() => expect(count(command)).toBe(1));
    await waitFor(() => {
      expect(count('mods_list')).toBeGreaterThan(before.mods);
      expect(count('profiles_list')).toBeGreaterThan(before.profiles);
      expect(count('load_order_get')).toBeGreaterThan(before.order);
    });
  });
});
