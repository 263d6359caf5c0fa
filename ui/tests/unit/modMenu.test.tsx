// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { ModDetailPane } from '../../src/library/ModDetailPane';
import { ModMenu } from '../../src/library/ModMenu';
import type { LibraryMod } from '../../src/ipc/schemas';
import modsFixture from '../../src/ipc/mock/fixtures/mods.json';
import { mount } from './mountPage';

afterEach(cleanup);

async function openMenu(name: string) {
  fireEvent.click(await screen.findByRole('button', { name: `More actions for ${name}` }));
  return screen.getByRole('menu');
}

describe('reporting an installed mod from its menu', () => {
  const cases: [string, string, string, boolean][] = [
    ['a mod from the catalogue', 'vice/neon-nights', 'Neon Nights Lighting', true],
    ['a mod from a file', 'local/my-paint-job', 'My Paint Job', false],
  ];
  it.each(cases)('%s: the menu %#', async (_, modRef, name, offered) => {
    mount(<ModDetailPane modRef={modRef} onClose={() => {}} />);
    const menu = await openMenu(name);
    expect(within(menu).queryByRole('menuitem', { name: 'Report…' }) !== null).toBe(offered);
  });

  it('sends the report about the project the mod came from, with the reason picked', async () => {
    const { adapter } = mount(<ModDetailPane modRef="vice/neon-nights" onClose={() => {}} />);
    const menu = await openMenu('Neon Nights Lighting');
    fireEvent.click(within(menu).getByRole('menuitem', { name: 'Report…' }));
    const dialog = await screen.findByRole('dialog', { name: 'Report' });
    fireEvent.click(within(dialog).getByRole('radio', { name: 'Broken' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Send report' }));
    await screen.findByText('Thank you. The moderators will look at your report.');
    // Closed, the dialog gives the focus back to the menu's button.
    fireEvent.click(within(screen.getByRole('dialog', { name: 'Report' })).getByRole('button', { name: 'Close' }));
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'More actions for Neon Nights Lighting' }));
    expect(adapter.calls.filter((c) => c.name === 'social_report').map((c) => c.args)).toStrictEqual([
      { subjectKind: 'project', subjectId: 'vice/neon-nights', reason: 'broken', details: null },
    ]);
  });
});

describe('rolling an installed mod back from its menu', () => {
  // Only a missing version (null, or the key left out) withholds the action; any text the record
  // names is offered, an empty one too.
  const cases: [string, string | null | undefined, boolean][] = [
    ['a kept earlier version', '1.2.0', true],
    ['an empty version text', '', true],
    ['no earlier version', null, false],
    ['the key left out', undefined, false],
  ];
  it.each(cases)('%s', async (_, rollbackTo, offered) => {
    const mod = { ...(modsFixture[3] as LibraryMod), rollbackTo };
    const { adapter } = mount(<ModMenu mod={mod} />);
    const menu = await openMenu(mod.name);
    const item = within(menu).queryByRole('menuitem', { name: /^Roll back to/ });
    expect(item !== null).toBe(offered);
    if (!item) return;
    expect(item.textContent).toBe(`Roll back to ${rollbackTo}`);
    fireEvent.click(item);
    await vi.waitFor(() => expect(adapter.calls.filter((c) => c.name === 'mod_rollback').map((c) => c.args)).toStrictEqual([
      { modRef: mod.ref },
    ]));
  });
});
