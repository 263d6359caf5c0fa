// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { LaunchReviewDialog } from '../../src/setup/LaunchSection';
import type { LaunchMethod, LaunchSpec } from '../../src/setup/launchRecords';

afterEach(cleanup);

const method = (launch: LaunchSpec): LaunchMethod => ({
  id: 'acme/launcher',
  name: 'Acme Launcher',
  version: '1.0.0',
  summary: 'Starts the game.',
  provides: ['launcher:acme'],
  fileNames: ['AcmeLauncher.exe'],
  launch,
  options: [],
  selected: false,
  needsConfirmation: true,
  authors: ['acme'],
  inLibrary: true,
  compatibility: [],
});

/** The review's terms and their descriptions, in order. */
function reviewed(launch: LaunchSpec): [string, string][] {
  render(<LaunchReviewDialog method={method(launch)} onClose={() => {}} onConfirm={() => {}} />);
  const list = screen.getByRole('dialog').querySelector('dl')!;
  const terms = [...list.querySelectorAll('dt')].map((e) => e.textContent ?? '');
  const values = [...list.querySelectorAll('dd')].map((e) => e.textContent ?? '');
  return terms.map((term, n) => [term, values[n] ?? '']);
}

describe('the review of a launch method', () => {
  it.each<{ name: string; launch: LaunchSpec; rows: [string, string][] }>([
    {
      name: 'the section alone',
      launch: { program: { fileNames: ['AcmeLauncher.exe'] }, args: ['-play'], env: { DXVK_HUD: 'fps' } },
      rows: [
        ['Program', 'AcmeLauncher.exe'],
        ['Arguments', '-play'],
        ['Environment', 'DXVK_HUD=fps'],
      ],
    },
    {
      name: 'what only the starts and the options bring',
      launch: {
        program: { fileNames: ['AcmeLauncher.exe'] },
        bootstrap: { executable: 'game:/acme/boot.exe', args: ['--then', '{gameExe}'] },
        modes: { modded: { args: ['-mods'], env: { MANGOHUD: '1', MANGOHUD_CONFIG: 'exec=/tmp/x' } }, clean: { env: { ACME_CLEAN: '1' } } },
        optionArgs: [
          { option: 'console', equals: true, args: ['-console'] },
          { option: 'audio', equals: 'pulse', env: { PULSE_SERVER: 'tcp:10.0.0.1' } },
          { option: 'fps', args: ['-fps', '{value}'] },
        ],
      },
      rows: [
        ['Program', 'AcmeLauncher.exe'],
        ['Starts first', 'game:/acme/boot.exe --then {gameExe}'],
        ['Arguments of a modded start', '-mods'],
        ['Environment of a modded start', 'MANGOHUD=1 MANGOHUD_CONFIG=exec=/tmp/x'],
        ['Environment of a clean start', 'ACME_CLEAN=1'],
        ['Arguments with the option console = true', '-console'],
        ['Environment with the option audio = pulse', 'PULSE_SERVER=tcp:10.0.0.1'],
        ['Arguments with the option fps', '-fps {value}'],
      ],
    },
  ])('lists every argument and variable a start can carry: $name', ({ launch, rows }) => {
    expect(reviewed(launch)).toStrictEqual(rows);
  });
});
