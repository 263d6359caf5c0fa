// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { TopBar } from '../../src/frame/TopBar';
import { mount } from './mountPage';

afterEach(cleanup);

describe('the account menu of the top bar', () => {
  it('switches account by signing out, then starting a sign-in', async () => {
    const { adapter } = mount(<TopBar />);
    fireEvent.click(await screen.findByRole('button', { name: /, Account$/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Switch account' }));
    await waitFor(() => expect(adapter.calls.some((c) => c.name === 'auth_sign_in')).toBe(true));
    const auth = adapter.calls.map((c) => c.name).filter((n) => n === 'auth_sign_out' || n === 'auth_sign_in');
    expect(auth).toEqual(['auth_sign_out', 'auth_sign_in']);
    expect(adapter.calls.find((c) => c.name === 'auth_sign_in')!.args ?? {}).toEqual({});
  });

  it('says why a sign-in that waits for the browser could not be cancelled', async () => {
    const { adapter } = mount(<TopBar />, {
      auth: { state: 'signingIn', method: 'loopback' },
      failures: { auth_cancel_sign_in: { code: 'INTERNAL', message: 'The sign-in could not be stopped.', details: null } },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(adapter.calls.some((c) => c.name === 'auth_cancel_sign_in')).toBe(true));
    expect((await screen.findByRole('alert')).textContent).toContain('The sign-in could not be stopped.');
  });
});
