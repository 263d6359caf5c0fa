// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, screen, waitFor } from '@testing-library/react';
import { ModGrid } from '../../src/components/catalog/ModCard';
import { mount } from './mountPage';

afterEach(cleanup);

const card = (ref: string, name: string) => ({ ref, name });
const CARDS = [
  card('vice/neon-nights', 'Neon Nights Lighting'),
  card('leo/port-gellhorn-hd', 'Port Gellhorn HD'),
  card('keys/realistic-handling', 'Realistic Handling'),
  card('nobody/nothing', 'Nothing Yet'),
];
const STATUS = {
  'vice/neon-nights': { status: 'installed', version: '1.0.0', enabled: true },
  'leo/port-gellhorn-hd': { status: 'pinned', version: '2.0.0', enabled: false },
  'keys/realistic-handling': { status: 'updateAvailable', version: '1.1.0', latest: '1.2.0', enabled: true },
};

/** What each card says of the library, by mod name. */
const said = () =>
  Object.fromEntries(
    [...document.querySelectorAll('.mod-card')].map((c) => [c.querySelector('.mod-card__name')?.textContent, c.querySelector('.mod-card__library')?.textContent ?? null]),
  );

describe('a catalogue card and the library', () => {
  it('says whether the mod is installed, pinned or has an update; a mod not installed says nothing; one call for every card', async () => {
    const { adapter } = mount(<ModGrid mods={CARDS} label="Mods" />, { replies: { library_status: STATUS } });
    await screen.findByText('Installed: 1.0.0');
    await waitFor(() =>
      expect(said()).toStrictEqual({
        'Neon Nights Lighting': 'Installed: 1.0.0',
        'Port Gellhorn HD': 'Installed and pinned: 2.0.0',
        'Realistic Handling': 'Installed: 1.1.0, update 1.2.0 available',
        'Nothing Yet': null,
      }),
    );
    const asked = adapter.calls.filter((c) => c.name === 'library_status');
    expect(asked).toHaveLength(1);
    expect([...(asked[0]!.args.refs as string[])].sort()).toStrictEqual(CARDS.map((c) => c.ref).sort());
  });

  it('says nothing of the library when it cannot be asked', async () => {
    const { count } = mount(<ModGrid mods={CARDS} label="Mods" />, {
      failures: { library_status: { code: 'NOT_SIGNED_IN', message: 'Sign in to Quorvel to do this.' } },
    });
    await waitFor(() => expect(count('library_status')).toBe(1));
    await waitFor(() => expect(Object.values(said())).toStrictEqual([null, null, null, null]));
    expect(screen.queryByText(/Sign in/)).toBeNull();
  });
});
