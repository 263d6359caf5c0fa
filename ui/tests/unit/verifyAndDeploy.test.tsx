// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { ErrorNotice } from '../../src/components/ErrorNotice';
import { mount } from './mountPage';

afterEach(cleanup);

const drift = { code: 'DEPLOY_DRIFT', message: '3 deployed file(s) were changed outside Quorvel.', details: { count: 3 } };

describe('"Verify and deploy" of a drift', () => {
  it.each([
    { label: 'the deploy', command: 'deploy_run', error: { code: 'GAME_RUNNING', message: 'GTA VI is running. Close the game first, then try again.', details: null } },
    {
      label: 'the deploy',
      command: 'deploy_run',
      error: { code: 'CONFLICT', message: 'Quorvel VI 0.9.0 is no longer supported (the minimum is 1.0.0). Update the app to install, update or deploy mods. Restore vanilla still works.', details: null },
    },
    { label: 'the check', command: 'deploy_verify', error: { code: 'NOT_SIGNED_IN', message: 'Sign in to Quorvel to do this.', details: null } },
  ] as const)('says why $label was refused ($error.code) instead of doing nothing', async ({ command, error }) => {
    mount(<ErrorNotice error={drift} />, { failures: { [command]: error } });
    fireEvent.click(screen.getByRole('button', { name: 'Verify and deploy' }));
    expect((await screen.findByRole('status')).textContent).toBe(error.message);
  });

  it('follows the deploy it started in the jobs, under its title', async () => {
    const { rt, count } = mount(<ErrorNotice error={drift} />);
    fireEvent.click(screen.getByRole('button', { name: 'Verify and deploy' }));
    await waitFor(() => expect(count('deploy_run')).toBe(1));
    expect(count('deploy_verify')).toBe(1);
    await waitFor(() => expect(rt.jobs.getSnapshot().map((j) => [j.kind, j.title, j.started])).toEqual([['deploy', 'Deploy', true]]));
    expect(screen.queryByRole('status')).toBeNull();
  });
});
