// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import ModsPage from '../../src/pages/ModsPage';
import ProfilesPage from '../../src/pages/ProfilesPage';
import { mount } from './mountPage';

afterEach(cleanup);

// What each file chooser of the library pages offers: the install takes 7z and RAR files too, so
// that the player who picks one is told how to repack it instead of never seeing it offered.
const cases: { label: string; view: ReactNode; button: string; command: string; args: Record<string, unknown> }[] = [
  { label: 'installing a mod from a file', view: <ModsPage />, button: 'Install from file', command: 'pick_file', args: { extensions: ['qorv', 'zip', '7z', 'rar'] } },
  { label: 'importing a profile file', view: <ProfilesPage />, button: 'Import a file', command: 'pick_file', args: { extensions: ['qvprofile'] } },
];

describe('file choosers', () => {
  it.each(cases)('$label asks the picker for exactly its file kinds', async ({ view, button, command, args }) => {
    const { adapter } = mount(view);
    const [control] = await screen.findAllByRole('button', { name: button });
    await waitFor(() => expect((control as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(control!);
    await waitFor(() => expect(adapter.calls.filter((c) => c.name === command)).toHaveLength(1));
    expect(adapter.calls.find((c) => c.name === command)!.args).toEqual(args);
  });
});
