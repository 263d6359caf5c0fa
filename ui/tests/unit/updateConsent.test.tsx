// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/react';
import { useCommand } from '../../src/app/RuntimeContext';
import updatesFixture from '../../src/ipc/mock/fixtures/updates.json';
import { ModMenu } from '../../src/library/ModMenu';
import { mount } from './mountPage';

afterEach(cleanup);

/** A mod's menu beside the update list as the updates page read it. */
function MenuWithList({ modRef }: { modRef: string }) {
  const list = useCommand('updates_check');
  const mod = useCommand('mod_get', { modRef });
  return list.data && mod.data ? <ModMenu mod={mod.data} /> : null;
}

describe('Update in a mod menu', () => {
  it('asks first when the update list says the update needs consent, though the installed version runs no code', async () => {
    // An asset pack whose new version adds a script: the installed version has no code.
    const updates = updatesFixture.map((u) => (u.ref === 'leo/port-gellhorn-hd' ? { ...u, codeConsent: true } : u));
    const { count } = mount(<MenuWithList modRef="leo/port-gellhorn-hd" />, { replies: { updates_check: updates } });
    fireEvent.click(await screen.findByRole('button', { name: /^More actions for / }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Update to 2.0.0' }));
    await screen.findByRole('dialog', { name: 'Allow updates that run code?' });
    expect(count('updates_apply')).toBe(0);
  });
});
