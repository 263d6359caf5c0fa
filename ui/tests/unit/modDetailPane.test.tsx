// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { ModDetailPane } from '../../src/library/ModDetailPane';
import gamesFixture from '../../src/ipc/mock/fixtures/games.json';
import { mount } from './mountPage';
import { queryKey } from '../../src/state/queryKeys';
import type { MockOptions } from '../../src/ipc/mock/mockAdapter';

afterEach(cleanup);

const unidentified = gamesFixture.map((g) => ({ ...g, build: { status: 'unknown', version: null } }));
const offline: MockOptions['auth'] = {
  state: 'offlineGrace',
  user: { id: 'u', email: 'p@example.com', roles: [], handle: 'p' },
  until: '2027-01-15T00:00:00Z',
};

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

  it('a vote shows the tally the service answered', async () => {
    const { adapter } = mount(<ModDetailPane modRef="vice/neon-nights" onClose={() => {}} />);
    fireEvent.click(await screen.findByRole('button', { name: 'It works' }));
    await screen.findByText('12 players say it works, 1 say it is broken.');
    expect(adapter.calls.find((c) => c.name === 'mod_compat_report')?.args).toStrictEqual({ modRef: 'vice/neon-nights', works: true });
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
