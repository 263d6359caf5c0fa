// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { render, screen, cleanup, fireEvent, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { ErrorNotice } from '../../src/components/ErrorNotice';
import { RuntimeContext } from '../../src/app/RuntimeContext';
import { createRuntime } from '../../src/app/runtime';
import { createMockAdapter } from '../../src/ipc/mock/mockAdapter';

const CASES: [string, unknown, string, string | null][] = [
  ['NOT_SIGNED_IN', { code: 'NOT_SIGNED_IN', message: 'Sign in to Quorvel to do this.' }, 'Sign in needed', 'Sign in'],
  // Offline, the transport's text (in the log) gives way to what happened and what to do.
  ['OFFLINE', { code: 'OFFLINE', message: 'You appear to be offline: error sending request for url (http://127.0.0.1:9/v1/me)' }, 'You are offline', 'Try again'],
  ['NOT_FOUND', { code: 'NOT_FOUND', message: 'Mod not found.' }, 'Not found', null],
  ['VALIDATION', { code: 'VALIDATION', message: 'Name is empty.' }, 'Check your input', null],
  ['CONFLICT', { code: 'CONFLICT', message: 'Changed.' }, 'Something changed in the meantime', null],
  ['GAME_NOT_FOUND', { code: 'GAME_NOT_FOUND', message: 'No game.' }, 'Game not found', 'Add the game'],
  ['GAME_RUNNING', { code: 'GAME_RUNNING', message: 'GTA VI is running. Close the game first, then try again.' }, 'The game is running', 'Close the game, then try again'],
  ['DEPLOY_FAILED', { code: 'DEPLOY_FAILED', message: 'Could not link.' }, 'Deploy failed', null],
  ['DEPLOY_DRIFT', { code: 'DEPLOY_DRIFT', message: 'Files changed.', details: { count: 3 } }, 'Game files changed', 'Verify and deploy'],
  ['DOWNLOAD_FAILED', { code: 'DOWNLOAD_FAILED', message: 'Reset.' }, 'Download failed', 'Try again'],
  ['ARCHIVE_INVALID', { code: 'ARCHIVE_INVALID', message: 'Not a zip.' }, 'Not a usable package', 'Pick again'],
  ['DEPENDENCY_UNSATISFIED', { code: 'DEPENDENCY_UNSATISFIED', message: 'Needs X.' }, 'Requirements cannot be met', null],
  ['PERMISSION_DENIED', { code: 'PERMISSION_DENIED', message: 'No access.' }, 'Access denied', 'Pick again'],
  ['API_ERROR', { code: 'API_ERROR', message: 'Teapot.' }, 'The Quorvel service answered with an error', null],
  ['INTERNAL', { code: 'INTERNAL', message: 'Boom.' }, 'Something went wrong', 'Export diagnostics'],
  ['plain text', 'Command nope not found', 'Something went wrong', 'Export diagnostics'],
];

describe('ErrorNotice', () => {
  it.each(CASES)('%s: title, the message as sent, and its action', (_code, error, title, action) => {
    const rt = createRuntime(createMockAdapter());
    render(
      <RuntimeContext.Provider value={rt}>
        <MemoryRouter>
          <ErrorNotice error={error} onRetry={() => {}} onPickAgain={() => {}} />
        </MemoryRouter>
      </RuntimeContext.Provider>,
    );
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain(title);
    const sent = typeof error === 'string' ? error : (error as { message: string }).message;
    const shown = _code === 'OFFLINE' ? "Quorvel can't reach its service. Check your internet connection, then try again." : sent;
    expect(alert.textContent).toContain(shown);
    if (shown !== sent) expect(alert.textContent).not.toContain(sent);
    const buttons = screen.queryAllByRole('button');
    expect(buttons.map((b) => b.textContent)).toEqual(action ? [action] : []);
    cleanup();
  });

  it.each([
    [{ file: 'p.qorv', expected: 'aa', actual: 'bb' }, 'p.qorv was damaged on the way, so it was not used. Try again to get a fresh copy.'],
    // A partial download is named in the details by its whole path: the notice names the file.
    [
      { file: '/home/p/.local/share/QuorvelData/downloads/p.qorv.part', expected: '1 bytes', actual: '2 bytes' },
      'p.qorv.part was damaged on the way, so it was not used. Try again to get a fresh copy.',
    ],
    [undefined, 'A file was damaged on the way, so it was not used. Try again to get a fresh copy.'],
  ] as const)('a damaged file is said in the player\'s words, the digests left to the details (%j)', (details, shown) => {
    const rt = createRuntime(createMockAdapter());
    const message = `\`${details?.file ?? 'x'}\` is corrupted: expected aa, got bb.`;
    render(
      <RuntimeContext.Provider value={rt}>
        <MemoryRouter>
          <ErrorNotice error={{ code: 'HASH_MISMATCH', message, details }} onRetry={() => {}} />
        </MemoryRouter>
      </RuntimeContext.Provider>,
    );
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('Download damaged');
    expect(alert.textContent).toContain(shown);
    expect(alert.textContent).not.toContain('corrupted');
    expect(screen.queryAllByRole('button').map((b) => b.textContent)).toEqual(['Try again']);
    cleanup();
  });

  it.each([
    ["Couldn't open the link: no program opens this link", { kind: 'link', target: 'https://quorvel.example/terms' }, 'https://quorvel.example/terms'],
    ["Couldn't open the logs folder: xdg-open was not found", { kind: 'folder', target: '/home/p/logs' }, '/home/p/logs'],
    ["Couldn't open the folder: xdg-open failed with code 3", { kind: 'folder' }, null],
  ] as const)('a folder or link the desktop did not open offers what the page asked for (%s)', (message, unopened, copied) => {
    const rt = createRuntime(createMockAdapter());
    render(
      <RuntimeContext.Provider value={rt}>
        <MemoryRouter>
          <ErrorNotice error={{ code: 'INTERNAL', message }} unopened={unopened} />
        </MemoryRouter>
      </RuntimeContext.Provider>,
    );
    const alert = screen.getByRole('alert');
    expect(alert.getAttribute('data-unopened')).toBe(unopened.kind);
    expect(alert.textContent).toContain(message);
    expect(alert.textContent).not.toContain('Something went wrong');
    const boxes = screen.queryAllByRole('textbox');
    expect(boxes.map((b) => (b as HTMLInputElement).value)).toEqual(copied === null ? [] : [copied]);
    cleanup();
  });

  it('another failure of a place that opens folders is the common notice', () => {
    const rt = createRuntime(createMockAdapter());
    render(
      <RuntimeContext.Provider value={rt}>
        <MemoryRouter>
          <ErrorNotice error={{ code: 'INTERNAL', message: 'Internal error: boom' }} unopened={{ kind: 'folder', target: '/x' }} />
        </MemoryRouter>
      </RuntimeContext.Provider>,
    );
    const alert = screen.getByRole('alert');
    expect(alert.getAttribute('data-unopened')).toBeNull();
    expect(alert.textContent).toContain('Something went wrong');
    cleanup();
  });

  it.each([
    ['NOT_FOUND', 'game support definition `gta6 (stable)` was not found.'],
    ['INTERNAL', 'Internal error: game support definition not loaded'],
  ] as const)('says that the game support file has not been downloaded yet, not that something went wrong (%s)', (code, message) => {
    const rt = createRuntime(createMockAdapter());
    render(
      <RuntimeContext.Provider value={rt}>
        <MemoryRouter>
          <ErrorNotice error={{ code, message }} onPickAgain={() => {}} />
        </MemoryRouter>
      </RuntimeContext.Provider>,
    );
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('The game support file has not been downloaded yet');
    expect(alert.textContent).toContain('Connect to the internet and start Quorvel again');
    expect(alert.textContent).not.toContain('Internal error');
    expect(alert.textContent).not.toContain('was not found');
    expect(alert.textContent).not.toContain('not loaded');
    expect(screen.queryAllByRole('button')).toEqual([]);
    cleanup();
  });

  it('"Export diagnostics" says where the bundle went; a notice that can be put away says so', async () => {
    const rt = createRuntime(createMockAdapter());
    let dismissed = 0;
    render(
      <RuntimeContext.Provider value={rt}>
        <MemoryRouter>
          <ErrorNotice error={{ code: 'INTERNAL', message: 'Boom.' }} onDismiss={() => dismissed++} />
        </MemoryRouter>
      </RuntimeContext.Provider>,
    );
    screen.getByRole('button', { name: 'Export diagnostics' }).click();
    expect((await screen.findByRole('status')).textContent).toBe(
      'Diagnostics bundle saved to /home/player/.local/share/Quorvel/diagnostics/quorvel-diagnostics.zip',
    );
    screen.getByRole('button', { name: 'Dismiss' }).click();
    expect(dismissed).toBe(1);
    cleanup();
  });

  it('"Export diagnostics" starts no second export while one runs', async () => {
    const adapter = createMockAdapter({ delayMs: 30 });
    const rt = createRuntime(adapter);
    render(
      <RuntimeContext.Provider value={rt}>
        <MemoryRouter>
          <ErrorNotice error={{ code: 'INTERNAL', message: 'Boom.' }} />
        </MemoryRouter>
      </RuntimeContext.Provider>,
    );
    const button = screen.getByRole('button', { name: 'Export diagnostics' }) as HTMLButtonElement;
    fireEvent.click(button);
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    await screen.findByRole('status');
    expect(adapter.calls.filter((c) => c.name === 'diagnostics_export')).toHaveLength(1);
    await waitFor(() => expect(button.disabled).toBe(false));
    cleanup();
  });

  it('shows markup from the native side as text', () => {
    const rt = createRuntime(createMockAdapter());
    render(
      <RuntimeContext.Provider value={rt}>
        <MemoryRouter>
          <ErrorNotice error={{ code: 'VALIDATION', message: '<img src=x onerror=alert(1)>' }} />
        </MemoryRouter>
      </RuntimeContext.Provider>,
    );
    expect(screen.getByRole('alert').querySelector('img')).toBeNull();
    expect(screen.getByRole('alert').textContent).toContain('<img src=x onerror=alert(1)>');
    cleanup();
  });
});
