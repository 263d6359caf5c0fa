// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { ProjectMembers } from '../../src/studio/ProjectMembers';
import type { StudioMember } from '../../src/studio/pipeline';
import { queryKey } from '../../src/state/queryKeys';
import { mountHolding } from './holdAnswer';
import { WithProject } from './studioProject';

afterEach(cleanup);

const USER = { id: 'usr_1', email: 'mara@example.com', handle: 'mara', displayName: 'Mara Vega', avatarUrl: null, roles: ['creator'] };

describe('inviting a member', () => {
  it('keeps the invited member when a read of the team asked before the invitation answers after it', async () => {
    // Each read answers the team as it is when asked; the first one asked after `read.hold()` waits
    // until the test lets it go.
    const { adapter, rt, read } = mountHolding('studio_members_list', <WithProject>{(project) => <ProjectMembers project={project} />}</WithProject>);
    const handle = await screen.findByLabelText('Handle');
    const team = () => ((rt.queryClient.getQueryData(queryKey('studio_members_list', { projectId: 'sp_1' })) as StudioMember[] | undefined) ?? []).map((m) => m.handle);
    await waitFor(() => expect(team().length).toBeGreaterThan(0));
    expect(team()).not.toContain('quaylamps');

    // The sign-in state is told again (as after the account's settings were read): every answer
    // is read again, and that of the team, read before the invitation, is still on its way.
    read.hold();
    act(() => adapter.emit('auth://state', { state: 'signedIn', user: USER }));
    await waitFor(() => expect(read.held()).toBe(1));
    fireEvent.change(handle, { target: { value: 'quaylamps' } });
    fireEvent.click(screen.getByRole('button', { name: 'Invite' }));
    await screen.findByText('@quaylamps was invited.');
    act(() => read.release());

    await new Promise((ok) => setTimeout(ok, 50));
    expect(team()).toContain('quaylamps');
  });
});
