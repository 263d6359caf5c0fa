// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { MatureConfirm } from '../../src/components/catalog/MatureConfirm';
import type { Settings } from '../../src/ipc/schemas';
import { SettingSwitch, useSettingsEditor } from '../../src/setup/SettingsControls';
import { queryKey } from '../../src/state/queryKeys';
import { mountHolding } from './holdAnswer';

afterEach(cleanup);

function Switches() {
  const editor = useSettingsEditor();
  if (!editor.settings.data) return null;
  return (
    <>
      <SettingSwitch editor={editor} name="closeToTray" />
      <MatureConfirm onClose={() => {}} />
    </>
  );
}

const USER = { id: 'usr_1', email: 'mara@example.com', handle: 'mara', displayName: 'Mara Vega', avatarUrl: null, roles: ['creator'] };

describe('changing a setting', () => {
  it.each<{ how: string; key: keyof Settings; change: () => void }>([
    { how: 'a switch', key: 'closeToTray', change: () => fireEvent.click(screen.getByRole('switch', { name: 'Keep running in the tray when the window closes' })) },
    { how: 'the 18+ confirmation', key: 'showNsfw', change: () => fireEvent.click(screen.getByRole('button', { name: 'I am 18 or older, show it' })) },
  ])('keeps a change made by $how when a read of the settings asked before it answers after it', async ({ key, change }) => {
    // Each read answers the settings as they are when asked; the first one asked after
    // `read.hold()` waits until the test lets it go.
    const { adapter, rt, read } = mountHolding('settings_get', <Switches />);
    await screen.findByRole('switch', { name: 'Keep running in the tray when the window closes' });
    const stored = () => (rt.queryClient.getQueryData(queryKey('settings_get')) as Settings | undefined)?.[key];
    expect(stored()).toBe(false);

    // The sign-in state is told again (the account's 18+ choice was just stored): the settings are
    // read again, and that answer, read before the change, is still on its way when it answers.
    read.hold();
    act(() => adapter.emit('auth://state', { state: 'signedIn', user: USER }));
    await waitFor(() => expect(read.held()).toBe(1));
    change();
    await waitFor(() => expect(adapter.calls.some((c) => c.name === 'settings_set')).toBe(true));
    await waitFor(() => expect(stored()).toBe(true));
    act(() => read.release());

    await new Promise((ok) => setTimeout(ok, 50));
    expect(stored()).toBe(true);
  });
});
