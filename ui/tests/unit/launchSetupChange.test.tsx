// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { LaunchSection } from '../../src/setup/LaunchSection';
import { queryKey } from '../../src/state/queryKeys';
import { mountHolding } from './holdAnswer';

afterEach(cleanup);

describe('changing the launch set-up', () => {
  it('keeps the chosen method when a read of the set-up asked before the change answers after it', async () => {
    // Each read answers the set-up as it is when asked; the first one asked after
    // `read.hold()` waits until the test lets it go.
    const { adapter, rt, read } = mountHolding('launch_setup_get', <LaunchSection />);
    const select = (await screen.findByRole('combobox', { name: 'Launch method' })) as HTMLSelectElement;
    await waitFor(() => expect(select.options.length).toBeGreaterThan(1));
    const chosen = select.options[1]!.value;
    const stored = () => (rt.queryClient.getQueryData(queryKey('launch_setup_get', { installId: 'gi_main' })) as { method: { id: string } | null } | undefined)?.method?.id ?? null;
    expect(stored()).toBeNull();

    // The library changes meanwhile (a download was installed): the set-up is read again, and that
    // answer, read before the change, is still on its way when the change answers.
    read.hold();
    act(() => adapter.emit('library://changed', { installId: 'gi_main', refs: [] }));
    await waitFor(() => expect(read.held()).toBe(1));
    fireEvent.change(select, { target: { value: chosen } });
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Use this launcher' }));
    await waitFor(() => expect(stored()).toBe(chosen));
    act(() => read.release());

    await new Promise((ok) => setTimeout(ok, 50));
    expect(stored()).toBe(chosen);
    expect(select.value).toBe(chosen);
  });
});
