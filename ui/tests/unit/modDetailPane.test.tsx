// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { ModDetailPane } from '../../src/library/ModDetailPane';
import { useCommand } from '../../src/app/RuntimeContext';
import gamesFixture from '../../src/ipc/mock/fixtures/games.json';
import { mount } from './mountPage';
import { queryKey } from '../../src/state/queryKeys';
import { createMockAdapter, type MockOptions } from '../../src/ipc/mock/mockAdapter';

afterEach(cleanup);

const unidentified = gamesFixture.map((g) => ({ ...g, build: { status: 'unknown', version: null } }));
const offline: MockOptions['auth'] = {
  state: 'offlineGrace',
  user: { id: 'u', email: 'p@example.com', roles: [], handle: 'p' },
  until: '2027-01-15T00:00:00Z',
};

/** The pane beside the library's list, as the mods page shows them. */
function ListBesidePane() {
  useCommand('mods_list', { query: { scope: 'mods' } });
  return <ModDetailPane modRef="vice/neon-nights" onClose={() => {}} />;
}

describe('the compatibility vote of an installed mod', () => {
  const cases: [string, string, MockOptions, boolean][] = [
    ['a catalogue mod, signed in, the build identified', 'vice/neon-nights', {}, true],
    ['a mod from a file', 'local/my-paint-job', {}, false],
    ['the active install without an identified build', 'vice/neon-nights', { replies: { games_list: unidentified } }, false],
    ['signed in but offline', 'vice/neon-nights', { auth: offline }, false],
  ];
  for (const [name, modRef, options, offered] of cases) {
    it(`${name}: ${offered ? 'offered' : 'not offered'}`, async () => {
      const { rt } = mount(<ModDetailPane modRef={modRef} onClose={() => {}} />, options);
      await screen.findByText('Version');
      // Every answer the pane asked for is in: the vote's question shows now or not at all.
      await waitFor(() => expect(rt.queryClient.isFetching()).toBe(0));
      expect(screen.queryByText('Does it work with your game build?') !== null).toBe(offered);
    });
  }

  it('a vote shows the tally the service answered, with the build it counts for', async () => {
    const { adapter } = mount(<ModDetailPane modRef="vice/neon-nights" onClose={() => {}} />);
    fireEvent.click(await screen.findByRole('button', { name: 'It works' }));
    await screen.findByText('On build 1.0.2, 12 players say it works, 1 say it is broken.');
    expect(adapter.calls.find((c) => c.name === 'mod_compat_report')?.args).toStrictEqual({ modRef: 'vice/neon-nights', works: true });
  });

  const votes: [string, MockOptions, number][] = [
    ['a vote taken', {}, 1],
    ['a vote refused', { failures: { mod_compat_report: { code: 'VALIDATION', message: 'Only mods installed from Quorvel can be rated for compatibility.' } } }, 0],
  ];
  for (const [name, options, again] of votes) {
    it(`${name}: the library's list and the mod's detail are read again ${again ? 'once' : 'not at all'}`, async () => {
      const { rt, count } = mount(<ListBesidePane />, options);
      await waitFor(() => expect(count('mods_list')).toBe(1));
      fireEvent.click(await screen.findByRole('button', { name: 'It works' }));
      await waitFor(() => expect(count('mod_compat_report')).toBe(1));
      await waitFor(() => expect(rt.queryClient.isFetching()).toBe(0));
      expect(count('mods_list')).toBe(1 + again);
      expect(count('mod_get')).toBe(1 + again);
    });
  }
});

describe("an installed mod's dependencies and notes", () => {
  const dep = (ref: string, relation: string, satisfied: boolean, installedVersion: string | null) => ({ ref, name: ref, range: '>=1.0.0', relation, satisfied, installedVersion });
  const rows: [string, ReturnType<typeof dep>, string | null][] = [
    ['a required mod installed but switched off', dep('ann/off-required', 'required', false, '1.2.0'), 'Installed but disabled'],
    ['an optional mod installed but switched off', dep('ann/off-optional', 'optional', false, '1.0.0'), 'Installed but disabled'],
    ['a required mod not installed', dep('ann/missing', 'required', false, null), 'Not met'],
    ['an enabled mod it conflicts with', dep('ann/rival', 'incompatible', false, '2.0.0'), 'Not met'],
    ['a required mod enabled', dep('ann/met', 'required', true, '1.0.0'), null],
  ];

  it('each entry is labelled by what stands in its way; the library\'s notes are shown', async () => {
    const base = (await createMockAdapter().invoke('mod_get', { modRef: 'vice/neon-nights' })) as Record<string, unknown>;
    const detail = { ...base, dependencies: rows.map((r) => r[1]), notes: 'Keep below the texture pack.' };
    mount(<ModDetailPane modRef="vice/neon-nights" onClose={() => {}} />, { replies: { mod_get: detail } });
    await screen.findByText('Keep below the texture pack.');
    for (const [name, d, label] of rows) {
      const item = (await screen.findByText(d.ref, { exact: false })).closest('li')!;
      expect([name, item.querySelector('.chip')?.textContent ?? null]).toEqual([name, label]);
    }
  });

  it('a mod without notes shows no notes', async () => {
    const base = (await createMockAdapter().invoke('mod_get', { modRef: 'vice/neon-nights' })) as Record<string, unknown>;
    mount(<ModDetailPane modRef="vice/neon-nights" onClose={() => {}} />, { replies: { mod_get: { ...base, notes: null } } });
    await screen.findByText('Version');
    expect(screen.queryByRole('heading', { name: 'Notes' })).toBeNull();
  });
});

describe('moving an installed mod in the load order from its detail', () => {
  it('keeps the whole order the move answered as the order the pages show', async () => {
    const { rt, adapter } = mount(<ModDetailPane modRef="vice/neon-nights" onClose={() => {}} />);
    await screen.findByText('Version');
    fireEvent.click(await screen.findByRole('button', { name: 'Later' }));
    await waitFor(() => expect(adapter.calls.some((c) => c.name === 'load_order_move')).toBe(true));
    await waitFor(() => {
      const order = rt.queryClient.getQueryData<{ entries: { ref: string; position: number }[] }>(queryKey('load_order_get'));
      expect(order?.entries.find((e) => e.ref === 'vice/neon-nights')?.position).toBe(2);
    });
  });
});
