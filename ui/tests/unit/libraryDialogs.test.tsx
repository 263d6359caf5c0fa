// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { useState } from 'react';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { InstallDialog } from '../../src/library/InstallDialog';
import { useApplyUpdates } from '../../src/library/useApplyUpdates';
import ProfilesPage from '../../src/pages/ProfilesPage';
import ModsPage from '../../src/pages/ModsPage';
import { AppUpdateDialog } from '../../src/library/AppUpdateDialog';
import { LegacyWizard } from '../../src/library/LegacyWizard';
import { mount, type Mock } from './mountPage';

afterEach(cleanup);

const planWith = (issues: unknown[], requiresCodeConsent = false) => ({
  planId: 'plan_1',
  root: { ref: 'vice/neon-nights', version: '1.0.0', versionId: 'v1' },
  items: [
    { ref: 'vice/neon-nights', name: 'Neon Nights', version: '1.0.0', versionId: 'v1', reason: 'requested', sizeBytes: 1000, alreadyInstalled: false, hasCode: requiresCodeConsent, compat: 'compatible', scanStatus: 'clean', verifiedCreator: true },
  ],
  totalBytes: 1000,
  compat: 'compatible',
  requiresCodeConsent,
  conflicts: [{ ref: 'shady/old-texture-pack', reason: 'Both replace the street lights.' }],
  issues,
});

describe('the install dialog', () => {
  it('an error issue keeps Install off; code consent must be given first', async () => {
    mount((a) => <InstallDialog title="Install Neon" plan={() => a.invoke('install_plan', { modRef: 'vice/neon-nights' })} onClose={() => {}} />, {
      replies: { install_plan: planWith([{ code: 'missingDependency', severity: 'error', message: 'Needs ASI Loader 2.' }]) },
    });
    await screen.findByText('Needs ASI Loader 2.');
    expect(screen.getByText(/Both replace the street lights/)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Install' }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();

    const second = mount((adapter) => <InstallDialog title="Install Neon" plan={() => adapter.invoke('install_plan', {})} onClose={() => {}} />, {
      replies: { install_plan: planWith([{ severity: 'warning', message: 'Large download.' }], true) },
    });
    const consent = await screen.findByRole('checkbox');
    const install = screen.getByRole('button', { name: 'Install' }) as HTMLButtonElement;
    expect(install.disabled).toBe(true);
    fireEvent.click(consent);
    expect(install.disabled).toBe(false);
    fireEvent.click(install);
    await waitFor(() => expect(second.count('install_execute')).toBe(1));
    expect(second.adapter.calls.find((c) => c.name === 'install_execute')?.args).toStrictEqual({ planId: 'plan_1', codeConsent: true });
  });

  it('each planned item says why it is in the plan', async () => {
    const plan = planWith([]);
    const [item] = plan.items as [(typeof plan.items)[number]];
    plan.items = [
      item,
      { ...item, ref: 'ultimate/asi-loader', name: 'ASI Loader', versionId: 'v2', reason: 'dependency' },
      { ...item, ref: 'vice/old-radio', name: 'Old Radio', versionId: 'v3', reason: 'update', alreadyInstalled: true },
    ];
    mount((a) => <InstallDialog title="Install Neon" plan={() => a.invoke('install_plan', {})} onClose={() => {}} />, { replies: { install_plan: plan } });
    for (const label of ['Requested', 'Required dependency', 'Update']) expect(await screen.findByText(label)).toBeTruthy();
  });

  it('a job failing with HASH_MISMATCH says which file was damaged, and the retry plans again', async () => {
    const damaged = { code: 'HASH_MISMATCH', message: '`neon-1.0.0.qorv` is corrupted: expected aa, got bb.', details: { file: 'neon-1.0.0.qorv', expected: 'aa', actual: 'bb' } } as const;
    const { count } = mount((a) => <InstallDialog title="Install Neon" plan={() => a.invoke('install_plan', { modRef: 'vice/neon-nights' })} onClose={() => {}} />, {
      jobFailures: { install_execute: damaged },
    });
    await screen.findByText(/to install, /);
    fireEvent.click(screen.getByRole('button', { name: 'Install' }));
    await screen.findByText('neon-1.0.0.qorv was damaged on the way, so it was not used. Try again to get a fresh copy.');
    expect(count('install_plan')).toBe(1);
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(count('install_plan')).toBe(2));
    expect(await screen.findByRole('button', { name: 'Install' })).toBeTruthy();
  });

  it('a package refused for code its plan did not announce is planned again with the consent asked', async () => {
    const refused = { code: 'PERMISSION_DENIED', message: 'Permission denied: this mod runs code in your game; confirm that you trust it to install it' } as const;
    const { adapter, count } = mount((a) => <InstallDialog title="Install Neon" plan={() => a.invoke('install_plan', { modRef: 'vice/neon-nights' })} onClose={() => {}} />, {
      replies: { install_plan: planWith([]) },
      jobFailures: { install_execute: refused },
    });
    await screen.findByText(/to install, /);
    expect(screen.queryByRole('checkbox')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Install' }));
    const consent = await screen.findByRole('checkbox');
    expect(count('install_plan')).toBe(2);
    const install = screen.getByRole('button', { name: 'Install' }) as HTMLButtonElement;
    expect(install.disabled).toBe(true);
    fireEvent.click(consent);
    fireEvent.click(install);
    await waitFor(() => expect(count('install_execute')).toBe(2));
    expect(adapter.calls.filter((c) => c.name === 'install_execute').map((c) => c.args)).toStrictEqual([
      { planId: 'plan_1', codeConsent: false },
      { planId: 'plan_1', codeConsent: true },
    ]);
  });

  it('a plan the native side no longer holds (NOT_FOUND) offers to plan again', async () => {
    const { count } = mount((a) => <InstallDialog title="Install Neon" plan={() => a.invoke('install_plan', { modRef: 'vice/neon-nights' })} onClose={() => {}} />, {
      failures: { install_execute: { code: 'NOT_FOUND', message: 'Install plan `plan_x` was not found.' } },
    });
    await screen.findByText(/to install, /);
    fireEvent.click(screen.getByRole('button', { name: 'Install' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Plan again' }));
    await waitFor(() => expect(count('install_plan')).toBe(2));
  });
});

function ApplyButton({ refs }: { refs: { ref: string; name: string; codeConsent: boolean }[] }) {
  const u = useApplyUpdates();
  return (
    <>
      <button type="button" onClick={() => u.apply(refs)}>
        apply
      </button>
      {u.dialog}
    </>
  );
}

describe('applying updates', () => {
  it('a refusal for want of consent asks, then sends the same refs with codeConsent true', async () => {
    const { adapter } = mount(<ApplyButton refs={[{ ref: 'leo/port-gellhorn-hd', name: 'Port Gellhorn HD', codeConsent: false }]} />, {
      failures: { updates_apply: { code: 'PERMISSION_DENIED', message: 'Permission denied: this update runs code' } },
    });
    fireEvent.click(screen.getByRole('button', { name: 'apply' }));
    await screen.findByRole('dialog', { name: 'Allow updates that run code?' });
    adapter.fail('updates_apply', undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Allow and update' }));
    await waitFor(() => expect(adapter.calls.filter((c) => c.name === 'updates_apply')).toHaveLength(2));
    expect(adapter.calls.filter((c) => c.name === 'updates_apply').map((c) => c.args)).toStrictEqual([
      { refs: ['leo/port-gellhorn-hd'], codeConsent: false },
      { refs: ['leo/port-gellhorn-hd'], codeConsent: true },
    ]);
  });
});

describe('applying updates, refused in the job', () => {
  it('a job ending with PERMISSION_DENIED and no details asks, then sends the refs again with consent', async () => {
    const { adapter } = mount(<ApplyButton refs={[{ ref: 'keys/realistic-handling', name: 'Realistic Handling', codeConsent: false }]} />, {
      jobFailures: { updates_apply: { code: 'PERMISSION_DENIED', message: 'Permission denied: this update runs code' } },
    });
    fireEvent.click(screen.getByRole('button', { name: 'apply' }));
    await screen.findByRole('dialog', { name: 'Allow updates that run code?' });
    adapter.failJob('updates_apply', undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Allow and update' }));
    await waitFor(() => expect(adapter.calls.filter((c) => c.name === 'updates_apply')).toHaveLength(2));
    expect(adapter.calls.filter((c) => c.name === 'updates_apply').map((c) => c.args.codeConsent)).toStrictEqual([false, true]);
  });
});

describe('switching profiles with automatic deploy on', () => {
  it('a CONFLICT answer to deploy_run is said: it is this version\'s end of support, never a deploy under way', async () => {
    const message = 'Quorvel VI 0.9.0 is no longer supported (the minimum is 1.0.0). Update the app to install, update or deploy mods. Restore vanilla still works.';
    const { count } = mount(<ProfilesPage />, { failures: { deploy_run: { code: 'CONFLICT', message } } });
    fireEvent.click(await screen.findByRole('button', { name: 'Switch to' }));
    await screen.findByText('Switched to Story run.');
    await waitFor(() => expect(count('deploy_run')).toBe(1));
    expect((await screen.findByRole('alert')).textContent).toContain(message);
  });

  it('deploys the switched profile at once, also while an earlier deploy job runs', async () => {
    const { rt, count } = mount(<ProfilesPage />);
    act(() => (rt.adapter as Mock).emit('job://progress', { jobId: 'job_d', kind: 'deploy', done: 0, total: 0, message: 'Deploying' }));
    await screen.findByText('Story run');
    await waitFor(() => expect(count('settings_get')).toBeGreaterThan(0));
    fireEvent.click(await screen.findByRole('button', { name: 'Switch to' }));
    await screen.findByText('Switched to Story run.');
    expect(count('profiles_switch')).toBe(1);
    await waitFor(() => expect(count('deploy_run')).toBe(1));
  });
});

describe('switching profiles while the game runs', () => {
  it('keeps the deploy pending and offers it once the game has exited', async () => {
    const game = { id: 'gi_main', store: 'steam', root: '/g', build: { status: 'known', version: '1.0.2' }, deployMethod: 'auto', active: true, ready: true, running: true, gsdRevision: 1, stagingRoot: '/s' };
    const { adapter, rt, count } = mount(<ProfilesPage />, { replies: { games_list: [game] } });
    await waitFor(() => {
      expect(rt.queryClient.getQueryData(['settings_get'])).toBeTruthy();
      expect(rt.queryClient.getQueryData(['games_list'])).toBeTruthy();
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Switch to' }));
    await screen.findByText('Switched to Story run. The mods are deployed when the game has exited.');
    expect(count('deploy_run')).toBe(0);
    act(() => adapter.emit('game://state', { installId: 'gi_main', running: false, build: game.build }));
    await screen.findByText('The game has exited. Deploy the switched profile now?');
    fireEvent.click(screen.getByRole('button', { name: 'Deploy now' }));
    await waitFor(() => expect(count('deploy_run')).toBe(1));
  });
});

describe('the program update dialog', () => {
  it('checks, shows the offered version and installs it; with none it says the program is up to date', async () => {
    const { count } = mount(<AppUpdateDialog onClose={() => {}} />, {
      replies: { app_update_check: { version: '0.4.0', notes: '- Faster deploys', critical: true, forced: false } },
    });
    await screen.findByText('Version 0.4.0 is available.');
    expect(screen.getByText('- Faster deploys')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Install 0.4.0' }));
    await waitFor(() => expect(count('app_update_install')).toBe(1));
    cleanup();

    mount(<AppUpdateDialog onClose={() => {}} />);
    await screen.findByText('Quorvel is up to date.');
    expect(screen.queryByRole('button', { name: /Install/ })).toBeNull();
  });

  it('says it is installing while the install runs, since a successful one never answers', async () => {
    const { adapter } = mount(<AppUpdateDialog onClose={() => {}} />, {
      replies: { app_update_check: { version: '0.4.0', notes: '', critical: false, forced: false } },
    });
    const invoke = adapter.invoke.bind(adapter);
    adapter.invoke = (name, args) => (name === 'app_update_install' ? new Promise<never>(() => {}) : invoke(name, args));
    fireEvent.click(await screen.findByRole('button', { name: 'Install 0.4.0' }));
    const button = await screen.findByRole('button', { name: 'Installing…' });
    expect((button as HTMLButtonElement).disabled).toBe(true);
  });

  it('checks on every opening, also after an update was announced, and shows what the check offers', async () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Check for updates
          </button>
          {open && <AppUpdateDialog onClose={() => setOpen(false)} />}
        </>
      );
    }
    const { adapter, count } = mount(<Opener />, {
      replies: { app_update_check: { version: '0.5.0', notes: '', critical: false, forced: false } },
    });
    act(() => adapter.emit('update://app-available', { version: '0.4.0', notes: '', critical: false, forced: false }));
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await screen.findByText('Version 0.5.0 is available.');
    expect(count('app_update_check')).toBe(1);
    expect(screen.getByRole('button', { name: 'Install 0.5.0' })).toBeTruthy();
  });
});

describe('the install wizard', () => {
  const tree = [
    { path: 'Textures', isDir: true, size: 0 },
    { path: 'Textures/car.ytd', isDir: false, size: 2_400_000 },
  ];
  // The native side installs a mapping into "<root>:/<path>" and refuses a bare root name; the
  // roots come as names (the real backend) or as "name:/" (the demo), proposals as "name:/".
  const cases: { label: string; roots: string[]; proposed: { from: string; to: string }[]; pick?: string; sent: { from: string; to: string }[] }[] = [
    // Without a proposal each top-level entry of the archive goes to the mods folder as its own row.
    { label: 'no proposal, roots as names: the mods folder', roots: ['game', 'mods'], proposed: [], sent: [{ from: 'Textures', to: 'mods:/' }] },
    { label: 'a proposal kept as proposed', roots: ['game', 'mods'], proposed: [{ from: 'Textures', to: 'mods:/' }], sent: [{ from: 'Textures', to: 'mods:/' }] },
    { label: 'a root picked by name', roots: ['game', 'mods'], proposed: [{ from: 'Textures', to: 'game:/' }], pick: 'mods', sent: [{ from: 'Textures', to: 'mods:/' }] },
    { label: 'roots already as destinations', roots: ['game:/', 'mods:/'], proposed: [], pick: 'game', sent: [{ from: 'Textures', to: 'game:/' }] },
    { label: 'a proposal below a root', roots: ['game', 'mods'], proposed: [{ from: 'Textures', to: 'mods:/cars/' }], sent: [{ from: 'Textures', to: 'mods:/cars' }] },
  ];
  it.each(cases)('commits every row as a destination: $label', async ({ roots, proposed, pick, sent }) => {
    const session = { wizardId: '0f3c2a9e8b7d4c1a9e0b1c2d3e4f5a6b', fileName: 'cars.zip', tree, proposed, roots };
    const { adapter, count } = mount(<LegacyWizard session={session} onClose={() => {}} />);
    const select = screen.getByRole('combobox', { name: 'Game folder' }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toStrictEqual(['game', 'mods']);
    if (pick) fireEvent.change(select, { target: { value: [...select.options].find((o) => o.textContent === pick)?.value } });
    fireEvent.click(screen.getByRole('button', { name: 'Install' }));
    await waitFor(() => expect(count('wizard_commit')).toBe(1));
    expect(adapter.calls.find((c) => c.name === 'wizard_commit')?.args).toStrictEqual({ wizardId: session.wizardId, mapping: sent, name: 'cars' });
  });

  // The native side takes a blank name (the archive's file name stands in) and an empty mapping
  // (the job answers that a folder must go somewhere): Install sends them as they are.
  it.each([
    { label: 'a blank name', name: '   ', removeRow: false, sent: { mapping: [{ from: 'Textures', to: 'mods:/' }], name: '' } },
    { label: 'no mapping row', name: 'cars', removeRow: true, sent: { mapping: [], name: 'cars' } },
    { label: 'both', name: '', removeRow: true, sent: { mapping: [], name: '' } },
  ])('installs with $label', async ({ name, removeRow, sent }) => {
    const session = { wizardId: '0f3c2a9e8b7d4c1a9e0b1c2d3e4f5a6b', fileName: 'cars.zip', tree, proposed: [], roots: ['game', 'mods'] };
    const { adapter, count } = mount(<LegacyWizard session={session} onClose={() => {}} />);
    fireEvent.change(screen.getByRole('textbox', { name: 'Name' }), { target: { value: name } });
    if (removeRow) fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    const install = screen.getByRole('button', { name: 'Install' }) as HTMLButtonElement;
    expect(install.disabled).toBe(false);
    fireEvent.click(install);
    await waitFor(() => expect(count('wizard_commit')).toBe(1));
    expect(adapter.calls.find((c) => c.name === 'wizard_commit')?.args).toStrictEqual({ wizardId: session.wizardId, ...sent });
  });
});

describe('turning mods on and off in the Mods list', () => {
  // The backend's answer to mods_set_enabled held back after the change is made: the list,
  // refreshed by the change's event, already shows the new state while the change still runs
  // (as under load, when the reply comes after the refetch).
  function holdSetEnabled(adapter: Mock) {
    const invoke = adapter.invoke.bind(adapter);
    const held: (() => void)[] = [];
    adapter.invoke = async (name, args) => {
      const reply = await invoke(name, args);
      if (name === 'mods_set_enabled') await new Promise<void>((r) => held.push(r));
      return reply;
    };
    return { held, release: () => held.splice(0).forEach((r) => r()) };
  }
  const NAME = 'Neon Nights Lighting';
  const toggle = () => screen.getByRole('switch', { name: `Enable ${NAME}` }) as HTMLInputElement;
  const bulk = (label: string) => () => screen.getByRole('button', { name: label }) as HTMLButtonElement;
  const cases = [
    { label: 'the row switch', select: false, off: toggle, on: toggle },
    { label: 'the bulk buttons', select: true, off: bulk('Disable'), on: bulk('Enable') },
  ];
  it.each(cases)('a click while a change runs is refused visibly, not dropped: $label', async ({ select, off, on }) => {
    let gate: ReturnType<typeof holdSetEnabled> | undefined;
    const { adapter } = mount(
      (a) => {
        gate = holdSetEnabled(a);
        return <ModsPage />;
      },
      { replies: { mods_enable_check: { conflicts: [] } } },
    );
    const sent = () => adapter.calls.filter((c) => c.name === 'mods_set_enabled').map((c) => c.args.enabled);
    await waitFor(() => expect(toggle().checked).toBe(true));
    if (select) fireEvent.click(screen.getByRole('checkbox', { name: `Select ${NAME}` }));
    fireEvent.click(off());
    await waitFor(() => expect(gate?.held).toHaveLength(1));
    await waitFor(() => expect(toggle().checked).toBe(false));
    // The list shows the change done, its answer has not come: the next click has nowhere to go.
    expect(on().disabled).toBe(true);
    expect(toggle().disabled).toBe(true);
    fireEvent.click(on());
    act(() => gate?.release());
    await waitFor(() => expect(on().disabled).toBe(false));
    expect(sent()).toStrictEqual([false]);
    expect(toggle().checked).toBe(false);

    fireEvent.click(on());
    await waitFor(() => expect(gate?.held).toHaveLength(1));
    act(() => gate?.release());
    await waitFor(() => expect(toggle().checked).toBe(true));
    expect(sent()).toStrictEqual([false, true]);
  });
});

describe('a file dropped on the mods page', () => {
  it.each([
    { dropped: ['/home/player/Downloads/textures.7z'], sent: '/home/player/Downloads/textures.7z', says: "7z and RAR archives aren't supported. Extract it and pack the files as a .zip, then try again." },
    { dropped: ['/home/player/Downloads/readme.txt'], sent: '/home/player/Downloads/readme.txt', says: 'Pick a .qorv or .zip file.' },
  ])('goes to the install, which says why it cannot be installed: $sent', async ({ dropped, sent, says }) => {
    const { adapter } = mount(<ModsPage />);
    await screen.findAllByRole('switch');
    act(() => adapter.dropFiles(dropped));
    await screen.findByText(says);
    expect(adapter.calls.filter((c) => c.name === 'install_file').map((c) => c.args.path)).toEqual([sent]);
  });

  it('takes the package among several dropped paths', async () => {
    const { adapter } = mount(<ModsPage />);
    await screen.findAllByRole('switch');
    act(() => adapter.dropFiles(['/home/player/Downloads/readme.txt', '/home/player/Downloads/neon.qorv']));
    await waitFor(() => expect(adapter.calls.filter((c) => c.name === 'install_file').map((c) => c.args.path)).toEqual(['/home/player/Downloads/neon.qorv']));
  });
});
