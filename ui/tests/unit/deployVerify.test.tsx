// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import DashboardPage from '../../src/pages/DashboardPage';
import { mount } from './mountPage';

afterEach(cleanup);

describe('Verify on the dashboard', () => {
  it('lists each difference with its kind: a changed or missing deployed file, or one the deploy did not place', async () => {
    const changed = [
      { path: 'game:/dinput8.dll', kind: 'modified' },
      { path: 'game:/dinput8.dll', kind: 'unexpected' },
      { path: 'mods:/city-lights/night.rpf', kind: 'missing' },
      { path: 'scripts:/stray.lua', kind: 'unexpected' },
    ];
    mount(<DashboardPage />, { replies: { deploy_verify: { ok: false, changed } } });
    fireEvent.click(await screen.findByRole('button', { name: 'Verify' }));
    const status = (await screen.findByText('4 files differ from what was deployed:')).closest('[role="status"]')!;
    const rows = [...status.querySelectorAll('li')].map((li) => [li.dataset.kind, li.textContent]);
    expect(rows).toEqual([
      ['modified', 'game:/dinput8.dll changed since the deploy'],
      ['unexpected', 'game:/dinput8.dll not placed by the deploy'],
      ['missing', 'mods:/city-lights/night.rpf missing'],
      ['unexpected', 'scripts:/stray.lua not placed by the deploy'],
    ]);
  });

  it('says no deployed file was changed when the answer is ok', async () => {
    mount(<DashboardPage />, { replies: { deploy_verify: { ok: true, changed: [] } } });
    fireEvent.click(await screen.findByRole('button', { name: 'Verify' }));
    await screen.findByText('No deployed file was changed.');
  });
});

describe('Verify while a deploy runs', () => {
  it('waits for the deploy to end, and what it then finds stays', async () => {
    const changed = [{ path: 'mods:/lamps/core.ini', kind: 'modified' }];
    mount(<DashboardPage />, { jobStepMs: 40, replies: { deploy_verify: { ok: false, changed } } });
    const deploy = (await screen.findByRole('button', { name: 'Deploy now' })) as HTMLButtonElement;
    await waitFor(() => expect(deploy.disabled).toBe(false));
    fireEvent.click(deploy);
    const verify = screen.getByRole('button', { name: 'Verify' }) as HTMLButtonElement;
    // A check taken now would be out of date the moment the deploy ends.
    await waitFor(() => expect(verify.disabled).toBe(true));
    await waitFor(() => expect(verify.disabled).toBe(false), { timeout: 5000 });
    fireEvent.click(verify);
    await screen.findByText('1 file differs from what was deployed:');
    await new Promise((ok) => setTimeout(ok, 200));
    expect(screen.getByText('1 file differs from what was deployed:')).toBeTruthy();
  });
});

describe('Deploy now on the dashboard', () => {
  it('says a refusal of deploy_run, a CONFLICT included: it is this version\'s end of support', async () => {
    const message = 'Quorvel VI 0.9.0 is no longer supported (the minimum is 1.0.0). Update the app to install, update or deploy mods. Restore vanilla still works.';
    const { count } = mount(<DashboardPage />, { failures: { deploy_run: { code: 'CONFLICT', message, details: null } } });
    const deploy = await screen.findByRole('button', { name: 'Deploy now' });
    await waitFor(() => expect((deploy as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(deploy);
    await waitFor(() => expect(count('deploy_run')).toBe(1));
    expect((await screen.findByRole('alert')).textContent).toContain(message);
  });
});
