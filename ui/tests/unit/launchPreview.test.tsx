// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import DashboardPage from '../../src/pages/DashboardPage';
import { LaunchSection } from '../../src/setup/LaunchSection';
import { mount } from './mountPage';

afterEach(cleanup);

describe('the deploy preview and the launch set-up', () => {
  it('is asked again after each change of the launch set-up: a method chosen, then one of its options', async () => {
    const { adapter, count } = mount(
      <>
        <DashboardPage />
        <LaunchSection />
      </>,
    );
    await waitFor(() => expect(count('deploy_preview')).toBe(1));
    const select = (await screen.findByRole('combobox', { name: 'Launch method' })) as HTMLSelectElement;
    await waitFor(() => expect(select.options.length).toBeGreaterThan(1));
    fireEvent.change(select, { target: { value: select.options[1]!.value } });
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Use this launcher' }));
    await waitFor(() => expect(count('launch_setup_set')).toBe(1));
    await waitFor(() => expect(count('deploy_preview')).toBe(2));
    fireEvent.click(await screen.findByRole('checkbox', { name: 'Open the script console' }));
    await waitFor(() => expect(count('launch_setup_set')).toBe(2));
    await waitFor(() => expect(count('deploy_preview')).toBe(3));
    // The set-up's answers were not refusals: each change went through.
    expect(adapter.calls.filter((c) => c.name === 'launch_setup_set').map((c) => Object.keys(c.args.change as object))).toStrictEqual([
      ['method', 'confirmed'],
      ['options'],
    ]);
  });
});
