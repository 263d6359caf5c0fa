// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/react';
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
