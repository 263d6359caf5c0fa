// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import StudioPage, { isCreator } from '../../src/pages/StudioPage';
import type { AuthState } from '../../src/ipc/schemas';
import { mount } from './mountPage';

afterEach(cleanup);

const button = () => screen.getByRole<HTMLButtonElement>('button', { name: 'Become a creator' });

// The opt-in's reply, as the native side may answer it: the account with the role the renewal
// read, or the account as it was when the renewal failed.
function studio(granted: boolean) {
  return mount(
    (adapter) => {
      if (!granted) {
        const invoke = adapter.invoke.bind(adapter);
        adapter.invoke = async (name, args) => {
          if (name !== 'account_become_creator') return invoke(name, args);
          adapter.calls.push({ name, args: args ?? {} });
          return (await invoke('auth_state', undefined)) as AuthState;
        };
      }
      return <StudioPage />;
    },
    { notCreator: true },
  );
}

describe('the creator opt-in', () => {
  it.each([
    { granted: true, notice: 'You are a creator now. Welcome to the studio.', projects: true },
    {
      granted: false,
      notice: 'You accepted the creator terms. The studio opens as soon as the platform grants you the creator role.',
      projects: false,
    },
  ])('is sent without arguments once the terms are ticked and ends with a success notice (role granted: $granted)', async ({ granted, notice, projects }) => {
    const { adapter } = studio(granted);
    await waitFor(() => expect(button().disabled).toBe(true));
    fireEvent.click(screen.getByLabelText('I accept the creator terms'));
    expect(button().disabled).toBe(false);
    fireEvent.click(button());
    const shown = await screen.findByText(notice);
    expect(shown.className).toContain('notice--success');
    const sent = adapter.calls.filter((c) => c.name === 'account_become_creator');
    expect(sent).toHaveLength(1);
    expect(sent[0]!.args).toEqual({});
    expect(screen.queryByRole('heading', { name: 'Your projects' }) !== null).toBe(projects);
  });
});

describe('who the studio counts as a creator', () => {
  const user = (roles: Array<'creator' | 'moderator' | 'admin'>) => ({
    id: 'usr_1', email: 'player@example.com', handle: 'player', displayName: 'Player', avatarUrl: null, roles,
  });
  it.each([
    { auth: { state: 'signedIn', user: user(['creator']) }, creator: true },
    { auth: { state: 'signedIn', user: user(['admin']) }, creator: false },
    { auth: { state: 'signedIn', user: user(['admin', 'creator']) }, creator: true },
    { auth: { state: 'signedIn', user: user(['moderator']) }, creator: false },
    { auth: { state: 'signedIn', user: user([]) }, creator: false },
    { auth: { state: 'offlineGrace', user: user(['creator']), until: '2027-01-05T00:00:00Z' }, creator: true },
    { auth: { state: 'needsProfile', user: user(['creator']) }, creator: false },
  ])('$auth.state with roles $auth.user.roles: $creator', ({ auth, creator }) => {
    expect(isCreator(auth as AuthState)).toBe(creator);
  });
});
