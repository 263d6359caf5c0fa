// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { TopBar } from '../../src/frame/TopBar';
import { ModDetailPane } from '../../src/library/ModDetailPane';
import DownloadsPage from '../../src/pages/DownloadsPage';
import LoadOrderPage from '../../src/pages/LoadOrderPage';
import ModsPage from '../../src/pages/ModsPage';
import ProfilesPage from '../../src/pages/ProfilesPage';
import SignInPage from '../../src/pages/SignInPage';
import UpdatesPage from '../../src/pages/UpdatesPage';
import { GamesSection } from '../../src/setup/GamesSection';
import { LaunchSection } from '../../src/setup/LaunchSection';
import type { MockOptions } from '../../src/ipc/mock/mockAdapter';
import { mount, type Mock } from './mountPage';

afterEach(cleanup);
// jsdom has no CSS.escape; the load order finds a moved row's handle with it.
globalThis.CSS ??= { escape: (s: string) => s.replace(/["\\]/g, '\\$&') } as unknown as typeof CSS;

/** Holds every answer of `command` back after the command ran, until released. */
function hold(adapter: Mock, command: string) {
  const invoke = adapter.invoke.bind(adapter);
  const held: (() => void)[] = [];
  adapter.invoke = async (name, args) => {
    const reply = await invoke(name, args);
    if (name === command) await new Promise<void>((r) => held.push(r));
    return reply;
  };
  return { held, release: () => act(() => held.splice(0).forEach((r) => r())) };
}

function mountHolding(command: string, view: ReactNode, options: MockOptions = {}) {
  let gate: ReturnType<typeof hold> | undefined;
  const { adapter } = mount((a) => {
    gate = hold(a, command);
    return view;
  }, options);
  return { adapter, gate: gate!, sent: () => adapter.calls.filter((c) => c.name === command) };
}

const disabled = (el: HTMLElement) => (el as HTMLButtonElement | HTMLSelectElement | HTMLInputElement).disabled;
const openMenu = async (name: string) => fireEvent.click(await screen.findByRole('button', { name: `More actions for ${name}` }));
const MOD = 'vice/neon-nights';

// Each control runs its action through one helper that takes no second action while one runs: the
// controls that would start one say so by being disabled until the first one has answered.
const cases: {
  label: string;
  command: string;
  view: ReactNode;
  options?: MockOptions;
  /** Starts the action; gives the controls a click would now be lost on. */
  start: () => Promise<() => HTMLElement[]>;
}[] = [
  {
    label: 'a download row while another row’s action runs',
    command: 'download_pause',
    view: <DownloadsPage />,
    start: async () => {
      const [first] = await screen.findAllByRole('button', { name: /^Pause / });
      fireEvent.click(first!);
      return () => [...screen.getAllByRole('button', { name: /^(Pause|Resume|Cancel|Retry) / })];
    },
  },
  {
    label: 'installing from a file while a file is picked',
    command: 'pick_file',
    view: <ModsPage />,
    start: async () => {
      const [install] = await screen.findAllByRole('button', { name: 'Install from file' });
      fireEvent.click(install!);
      return () => screen.getAllByRole('button', { name: 'Install from file' });
    },
  },
  {
    label: 'the profile file buttons while a profile is saved to a file',
    command: 'pick_save_file',
    view: <ProfilesPage />,
    start: async () => {
      const [save] = await screen.findAllByRole('button', { name: 'Save to file' });
      fireEvent.click(save!);
      return () => [...screen.getAllByRole('button', { name: 'Save to file' }), screen.getByRole('button', { name: 'Import a file' })];
    },
  },
  {
    label: 'a mod’s menu items while one of them runs',
    command: 'mod_open_folder',
    view: <DetailPane modRef={MOD} />,
    start: async () => {
      await openMenu('Neon Nights Lighting');
      fireEvent.click(screen.getByRole('menuitem', { name: 'Open folder' }));
      await openMenu('Neon Nights Lighting');
      return () => [screen.getByRole('menuitem', { name: 'Open folder' }), screen.getByRole('menuitem', { name: /^Uninstall/ })];
    },
  },
  {
    label: 'a mod’s options while one of them is saved',
    command: 'mod_set_options',
    view: <DetailPane modRef="grid/traffic-density" />,
    start: async () => {
      fireEvent.click(await screen.findByRole('checkbox', { name: 'Night traffic' }));
      return () => [screen.getByRole('checkbox', { name: 'Night traffic' }), screen.getByRole('combobox', { name: 'Preset' })];
    },
  },
  {
    label: 'the update policy while a policy change runs',
    command: 'mod_set_update_policy',
    view: <UpdatesPage />,
    start: async () => {
      const [first] = await screen.findAllByRole('combobox', { name: 'Policy' });
      fireEvent.change(first!, { target: { value: first!.querySelector('option:not(:checked)')!.getAttribute('value') } });
      return () => screen.getAllByRole('combobox', { name: 'Policy' });
    },
  },
  {
    label: 'the deploy method while it changes',
    command: 'games_set_deploy_method',
    view: <GamesSection />,
    start: async () => {
      const [select] = await screen.findAllByRole('combobox', { name: 'Deploy method' });
      fireEvent.change(select!, { target: { value: select!.querySelector('option:not(:checked)')!.getAttribute('value') } });
      return () => [select!];
    },
  },
  {
    label: 'the load order’s buttons while an entry is locked',
    command: 'load_order_set_locked',
    view: <LoadOrderPage />,
    start: async () => {
      const [lock] = await screen.findAllByRole('button', { name: 'Lock' });
      fireEvent.click(lock!);
      return () => [...screen.getAllByRole('button', { name: /^(Lock|Unlock|Move .* (earlier|later))$/ })].filter((b) => !b.closest('.lo-row--locked'));
    },
  },
  {
    label: 'Sign out in the account menu while signing out',
    command: 'auth_sign_out',
    view: <TopBar />,
    // The answer alone, without the event the mock's sign-out sends at once: still signed in meanwhile.
    options: { replies: { auth_sign_out: { state: 'signedOut' } } },
    start: async () => {
      const account = async () => fireEvent.click(await screen.findByRole('button', { name: /Mara Vega, Account/ }));
      await account();
      fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
      await account();
      return () => [screen.getByRole('button', { name: 'Sign out' })];
    },
  },
  {
    label: 'Cancel on the sign-in page while the sign-in is cancelled',
    command: 'auth_cancel_sign_in',
    view: <SignInPage />,
    options: { auth: { state: 'signingIn', method: 'loopback' } },
    start: async () => {
      fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
      return () => [screen.getByRole('button', { name: 'Cancel' })];
    },
  },
];

/** The detail pane of an installed mod, with its menu and its options. */
function DetailPane({ modRef }: { modRef: string }) {
  return <ModDetailPane modRef={modRef} onClose={() => {}} />;
}

describe('controls whose action is running', () => {
  it.each(cases)('refuse a click visibly instead of dropping it: $label', async ({ command, view, options, start }) => {
    const { gate, sent } = mountHolding(command, view, options);
    const blocked = await start();
    await waitFor(() => expect(gate.held).toHaveLength(1));
    expect(blocked().length).toBeGreaterThan(0);
    for (const el of blocked()) expect(disabled(el), el.outerHTML).toBe(true);
    gate.release();
    await waitFor(() => expect(gate.held).toHaveLength(0));
    expect(sent()).toHaveLength(1);
  });
});

describe('the launch method', () => {
  it('a method chosen while a change runs is chosen after it, and shown meanwhile', async () => {
    const { gate, sent } = mountHolding('launch_setup_set', <LaunchSection />);
    const methods = () => sent().map((c) => (c.args.change as { method?: unknown }).method);
    const select = (await screen.findByRole('combobox', { name: 'Launch method' })) as HTMLSelectElement;
    await waitFor(() => expect(select.options.length).toBeGreaterThan(1));
    const method = select.options[1]!.value;
    fireEvent.change(select, { target: { value: method } });
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Use this launcher' }));
    await waitFor(() => expect(gate.held).toHaveLength(1));
    gate.release();
    await waitFor(() => expect(select.value).toBe(method));

    // A change of the method's options runs; the default start is chosen meanwhile.
    fireEvent.click(await screen.findByRole('checkbox', { name: 'Open the script console' }));
    await waitFor(() => expect(gate.held).toHaveLength(1));
    // The select stays where a closing review puts the focus; the choice waits for the change.
    expect(select.disabled).toBe(false);
    fireEvent.change(select, { target: { value: '' } });
    expect(select.value).toBe('');
    expect(methods()).toStrictEqual([method, undefined]);
    gate.release();
    await waitFor(() => expect(methods()).toStrictEqual([method, undefined, null]));
    gate.release();
    await waitFor(() => expect(gate.held).toHaveLength(0));
    await waitFor(() => expect(select.value).toBe(''));
  });
});

describe('the sign-in state shown', () => {
  it('a sign-in answer that comes after the event of the finished sign-in does not take the page back to waiting', async () => {
    // The browser is done before the answer to auth_sign_in reaches the page: its "auth://state"
    // (signed in) comes first, the answer (still signing in) after it.
    let gate: ReturnType<typeof hold> | undefined;
    const { adapter } = mount(
      (a) => {
        gate = hold(a, 'auth_sign_in');
        a.listen('auth://state', () => queueMicrotask(() => gate?.release()));
        return <TopBar />;
      },
      { signedOut: true },
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Sign in' }));
    await waitFor(() => expect(adapter.calls.filter((c) => c.name === 'auth_sign_in')).toHaveLength(1));
    await screen.findByRole('button', { name: /Mara Vega, Account/ });
    await waitFor(() => expect(gate?.held).toHaveLength(0));
    // The answer's way back is promise steps only: they are all done before the next task.
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(screen.queryByText('Signing in…')).toBeNull();
    expect(screen.getByRole('button', { name: /Mara Vega, Account/ })).toBeTruthy();
  });

  it.each([
    { label: 'no event while it ran: the answer is shown', event: false, shown: 'Sign in' },
    { label: 'an event while it ran: the event is shown', event: true, shown: /Mara Vega, Account/ },
  ])('an answer to a sign-in command, $label', async ({ event, shown }) => {
    let gate: ReturnType<typeof hold> | undefined;
    const { adapter } = mount(
      (a) => {
        gate = hold(a, 'auth_cancel_sign_in');
        return <TopBar />;
      },
      { auth: { state: 'signingIn', method: 'loopback' }, replies: { auth_cancel_sign_in: { state: 'signedOut' } } },
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(gate?.held).toHaveLength(1));
    if (event) act(() => adapter.emit('auth://state', { state: 'signedIn', user: { id: 'u', email: 'mara@example.test', handle: 'mara', displayName: 'Mara Vega', avatarUrl: null, roles: [] } }));
    gate?.release();
    await waitFor(() => expect(gate?.held).toHaveLength(0));
    await screen.findByRole('button', { name: shown });
  });
});
