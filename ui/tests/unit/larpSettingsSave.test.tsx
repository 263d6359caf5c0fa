// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, waitFor, within } from '@testing-library/react';
import { PICKED_PROGRAM } from '../../src/ipc/mock/launchMock';
import { LarpSettings } from '../../src/setup/LarpSettings';
import { queryKey } from '../../src/state/queryKeys';
import { mountHolding } from './holdAnswer';

afterEach(cleanup);

const USER = { id: 'usr_1', email: 'mara@example.com', handle: 'mara', displayName: 'Mara Vega', avatarUrl: null, roles: ['creator'] };
type View = { documents: { file: string; revision: string; fields: { section: string; key: string; value: string }[] }[] };

describe('saving the launcher’s settings', () => {
  it('keeps the saved values when a read of the launcher’s files asked before the save answers after it', async () => {
    // Each read answers the files as they are when asked; the first one asked after
    // `read.hold()` waits until the test lets it go.
    const { adapter, rt, read } = mountHolding('larp_config_get', <LarpSettings installId="gi_main" located />);
    const key = queryKey('larp_config_get', { installId: 'gi_main' });
    // The launcher is chosen and located once the view has read that it is not.
    await waitFor(() => expect(rt.queryClient.getQueryState(key)?.status).toBe('error'));
    await act(async () => {
      await adapter.invoke('launch_setup_set', { installId: 'gi_main', change: { method: 'quorvel/vad-iror', program: PICKED_PROGRAM, confirmed: true } });
      await rt.queryClient.refetchQueries({ queryKey: key });
    });
    const form = await waitFor(() => document.querySelector<HTMLElement>('form[data-file="settings"]')!);
    const gamma = () => (rt.queryClient.getQueryData(key) as View | undefined)?.documents.find((d) => d.file === 'settings')?.fields.find((f) => f.key === 'gamma')?.value;
    expect(gamma()).toBe('15');

    // The sign-in state is told again: every answer is read again, and that of the files, read
    // before the save, is still on its way when the save answers.
    read.hold();
    act(() => adapter.emit('auth://state', { state: 'signedIn', user: USER }));
    await waitFor(() => expect(read.held()).toBe(1));
    fireEvent.change(within(form).getByLabelText('picture.gamma'), { target: { value: '20' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(gamma()).toBe('20'));
    act(() => read.release());

    await new Promise((ok) => setTimeout(ok, 50));
    expect(gamma()).toBe('20');
    // What is shown is the files' current revision: the next save is not refused as stale.
    const stored = (await adapter.invoke('larp_config_get', { installId: 'gi_main' })) as View;
    expect((rt.queryClient.getQueryData(key) as View).documents.map((d) => d.revision)).toEqual(stored.documents.map((d) => d.revision));
  });
});
