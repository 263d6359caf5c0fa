// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, screen } from '@testing-library/react';
import { LaunchSection } from '../../src/setup/LaunchSection';
import { mount } from './mountPage';

afterEach(cleanup);

describe('the launch methods an install can use', () => {
  it.each([
    { code: 'NOT_FOUND', message: 'Game install `gi_main` was not found.' },
    { code: 'INTERNAL', message: "The app couldn't open its library: database disk image is malformed" },
  ] as const)('a list that could not be read ($code) is said with its message beside the choice of method', async ({ code, message }) => {
    const { adapter } = mount(<LaunchSection />, { failures: { launch_methods_list: { code, message, details: null } } });
    const notice = await screen.findByRole('alert');
    expect(notice.textContent).toContain(message);
    expect(adapter.calls.find((c) => c.name === 'launch_methods_list')?.args).toEqual({ installId: 'gi_main' });
    // The set-up itself was read: the choice stays, with only the default start to offer.
    const select = screen.getByRole('combobox', { name: 'Launch method' });
    expect([...select.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['Default start']);
  });
});
