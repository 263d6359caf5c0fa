// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { Navigate, Route, Routes } from 'react-router';
import { useCommand } from '../../src/app/RuntimeContext';
import updatesFixture from '../../src/ipc/mock/fixtures/updates.json';
import { ModMenu } from '../../src/library/ModMenu';
import ModDetailPage from '../../src/pages/ModDetailPage';
import { mount } from './mountPage';

afterEach(cleanup);

const modPage = (ref: string) => (
  <Routes>
    <Route path="/" element={<Navigate to={`/mods/${ref}`} />} />
    <Route path="/mods/:owner/:slug" element={<ModDetailPage />} />
  </Routes>
);

describe('Update on a mod page', () => {
  it('asks first for an update that runs code, then sends it with consent and follows its job', async () => {
    const { adapter, count, rt } = mount(modPage('scripthaus/trainer-lite'));
    fireEvent.click(await screen.findByRole('button', { name: /^Update$/ }));
    const ask = await screen.findByRole('dialog', { name: 'Allow updates that run code?' });
    expect(count('updates_apply')).toBe(0);
    fireEvent.click(within(ask).getByRole('button', { name: 'Allow and update' }));
    await waitFor(() => expect(count('updates_apply')).toBe(1));
    expect(adapter.calls.find((c) => c.name === 'updates_apply')?.args).toEqual({ refs: ['scripthaus/trainer-lite'], codeConsent: true });
    await waitFor(() => expect(rt.jobs.getSnapshot().map((j) => [j.kind, j.started])).toEqual([['update', true]]));
  });

  it('asks for consent when the update was refused for want of it, and sends the same reference again with it', async () => {
    const refusal = { code: 'PERMISSION_DENIED', message: 'Permission denied: Port Gellhorn HD 2.0.0 runs code in your game. Review the update and confirm that you trust it.', details: null } as const;
    const { adapter, count } = mount(modPage('leo/port-gellhorn-hd'), { failures: { updates_apply: refusal } });
    fireEvent.click(await screen.findByRole('button', { name: /^Update$/ }));
    const ask = await screen.findByRole('dialog', { name: 'Allow updates that run code?' });
    expect(adapter.calls.find((c) => c.name === 'updates_apply')?.args).toEqual({ refs: ['leo/port-gellhorn-hd'], codeConsent: false });
    adapter.fail('updates_apply', undefined);
    fireEvent.click(within(ask).getByRole('button', { name: 'Allow and update' }));
    await waitFor(() => expect(count('updates_apply')).toBe(2));
    expect(adapter.calls.filter((c) => c.name === 'updates_apply')[1]?.args).toEqual({ refs: ['leo/port-gellhorn-hd'], codeConsent: true });
  });
});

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
