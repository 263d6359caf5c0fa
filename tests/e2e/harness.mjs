// End-to-end tests of the real window: WebKitWebDriver starts the program with automation on (the
// "--automation" argument and QUORVEL_TEST_AUTOMATION=1) in a private home, and the tests drive its
// window through selenium-webdriver as a user does: clicks, typing, reading what the page shows.
//
// QV_PROGRAM names the program (default build/app/quorvel), QV_E2E_OUT the folder for screenshots
// of failed roads (default build/e2e).
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { seedDefinitionCache } from './definition_cache.mjs';

const root = resolve(import.meta.dirname, '../..');
// The client lives in the web interface's packages.
const require = createRequire(join(root, 'ui/package.json'));
const { By, Key, WebDriver } = require('selenium-webdriver');
const http = require('selenium-webdriver/http');

export { By, Key };
export const program = process.env.QV_PROGRAM ?? join(root, 'build/app/quorvel');
export const outDir = process.env.QV_E2E_OUT ?? join(root, 'build/e2e');
const WAIT_MS = Number(process.env.QV_E2E_WAIT_MS ?? 15000);
// A road that waits on a known fault gives up sooner: its failure is expected until the mend lands.
const TODO_WAIT_MS = Math.min(WAIT_MS, 4000);
// A program's first page waits longer: the first start of a run fills WebKit's and the fonts'
// caches, which on a small machine running the other test programs beside it takes well over the
// wait of a road.
const START_WAIT_MS = Number(process.env.QV_E2E_START_WAIT_MS ?? Math.max(WAIT_MS, 90000));
let roadWait = WAIT_MS;
// A list whose rows are about to change says so.
const BUSY_LIST = ':is([role=list], ul, ol)[aria-busy="true"]';
// QV_E2E_TRACE=1 prints each step on standard error.
const trace = process.env.QV_E2E_TRACE ? (...what) => console.error('e2e:', ...what) : () => {};

async function freePort() {
  const server = createServer();
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  await new Promise((ok) => server.close(ok));
  return port;
}

/** Polls `probe` until it returns a truthy value; fails with `what` after the wait. */
export async function waitFor(probe, what, ms = roadWait) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await new Promise((ok) => setTimeout(ok, 50));
  }
}

function run(program, args) {
  return new Promise((ok, fail) =>
    execFile(program, args, (error, stdout) => (error && error.code !== 1 ? fail(error) : ok(stdout.trim()))),
  );
}

// The processes `pid` started.
function childrenOf(pid) {
  const out = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    out.push(...readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number));
  }
  return out;
}

/**
 * A private home for one program start: data folder, desktop folders and the instance socket's
 * folder. Its data folder's cache holds the game's definition, signed under the test root this
 * build trusts, as a run that fetched it once leaves it (`definition: false` leaves the data folder
 * empty: the program then has no definition until it fetches one).
 */
export function makeHome(name, { definition = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), `qv-e2e-${name}-`));
  for (const sub of ['home', 'run', 'data']) mkdirSync(join(dir, sub), { mode: 0o700 });
  if (definition) seedDefinitionCache(join(dir, 'data'));
  // The desktop's settings are the toolkit's defaults, kept in this home: the file chooser starts
  // where the program opens it (a folder, never the toolkit's "Recent" list).
  mkdirSync(join(dir, 'home/.config/glib-2.0/settings'), { recursive: true });
  return {
    dir,
    data: join(dir, 'data'),
    env: {
      HOME: join(dir, 'home'),
      XDG_CONFIG_HOME: join(dir, 'home/.config'),
      XDG_DATA_HOME: join(dir, 'home/.local/share'),
      XDG_CACHE_HOME: join(dir, 'home/.cache'),
      XDG_RUNTIME_DIR: join(dir, 'run'),
      QUORVEL_DATA_DIR: join(dir, 'data'),
      GSETTINGS_BACKEND: 'keyfile',
      // Nothing leaves the machine: without a fake of its own, the web API is a closed port here.
      PUBLIC_API_URL: 'http://127.0.0.1:9',
    },
    remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 5 }),
  };
}

/**
 * A keyring on the session bus for the program's secrets (its session tokens): gnome-keyring with
 * a password of its own, unlocked, its files in a folder of its own. Without one, the desktop would
 * start the user's keyring, which asks for a password in a prompt nobody answers here.
 */
export const KEYRING_PASSWORD = 'e2e';
export async function startKeyring() {
  const dir = mkdtempSync(join(tmpdir(), 'qv-e2e-keyring-'));
  for (const sub of ['data', 'run']) mkdirSync(join(dir, sub), { mode: 0o700 });
  const env = { ...baseEnvironment(), HOME: dir, XDG_DATA_HOME: join(dir, 'data'), XDG_RUNTIME_DIR: join(dir, 'run') };
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let said = '';
  daemon.stdout.on('data', (c) => (said += c));
  daemon.stderr.on('data', (c) => (said += c));
  daemon.stdin.end(KEYRING_PASSWORD); // which makes it create the login keyring and unlock it
  // Ready once it owns the secret service's name on the bus.
  const owned = async () =>
    (await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'])).includes('boolean true');
  await waitFor(async () => daemon.exitCode !== null || (await owned()), 'the keyring to start', 10000);
  if (daemon.exitCode !== null) throw new Error(`the keyring did not start: ${said}`);
  return {
    /** Locks the keyring's default collection, as the desktop does on a timer or a screen lock. */
    lock: async () => {
      const alias = await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.secrets', '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.ReadAlias', 'string:default']);
      const collection = alias.match(/object path "([^"]+)"/)?.[1];
      if (!collection || collection === '/') throw new Error(`no default collection: ${alias}`);
      await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.secrets', '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.Lock', `array:objpath:${collection}`]);
    },
    /**
     * Answers the keyring's own prompt for its password ("Unlock Login Keyring", shown on the
     * virtual display), as the user does: types `password` and presses Enter, or with none presses
     * Escape to refuse. Waits for the prompt to come, and to go.
     */
    answerPrompt: async (password) => {
      const prompts = async () => (await run('xdotool', ['search', '--onlyvisible', '--name', '^Unlock .*Keyring$'])).split('\n').filter(Boolean);
      const prompt = await waitFor(async () => (await prompts())[0] ?? null, "the keyring's prompt");
      await run('xdotool', ['windowfocus', '--sync', prompt]);
      if (password) {
        await run('xdotool', ['type', '--delay', '5', password]);
        await run('xdotool', ['key', 'Return']);
      } else {
        await run('xdotool', ['key', 'Escape']);
      }
      await waitFor(async () => !(await prompts()).includes(prompt), "the keyring's prompt to close");
    },
    stop: async () => {
      const exited = new Promise((ok) => daemon.once('exit', ok));
      daemon.kill('SIGTERM');
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * Starts WebKitWebDriver on a free port of 127.0.0.1 with the environment `env` and waits until it
 * listens; what it says goes to `log` (the last 200 pieces). The driver asks for no authentication:
 * the roads keep it out of reach of the machine's other users by running in a network namespace of
 * their own (tests/e2e/private_network).
 */
export async function startDriver(env, log = []) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const keep = (chunk) => {
    log.push(chunk.toString());
    if (log.length > 200) log.shift();
  };
  driver.stdout.on('data', keep);
  driver.stderr.on('data', keep);
  const url = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${url}/status`)).ok, 'WebKitWebDriver to listen', 10000);
  return { process: driver, port, url };
}

// What the driver and the program inherit: the display, the session bus, the path; nothing of the
// caller's home or data.
export function baseEnvironment() {
  const kept = {};
  for (const name of ['PATH', 'DISPLAY', 'XAUTHORITY', 'DBUS_SESSION_BUS_ADDRESS', 'LANG']) {
    if (process.env[name] !== undefined) kept[name] = process.env[name];
  }
  return kept;
}

// Finds the element a user means by its text: a button, link, tab, menu item, option or checkbox by
// its visible text or label; a field by its label, placeholder or accessible name. Runs in the page.
const FIND_SCRIPT = `
const [kind, name, exact, scope] = arguments;
const norm = (s) => (s || '').replace(/\\s+/g, ' ').trim();
const matches = (s) => exact ? norm(s) === name : norm(s).includes(name);
const visible = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden'; };
const base = scope || document;
const nameOf = (el) => [el.getAttribute('aria-label'), el.innerText, el.value && el.type === 'button' ? el.value : '', el.title];
if (kind === 'control') {
  const all = base.querySelectorAll('button, a[href], [role=button], [role=tab], [role=menuitem], [role=option], [role=link], [role=switch], summary, label');
  for (const el of all) if (visible(el) && nameOf(el).some(matches)) return el;
  return null;
}
if (kind === 'field') {
  const fields = base.querySelectorAll('input, textarea, select, [role=combobox], [role=checkbox], [role=switch], [role=slider]');
  for (const el of fields) {
    if (!visible(el) && el.type !== 'checkbox' && el.type !== 'radio' && el.type !== 'file') continue;
    const labels = [...(el.labels || [])].map((l) => l.innerText);
    const by = el.getAttribute('aria-labelledby');
    if (by) labels.push(...by.split(/\\s+/).map((id) => document.getElementById(id)?.innerText));
    if ([el.getAttribute('aria-label'), el.placeholder, el.title, ...labels].some(matches)) return el;
  }
  return null;
}
if (kind === 'region') {
  const all = base.querySelectorAll('section, [role=dialog], dialog, [role=region], form, article, li, tr, [role=row], [role=listitem], aside, nav, header');
  let best = null;
  for (const el of all) if (visible(el) && matches(el.innerText || el.getAttribute('aria-label'))) { if (!best || best.contains(el)) best = el; }
  return best;
}
return null;
`;

/**
 * One program start driven over WebDriver. `args` are the program's own arguments, `env` its extra
 * environment, `ready` what the page shows once it has started (by default its navigation; the
 * recovery screen has none).
 */
export class App {
  constructor(name, { args = [], env = {}, home, definition = true, ready = 'nav[aria-label="Main"] a' } = {}) {
    this.name = name;
    this.args = args;
    this.extraEnv = env;
    this.ready = ready;
    this.home = home ?? makeHome(name, { definition });
    this.driverProcess = null;
    this.driver = null;
    this.driverLog = [];
  }

  async start() {
    const env = { ...baseEnvironment(), ...this.home.env, ...this.extraEnv, QUORVEL_TEST_AUTOMATION: '1' };
    const driver = await startDriver(env, this.driverLog);
    this.driverProcess = driver.process;
    const executor = new http.Executor(new http.HttpClient(driver.url));
    const caps = { 'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...this.args] } };
    this.driver = await WebDriver.createSession(executor, caps);
    // The page has started once its navigation (or what `ready` names) shows.
    try {
      await this.waitCss(this.ready, START_WAIT_MS);
    } catch (e) {
      const log = this.programLog();
      if (log.length > 0) e.message += `\n  the program's log ends:\n    ${log.join('\n    ')}`;
      throw e;
    }
    // The window, as the display knows it: the program's window with the window's title.
    const title = await this.driver.getTitle();
    this.windowId = await waitFor(
      async () => (await run('xdotool', ['search', '--onlyvisible', '--pid', String(this.programPid()), '--name', `^${title}$`])).split('\n')[0],
      'the window on the display',
    );
    return this;
  }

  /** Ends the session, which closes the window and so ends the program. */
  async stop() {
    const pid = this.programAlive() ? this.programPid() : null;
    try {
      if (this.driver) await this.driver.quit();
    } catch {
      // The program may already be gone.
    }
    this.driver = null;
    // The closed window ends the program; one that hangs on is ended.
    if (pid) {
      const gone = () => {
        try {
          return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z') ?? true;
        } catch {
          return true;
        }
      };
      if (!(await waitFor(gone, 'the program to end', 10000).catch(() => false))) process.kill(pid, 'SIGKILL');
    }
    if (this.driverProcess) {
      const exited = new Promise((ok) => this.driverProcess.once('exit', ok));
      this.driverProcess.kill('SIGTERM');
      await exited;
      this.driverProcess = null;
    }
  }

  /** Stops the program and starts it again on the same home. */
  async restart() {
    await this.stop();
    return this.start();
  }

  async screenshot(label) {
    if (!this.driver) return null;
    mkdirSync(outDir, { recursive: true });
    const file = join(outDir, `${this.name}-${label.replace(/[^\w-]+/g, '_')}.png`);
    writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
    return file;
  }

  /** Closes what an earlier road left open (a dialog, a menu) as a user would, with Escape. */
  async closeDialogs() {
    trace('close dialogs');
    for (let i = 0; i < 3; i++) {
      const open = await this.driver.findElements(By.css('[role=dialog], dialog[open], [role=menu]'));
      if (open.length === 0) return;
      const quiet = await this.script(FIND_SCRIPT, 'control', 'Cancel', true, open[0]) ?? (await this.script(FIND_SCRIPT, 'control', 'Hide', true, open[0]))
        ?? (await this.script(FIND_SCRIPT, 'control', 'Close', true, open[0]));
      if (quiet) await quiet.click().catch(() => {});
      else await this.driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(async () => (await this.driver.findElements(By.css('[role=dialog], dialog[open], [role=menu]'))).length < open.length, 'the dialog to close', 2000).catch(() => {});
    }
  }

  programAlive() {
    return !!this.driverProcess && childrenOf(this.driverProcess.pid).length > 0;
  }

  /** The program's process, started by the driver. */
  programPid() {
    const pid = childrenOf(this.driverProcess.pid)[0];
    if (!pid) throw new Error('the program is not running');
    return pid;
  }

  /** The program's WebKit web processes (its page's); WebKit's network process is left out. */
  webProcesses() {
    return childrenOf(this.programPid()).filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`).endsWith('/WebKitWebProcess');
      } catch {
        return false;
      }
    });
  }

  /** The last `count` lines of the program's own log files (under its data folder). */
  programLog(count = 20) {
    const lines = [];
    const walk = (dir) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) walk(path);
        else if (entry.name.endsWith('.log')) lines.push(...readFileSync(path, 'utf8').split('\n').filter(Boolean));
      }
    };
    try {
      walk(this.home.data);
    } catch {
      // No log yet.
    }
    return lines.slice(-count);
  }

  /**
   * Picks `path` in the program's file chooser as a user does: types it into the chooser's
   * location field (Ctrl+L) and presses Enter, through the virtual display (xdotool).
   */
  async pickInFileChooser(path) {
    // The toolkit's complaints (GTK's criticals and warnings) are in the program's log: none may
    // come of a pick.
    const complaints = () => this.programLog(Infinity).filter((line) => /\]\[windowing::/.test(line) && /\]\[(WARN|ERROR)\]/.test(line));
    const before = complaints().length;
    const pid = String(this.programPid());
    const windows = async () => (await run('xdotool', ['search', '--onlyvisible', '--pid', pid, '--name', '.*'])).split('\n').filter(Boolean);
    const chooser = await waitFor(async () => {
      for (const id of await windows()) {
        // The chooser is the program's one other named window (GTK's helper windows have no name).
        if (id !== this.windowId && (await run('xdotool', ['getwindowname', id]))) return id;
      }
      return null;
    }, 'the file chooser');
    trace('pick', path, 'in window', chooser);
    await run('xdotool', ['windowfocus', '--sync', chooser]);
    await run('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
    await run('xdotool', ['type', '--delay', '2', path]);
    // Enter may first close the location field's completion list: press it until the chooser goes.
    // Each press goes to the chooser, focused again first: a press that reached the main window
    // after the chooser closed would act on whatever has the page's focus there (the button that
    // opened the chooser, or the first button of a dialog that its choice opened).
    for (let tries = 0; ; tries++) {
      const focused = await run('xdotool', ['getwindowfocus']).catch(() => '');
      if (focused !== chooser) {
        if (!(await windows()).includes(chooser)) break;
        await run('xdotool', ['windowfocus', '--sync', chooser]).catch(() => {});
        if ((await run('xdotool', ['getwindowfocus']).catch(() => '')) !== chooser) continue;
      }
      trace('press Return in the chooser, try', tries);
      await run('xdotool', ['key', 'Return']);
      const gone = await waitFor(async () => !(await windows()).includes(chooser), 'the file chooser to close', 2000).catch((e) => {
        if (tries >= 4) throw e;
        return false;
      });
      if (gone) break;
    }
    // The page takes input again once the main window has the focus back.
    // The display has no window manager to give the focus back to the main window: done here,
    // as one would, so that the page has the keyboard again.
    await run('xdotool', ['windowfocus', '--sync', this.windowId]).catch(() => trace('the main window did not get the focus back'));
    const said = complaints().slice(before);
    if (said.length > 0) throw new Error(`the file chooser left the toolkit's complaints in the log:\n  ${said.join('\n  ')}`);
  }

  script(source, ...args) {
    return this.driver.executeScript(source, ...args);
  }

  /** What the page shows, white space folded. */
  async text(scope) {
    const t = await this.script('return (arguments[0] || document.body).innerText', scope ?? null);
    return t.replace(/\s+/g, ' ');
  }

  async waitText(text, { scope, ms } = {}) {
    trace('wait for', text);
    return waitFor(async () => (await this.text(scope)).includes(text), `the text "${text}"`, ms);
  }

  async waitNoText(text, { scope, ms } = {}) {
    return waitFor(async () => !(await this.text(scope)).includes(text), `the text "${text}" to go`, ms);
  }

  async waitCss(css, ms) {
    return waitFor(async () => {
      const found = await this.driver.findElements(By.css(css));
      return found[0];
    }, `an element ${css}`, ms);
  }

  async waitGone(css, ms) {
    return waitFor(async () => (await this.driver.findElements(By.css(css))).length === 0, `${css} to go`, ms);
  }

  /**
   * The control (button, link, tab…) a user means by its text; waits until it is shown and enabled,
   * and, in a list, until the list has settled.
   */
  async control(name, { exact = true, scope, enabled = true, ms } = {}) {
    return waitFor(async () => {
      const el = await this.script(FIND_SCRIPT, 'control', name, exact, scope ?? null);
      if (!el) return null;
      if (enabled && !(await el.isEnabled())) return null;
      if (enabled && (await el.getAttribute('aria-disabled')) === 'true') return null;
      if (enabled && (await this.inBusyList(el))) return null;
      return el;
    }, `the control "${name}"`, ms);
  }

  /**
   * Whether `el` sits in a list whose rows are about to change (aria-busy): its row may move before
   * a click lands, so a user waits for the list to settle, and so does a road.
   */
  async inBusyList(el) {
    return this.script(`return !!arguments[0].closest(${JSON.stringify(BUSY_LIST)})`, el);
  }

  /** Waits until no list on the page is being updated. */
  async listsSettled() {
    await waitFor(async () => !(await this.script(`return !!document.querySelector(${JSON.stringify(BUSY_LIST)})`)), 'the lists to settle');
  }

  async field(name, { exact = false, scope } = {}) {
    return waitFor(() => this.script(FIND_SCRIPT, 'field', name, exact, scope ?? null), `the field "${name}"`);
  }

  /** The smallest section, dialog, row or item that shows `text`. */
  async region(text, { scope } = {}) {
    return waitFor(() => this.script(FIND_SCRIPT, 'region', text, false, scope ?? null), `a region showing "${text}"`);
  }

  async click(name, options) {
    trace('click', name);
    const el = await this.control(name, options);
    await this.script('arguments[0].scrollIntoView({block: "center"})', el);
    // A control under the jobs tray is clicked once the tray has moved off it, as a user waits for
    // a finished job's card to go; one that stays covered fails with the covering element named.
    const end = Date.now() + roadWait;
    for (;;) {
      try {
        await el.click();
        break;
      } catch (e) {
        if (e.name !== 'ElementClickInterceptedError' || Date.now() > end) throw e;
        await new Promise((ok) => setTimeout(ok, 100));
      }
    }
    return el;
  }

  /**
   * Flips a switch or checkbox as a user does: by clicking what shows it (its label or the switch
   * drawn over the hidden input).
   */
  async toggle(name, options) {
    trace('toggle', name);
    // A switch whose change still runs is disabled: it is clicked once it takes clicks again.
    const input = await waitFor(async () => {
      const el = await this.field(name, options);
      if (!(await el.isEnabled()) || (await el.getAttribute('aria-disabled')) === 'true') return null;
      if (await this.inBusyList(el)) return null;
      return el;
    }, `the switch "${name}" to take clicks`);
    await this.script('arguments[0].scrollIntoView({block: "center"})', input);
    try {
      await input.click();
    } catch (e) {
      if (e.name !== 'ElementClickInterceptedError') throw e;
      await (await this.script("return arguments[0].closest('label') || arguments[0].parentElement", input)).click();
    }
    return input;
  }

  /**
   * Clears a field and types `value` into it, key by key. After a search, waits for the lists it
   * filters to show what it found, as a user reads the results before acting on them.
   */
  async type(name, value, options) {
    trace('type', name, value.slice(0, 60));
    const el = await this.field(name, options);
    await this.script('arguments[0].scrollIntoView({block: "center"})', el);
    await el.click();
    await el.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    if (value !== '') await el.sendKeys(value);
    if ((await el.getAttribute('type')) === 'search') await this.listsSettled();
    return el;
  }

  /** Picks, in the select a user means by `name`, the option that reads `option`. */
  async choose(name, option, options) {
    trace('choose', name, option);
    const select = await this.field(name, options);
    const item = await waitFor(
      () => this.script('return [...arguments[0].options].find((o) => o.text.trim() === arguments[1]) || null', select, option),
      `the option "${option}" of "${name}"`,
    );
    await this.script('arguments[0].scrollIntoView({block: "center"})', select);
    await item.click();
    await waitFor(async () => (await this.script('return arguments[0].selectedOptions[0]?.text.trim()', select)) === option, `"${name}" to show "${option}"`);
    return select;
  }

  /** Goes to a page through the main navigation. */
  async nav(name) {
    const link = await waitFor(
      () =>
        this.script(
          `return [...document.querySelectorAll('nav[aria-label="Main"] a')].find((a) => a.querySelector('.sidebar__label')?.innerText.trim() === arguments[0])`,
          name,
        ),
      `the navigation link "${name}"`,
    );
    await this.openLink(link);
  }

  /** Follows a link and waits for the page it leads to. */
  async openLink(link) {
    const href = await link.getAttribute('href');
    const target = new URL(href, 'qv-app://localhost/').pathname;
    if ((await this.path()) === target) {
      await link.click();
      return;
    }
    await this.script("document.querySelector('main h1')?.setAttribute('data-e2e-left', '')");
    await link.click();
    await waitFor(async () => (await this.path()) === target, `the page ${href}`);
    await this.waitCss('main h1:not([data-e2e-left])');
  }

  /** Waits until the page's heading reads `text`. */
  async waitHeading(text) {
    return waitFor(async () => (await this.heading()) === text, `the heading "${text}"`);
  }

  async heading() {
    return (await (await this.waitCss('main h1')).getText()).trim();
  }

  async path() {
    return this.script('return location.pathname');
  }
}

/**
 * A group of roads run in order on one program start. `road(name, fn, {todo})` adds one; a road
 * whose failure comes only from a known fault carries `todo` with the fault's one-line reason, so
 * that it is reported but does not fail the run. A failed road leaves a screenshot in QV_E2E_OUT.
 */
export function roads(title, options, body) {
  describe(title, () => {
    const app = new App(title.replace(/\W+/g, '-').toLowerCase(), options);
    before(() => app.start());
    after(async () => {
      await app.stop();
      // The web view's helper processes may still be writing their caches there for a moment.
      if (!process.env.QV_E2E_KEEP) {
        await waitFor(() => {
          try {
            app.home.remove();
            return true;
          } catch {
            return false;
          }
        }, 'the home folder to go', 5000).catch(() => {});
      }
    });
    const road = (name, fn, { todo } = {}) =>
      test(name, { todo }, async () => {
        roadWait = todo ? TODO_WAIT_MS : WAIT_MS;
        try {
          await app.closeDialogs();
          await fn(app);
        } catch (e) {
          const file = await app.screenshot(name).catch(() => null);
          await app.closeDialogs().catch(() => {});
          if (file) e.message += `\n  screenshot: ${file}`;
          // What the program said: a page whose web process died, for one, is only in its log.
          const log = app.programLog();
          if (log.length > 0) e.message += `\n  the program's log ends:\n    ${log.join('\n    ')}`;
          if (e.name === 'NoSuchSessionError' || !app.programAlive()) {
            e.message += `\n  the program is gone (crashed or ended); its last output:\n${app.driverLog.join('').slice(-2000)}`;
          }
          throw e;
        } finally {
          roadWait = WAIT_MS;
        }
      });
    body(road, app);
  });
}
