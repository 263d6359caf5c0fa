// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, screen, waitFor } from '@testing-library/react';
import { AddGame } from '../../src/setup/AddGame';
import { mount } from './mountPage';

afterEach(cleanup);

describe('adding a game install', () => {
  it('adds a folder dropped on the window as the game folder, the first of the dropped paths', async () => {
    const onAdded = vi.fn();
    const { adapter, count } = mount(<AddGame onAdded={onAdded} />, { noGames: true });
    act(() => adapter.dropFiles(['/mnt/games/Grand Theft Auto VI', '/mnt/games/other']));
    await waitFor(() => expect(onAdded).toHaveBeenCalledTimes(1));
    expect(count('games_add')).toBe(1);
    expect(adapter.calls.find((c) => c.name === 'games_add')?.args).toEqual({ path: '/mnt/games/Grand Theft Auto VI' });
    expect(onAdded.mock.calls[0]![0]).toMatchObject({ root: '/mnt/games/Grand Theft Auto VI', store: 'manual', active: true });
  });

  it('says what the native side answers for a dropped path that is no folder', async () => {
    const { adapter } = mount(<AddGame />, { noGames: true });
    adapter.fail('games_add', { code: 'GAME_NOT_FOUND', message: 'Folder not found: /home/player/notes.txt', details: null });
    act(() => adapter.dropFiles(['/home/player/notes.txt']));
    await screen.findByText('Folder not found: /home/player/notes.txt');
  });
});
