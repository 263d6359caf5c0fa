// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { StorageSection } from '../../src/setup/AccountSections';
import { mount } from './mountPage';

afterEach(cleanup);

describe('moving the data folder', () => {
  it('says what the move ended with once its job is done: the copy is used from the next start', async () => {
    const { adapter } = mount(<StorageSection />, { replies: { pick_folder: '/mnt/fast/QuorvelData' } });
    fireEvent.click(await screen.findByRole('button', { name: 'Move the data folder…' }));
    expect((await screen.findByRole('status')).textContent).toBe('Restart Quorvel to use the new folder');
    expect(adapter.calls.find((c) => c.name === 'data_dir_move')?.args).toEqual({ path: '/mnt/fast/QuorvelData' });
  });

  it('says nothing of a restart when the move failed', async () => {
    const { rt } = mount(<StorageSection />, {
      replies: { pick_folder: '/mnt/fast/QuorvelData' },
      jobFailures: { data_dir_move: { code: 'PERMISSION_DENIED', message: 'Access is denied.', details: null } },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Move the data folder…' }));
    await waitFor(() => expect(rt.jobs.getSnapshot().map((j) => j.status)).toEqual(['failed']));
    expect(screen.queryByText('Restart Quorvel to use the new folder')).toBeNull();
  });
});
