// Page tests of the set-up pages (first run, settings, sign-in): ui/dist in headless Chromium
// against the mock adapter.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, eventually, launchBrowser, pageTools, serveDist, uiRoot, watchedPage } from './harness.mjs';

const shots = join(uiRoot, 'test-results');
mkdirSync(shots, { recursive: true });
const { check, assert, finish } = checklist('set-up pages');

const server = await serveDist();
const browser = await launchBrowser();
const { page, problems } = await watchedPage(browser.context);

const { open, calls, axe } = pageTools(page, server.origin, assert);
/** Holds the replies of one command until `release()` is called in the page. */
const holdReplies = (name) =>
  page.evaluate((n) => {
    const mock = window.__QV_MOCK__;
    const invoke = mock.invoke.bind(mock);
    const held = [];
    window.__release = () => held.splice(0).forEach((go) => go());
    window.__held = () => held.length;
    mock.invoke = (cmd, args) => (cmd === n ? new Promise((go) => held.push(go)).then(() => invoke(cmd, args)) : invoke(cmd, args));
  }, name);
const replyWith = (name, value) =>
  page.evaluate(
    ([n, v]) => {
      const mock = window.__QV_MOCK__;
      const invoke = mock.invoke.bind(mock);
      mock.invoke = (cmd, args) => (cmd === n ? (mock.calls.push({ name: cmd, args }), Promise.resolve(v)) : invoke(cmd, args));
    },
    [name, value],
  );

/** A button's width beside the width of its label's text. */
const labelFit = (button) =>
  button.evaluate((b) => {
    const range = document.createRange();
    range.selectNodeContents(b);
    return { button: Math.round(b.getBoundingClientRect().width), label: Math.round(range.getBoundingClientRect().width) };
  });

try {
  await check('first run: no install opens onboarding; detect lists two; adding one ends on the dashboard; a new detect marks it added', async () => {
    await open('/?firstRun', 'Set up Quorvel');
    const rows = page.locator('.detected__row');
    await rows.first().waitFor();
    assert((await rows.count()) === 2, `${await rows.count()} installs detected`);
    await axe('onboarding');
    await page.screenshot({ path: join(shots, 'setup-onboarding.png') });
    await rows.nth(0).getByRole('button', { name: 'Add' }).click();
    await page.getByRole('region', { name: 'Account' }).waitFor();
    const added = await calls('games_add');
    assert(added.length === 1 && added[0].path === '/home/player/Games/GTA VI', JSON.stringify(added));
    await page.getByRole('button', { name: 'Continue' }).click();
    // The launch step offers the methods of the new install; one not confirmed yet is reviewed first.
    const launchStep = page.getByRole('region', { name: 'Launch' });
    await launchStep.getByLabel('Launch method').selectOption('quorvel/asi-bootstrap');
    await page.getByRole('dialog', { name: 'Review this launch method' }).getByRole('button', { name: 'Use this launcher' }).click();
    await launchStep.locator('[data-code="programMissing"]').waitFor();
    const chosen = await calls('launch_setup_set');
    assert(JSON.stringify(chosen) === JSON.stringify([{ installId: 'gi_1', change: { method: 'quorvel/asi-bootstrap', confirmed: true } }]), JSON.stringify(chosen));
    await axe('onboarding launch step');
    await page.screenshot({ path: join(shots, 'setup-onboarding-launch.png') });
    await page.getByRole('button', { name: 'Go to the dashboard' }).click();
    await page.waitForFunction(() => document.querySelector('main h1')?.textContent === 'Dashboard');
    await page.getByRole('link', { name: 'Settings' }).first().click();
    await page.getByRole('link', { name: 'Games' }).click();
    await page.locator('[data-install]').first().waitFor();
    await page.getByRole('button', { name: 'Add a game install' }).click();
    await page.locator('.detected__row').first().waitFor();
    // The mark comes from the installs' list, an answer beside the detection's.
    await eventually(async () => (await page.locator('.detected__row').nth(0).textContent()).includes('Added'), 'the added install is not marked');
    assert((await page.locator('.detected__row').nth(1).getByRole('button', { name: 'Add' }).count()) === 1, 'the other install lost its Add');
    // Reloading with an install never shows the first run again.
    await open('/', 'Dashboard');
    assert(problems.length === 0, problems.join('; '));
  });

  await check('first run: a game folder dropped on the window is added, as a picked one would be', async () => {
    await open('/?firstRun', 'Set up Quorvel');
    await page.getByText('Or drop the game folder on this window.').waitFor();
    await page.evaluate(() => window.__QV_MOCK__.dropFiles(['/mnt/games/Grand Theft Auto VI']));
    await page.getByRole('region', { name: 'Account' }).waitFor();
    const added = await calls('games_add');
    assert(added.length === 1 && added[0].path === '/mnt/games/Grand Theft Auto VI', JSON.stringify(added));
    assert(problems.length === 0, problems.join('; '));
  });

  await check('staging move: another volume shows the copy warning before the move; the move runs as a migrate job to its end', async () => {
    await open('/settings/games?otherVolume', 'Settings');
    await page.getByRole('button', { name: 'Move the library folder…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Move the library folder' });
    await dialog.waitFor();
    // The warning follows the check of the folder's volume, asked once the dialog is open.
    await eventually(async () => (await dialog.locator('[data-warning="copy"]').count()) === 1, 'no copy warning');
    await eventually(() => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') != null), 'focus did not move into the dialog');
    await axe('staging dialog');
    await page.screenshot({ path: join(shots, 'setup-staging-dialog.png') });
    await dialog.getByRole('button', { name: 'Move' }).click();
    const job = page.locator('.job', { hasText: 'Moving the library folder' });
    await job.waitFor();
    await page.waitForSelector('.job.job--ok', { timeout: 5000 });
    const checked = await calls('games_staging_check');
    const moved = await calls('games_staging_move');
    assert(JSON.stringify(moved) === JSON.stringify([{ id: 'gi_main', path: checked[0].path }]), JSON.stringify(moved));
    await page.waitForFunction(() => document.body.textContent.includes('/mnt/fast/Quorvel'));
  });

  await check('settings: theme dark applies before the reply; a VALIDATION reply restores the old value and shows the message at the field', async () => {
    await open('/settings', 'Settings');
    assert((await page.getByLabel('Theme').inputValue()) === 'light', 'the default theme is not light');
    await holdReplies('settings_set');
    await page.getByLabel('Theme').selectOption('dark');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await eventually(async () => (await page.evaluate(() => window.__held())) === 1, 'patch not sent');
    await page.evaluate(() => window.__release());
    await eventually(async () => JSON.stringify((await calls('settings_set'))[0]) === JSON.stringify({ patch: { theme: 'dark' } }), async () => `patch shape: ${JSON.stringify(await calls('settings_set'))}`);
    await open('/settings', 'Settings');
    await page.evaluate(() => window.__QV_MOCK__.fail('settings_set', { code: 'VALIDATION', message: 'Keep between 0 and 5 previous versions.' }));
    const field = page.getByLabel('Previous versions kept per mod');
    await field.fill('4');
    await field.press('Enter');
    const where = page.locator('[data-setting="keepPreviousVersions"]');
    await where.getByText('Keep between 0 and 5 previous versions.').waitFor();
    await eventually(async () => (await field.inputValue()) === '1', async () => `value ${await field.inputValue()}`);
    await axe('settings general with an error');
    await page.screenshot({ path: join(shots, 'setup-settings-general.png'), fullPage: true });
  });

  await check('profile form: "Ab_c" is typed as "abc"; a CONFLICT answer appears under the handle; the mature switch asks first', async () => {
    await open('/sign-in?needsProfile', 'Complete your profile');
    const handle = page.getByLabel('Handle');
    await handle.pressSequentially('Ab_c');
    assert((await handle.inputValue()) === 'abc', await handle.inputValue());
    await page.getByLabel('Display name').fill('Abc Player');
    await page.getByRole('switch', { name: 'Show 18+ mods' }).click({ force: true });
    await page.getByRole('dialog', { name: 'Show 18+ mods?' }).waitFor();
    await axe('mature confirmation');
    await page.getByRole('button', { name: 'Show them' }).click();
    await page.getByLabel('I accept the terms of service').check();
    await page.getByLabel('I am old enough to use Quorvel').check();
    await page.evaluate(() => window.__QV_MOCK__.fail('auth_complete_profile', { code: 'CONFLICT', message: 'That handle is taken.' }));
    await page.getByRole('button', { name: 'Continue' }).click();
    // The handle is described by the refusal once the answer is in.
    const describedBy = await eventually(async () => (await handle.getAttribute('aria-describedby'))?.split(' ')[1], 'the handle is not described by an error');
    const error = page.locator('#' + describedBy);
    await error.waitFor();
    assert((await error.textContent()) === 'That handle is taken.', await error.textContent());
    const sent = await calls('auth_complete_profile');
    assert(JSON.stringify(sent[0]) === JSON.stringify({ profile: { handle: 'abc', displayName: 'Abc Player', showNsfw: true, acceptTerms: true, confirmAge: true } }), JSON.stringify(sent));
    // Mending the handle takes the error away; the fields below stay where the pointer aims.
    const terms = page.getByLabel('I accept the terms of service');
    const before = await terms.boundingBox();
    await handle.pressSequentially('d');
    await page.waitForFunction(() => !document.querySelector('.profile-form [role="alert"]'));
    const after = await terms.boundingBox();
    assert(before.y === after.y, `the terms box moved from ${before.y} to ${after.y}`);
    await axe('profile form');
    await page.screenshot({ path: join(shots, 'setup-profile.png') });
  });

  await check('profile form: the page and the window are titled for it, the terms of service open from it, and the refusals leave nothing to move as they go', async () => {
    await open('/sign-in?needsProfile', 'Complete your profile');
    assert((await page.title()).startsWith('Complete your profile'), await page.title());
    assert((await page.locator('main h1, main h2').allTextContents()).filter((h) => h === 'Complete your profile').length === 1, 'the title is said twice');
    await page.getByRole('button', { name: 'Terms of service' }).click();
    await eventually(async () => (await calls('open_external')).some((c) => /\/legal\/terms$/u.test(c.url)), async () => JSON.stringify(await calls('open_external')));
    const go = page.getByRole('button', { name: 'Continue' });
    await go.click();
    await page.getByText('Accept the terms of service to continue.').waitFor();
    await page.getByText('Confirm that you are old enough to use Quorvel.').waitFor();
    const before = await go.boundingBox();
    await page.getByLabel('I accept the terms of service').check();
    await page.getByLabel('I am old enough to use Quorvel').check();
    await page.getByText('Confirm that you are old enough to use Quorvel.').waitFor({ state: 'detached' });
    const after = await go.boundingBox();
    assert(before.y === after.y, `Continue moved from ${before.y} to ${after.y}`);
    await axe('profile form with its refusals gone');
  });

  await check('sign-in: waiting shows the code and cancel; the outcome comes by "auth://state"', async () => {
    await open('/sign-in?signingIn', 'Sign in');
    await page.getByText('Enter this code: QV-4821').waitFor();
    await axe('sign-in waiting');
    await page.screenshot({ path: join(shots, 'setup-sign-in.png') });
    await page.evaluate(() => window.__QV_MOCK__.emit('auth://state', { state: 'signedOut' }));
    await page.getByRole('button', { name: 'Sign in with the browser' }).click();
    await page.locator('main').getByRole('button', { name: 'Cancel' }).waitFor();
    await page.waitForFunction(() => document.querySelector('main h1')?.textContent === 'Dashboard');
  });

  await check('sign-in and sign-out failures: a sign-in that goes back to signed out says so, a waiting one can always be cancelled, a sign-out the keyring refused is offered again', async () => {
    await open('/?signedOut', 'Dashboard');
    await page.evaluate(() => window.__QV_MOCK__.failSignIn(true));
    const header = page.locator('header');
    await header.getByRole('button', { name: 'Sign in' }).click();
    const problem = page.getByRole('region', { name: 'Account problem' });
    await problem.getByText('Signing in did not finish').waitFor();
    await problem.getByText('The sign-in page could not be reached, or it did not let you in. Check your internet connection, then try again.').waitFor();
    await axe('sign-in failure');
    await problem.getByRole('button', { name: 'Dismiss' }).click();
    await problem.waitFor({ state: 'detached' });
    // The sign-in page says it as well, and a cancelled sign-in is no failure.
    await open('/sign-in?signedOut', 'Sign in');
    await page.evaluate(() => window.__QV_MOCK__.failSignIn(true));
    await page.locator('main').getByRole('button', { name: 'Sign in with the browser' }).click();
    await page.locator('main').getByText('Signing in did not finish').waitFor();
    await page.evaluate(() => window.__QV_MOCK__.failSignIn(false));
    await open('/sign-in?signingIn', 'Sign in');
    await page.locator('main').getByRole('button', { name: 'Cancel' }).click();
    await page.evaluate(() => window.__QV_MOCK__.emit('auth://state', { state: 'signedOut' }));
    await page.locator('main').getByRole('button', { name: 'Sign in with the browser' }).waitFor();
    assert((await page.getByText('Signing in did not finish').count()) === 0, 'a cancel told as a failure');

    // While the browser sign-in waits, the top bar, the sign-in page and the first run's account
    // step each offer Cancel.
    await open('/?signingIn', 'Dashboard');
    await header.getByText('Signing in…').waitFor();
    await header.getByRole('button', { name: 'Cancel' }).click();
    await header.getByRole('button', { name: 'Sign in' }).waitFor();
    await eventually(async () => (await calls('auth_cancel_sign_in')).length === 1, async () => `cancel sent ${(await calls('auth_cancel_sign_in')).length} times, not once`);
    await open('/sign-in?signingIn', 'Sign in');
    await page.locator('main').getByRole('button', { name: 'Cancel' }).waitFor();
    await page.evaluate(() => window.localStorage.setItem('qv.firstRun', 'account'));
    await open('/onboarding?signingIn', 'Set up Quorvel');
    const step = page.getByRole('region', { name: 'Account', exact: true });
    await step.getByRole('button', { name: 'Cancel' }).click();
    await step.getByRole('button', { name: 'Sign in with the browser' }).waitFor();
    await page.evaluate(() => window.localStorage.removeItem('qv.firstRun'));

    // The keyring kept the session: the account stays signed in, says so, and signs out on a retry.
    const kept = 'The keyring did not remove the stored session (credential store: the keyring is locked), so you are still signed in on this computer. Sign out again to retry.';
    await open('/', 'Dashboard');
    await page.evaluate((message) => window.__QV_MOCK__.fail('auth_sign_out', { code: 'INTERNAL', message }), kept);
    const account = page.getByRole('button', { name: /, Account$/ });
    const menu = page.getByRole('region', { name: 'Account', exact: true });
    await account.click();
    await menu.getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('region', { name: 'Account problem' }).getByText(kept).waitFor();
    await page.evaluate(() => window.__QV_MOCK__.fail('auth_sign_out', undefined));
    await account.click();
    await menu.getByRole('button', { name: 'Sign out' }).click();
    await header.getByRole('button', { name: 'Sign in' }).waitFor();
    assert((await calls('auth_sign_out')).length === 2, `${(await calls('auth_sign_out')).length} sign-outs sent`);
  });

  await check('the sign-in buttons of the first start and of the sign-in page are as wide as their label, not the window', async () => {
    await page.setViewportSize({ width: 1440, height: 900 });
    try {
      const widths = [];
      await open('/sign-in?signedOut', 'Sign in');
      widths.push(['sign-in page', await labelFit(page.locator('main').getByRole('button', { name: 'Sign in with the browser' }))]);
      await page.evaluate(() => window.localStorage.setItem('qv.firstRun', 'account'));
      await open('/onboarding?signedOut', 'Set up Quorvel');
      widths.push(['first start', await labelFit(page.getByRole('region', { name: 'Account', exact: true }).getByRole('button', { name: 'Sign in with the browser' }))]);
      await page.evaluate(() => window.localStorage.removeItem('qv.firstRun'));
      await open('/updates', 'Updates');
      widths.push(['program update', await labelFit(page.getByRole('button', { name: 'Check for a program update' }))]);
      const wide = widths.filter(([, w]) => w.button > w.label + 48);
      assert(wide.length === 0, wide.map(([where, w]) => `${where}: ${w.button} px for a label of ${w.label} px`).join('; '));
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  await check('account: a click on the name opens a menu, and only its Sign out signs out; a profile to complete is offered', async () => {
    await open('/', 'Dashboard');
    const account = page.getByRole('button', { name: /, Account$/ });
    await account.click();
    const menu = page.getByRole('region', { name: 'Account' });
    await menu.waitFor();
    assert((await calls('auth_sign_out')).length === 0, 'signed out by opening the menu');
    await axe('account menu');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    await account.click();
    await menu.getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('button', { name: 'Sign in' }).first().waitFor();
    assert((await calls('auth_sign_out')).length === 1, 'sign out not sent once');

    // A new account lands on the profile form once its sign-in ends, and the menu and the
    // settings offer it too.
    await open('/?signingIn', 'Dashboard');
    await page.evaluate(() =>
      window.__QV_MOCK__.emit('auth://state', { state: 'needsProfile', user: { id: 'usr_new', email: 'new@example.com', handle: null, displayName: null, avatarUrl: null, roles: [] } }),
    );
    await page.getByRole('heading', { name: 'Complete your profile' }).waitFor();
    await open('/settings/account?needsProfile');
    await page.getByRole('button', { name: 'Complete your profile' }).click();
    await page.getByRole('heading', { name: 'Complete your profile' }).waitFor();
    await page.getByRole('button', { name: /, Account$/ }).click();
    await page.getByRole('region', { name: 'Account' }).getByRole('button', { name: 'Complete your profile' }).waitFor();
  });

  await check('demo: the title bar says it is the demo and that changes are not kept; the settings say how long they last', async () => {
    await open('/settings/general');
    await page.locator('.titlebar [data-demo]').getByText('Demo: sample data, changes are not kept').waitFor();
    await page.locator('[data-notice="demo"]').getByText('last until you close Quorvel').waitFor();
  });

  await check('privacy: the share row has its label, description and "Share logs" button, disabled in offline grace; "r-42" shows its status line; an empty id shows none', async () => {
    await open('/settings/privacy?offlineGrace', 'Settings');
    const share = () => page.getByRole('button', { name: 'Share logs', exact: true });
    // Disabled once the sign-in state, an answer of its own, says offline grace.
    await eventually(() => share().isDisabled(), 'enabled offline');
    await open('/settings/privacy', 'Settings');
    const row = page.locator('[data-setting="shareLogs"]');
    assert((await row.locator('.setting__label').textContent()) === 'Share all diagnostic logs', 'the row\'s label');
    const described = await share().evaluate((b) =>
      b.getAttribute('aria-describedby').split(' ').map((id) => document.getElementById(id)?.textContent).join(' | '),
    );
    assert(
      described ===
        'Share all diagnostic logs | Send recent Quorvel, launcher and game logs, and matching crash records of the system journal. Support can access the report through your account for 30 days.',
      described,
    );
    await share().click();
    await page.getByText('Shared. Report ID r-42').waitFor();
    await axe('privacy');
    await open('/settings/privacy', 'Settings');
    await replyWith('diagnostics_share', '');
    await share().click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'diagnostics_share'));
    await page.waitForLoadState('networkidle');
    assert((await page.locator('.share-status').count()) === 0, 'a status line for an empty id');
  });

  await check('notifications: "mark all read" sets unread to 0 at once and sends {"ids": "all"}; an in-app link goes through the router', async () => {
    await open('/', 'Dashboard');
    const bell = page.locator('button[aria-controls="notifications-panel"]');
    await page.waitForFunction(() => document.querySelector('button[aria-controls="notifications-panel"]')?.dataset.unread === '2');
    await bell.click();
    await axe('notifications panel');
    await page.screenshot({ path: join(shots, 'setup-notifications.png') });
    await holdReplies('notifications_mark_read');
    await page.getByRole('button', { name: 'Mark all as read' }).click();
    // At once: while the reply is held back.
    await eventually(async () => (await bell.getAttribute('data-unread')) === '0', async () => `unread ${await bell.getAttribute('data-unread')}`);
    await eventually(async () => (await page.evaluate(() => window.__held())) === 1, 'not sent');
    await page.evaluate(() => window.__release());
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'notifications_mark_read'));
    assert(JSON.stringify(await calls('notifications_mark_read')) === JSON.stringify([{ ids: 'all' }]), 'mark-read args');
    await page.getByRole('button', { name: 'Open' }).first().click();
    await page.waitForFunction(() => location.pathname === '/mods/leo/port-gellhorn-hd');
    assert((await calls('open_external')).length === 0, 'an in-app link left the app');
  });

  await check('launch: a reviewed method is confirmed in the dialog; PERMISSION_DENIED shows its text with a button that opens the picker', async () => {
    await open('/settings/launch', 'Settings');
    await page.getByLabel('Launch method').focus();
    await page.getByLabel('Launch method').selectOption('quorvel/vad-iror');
    const dialog = page.getByRole('dialog', { name: 'Review this launch method' });
    await dialog.waitFor();
    assert((await dialog.textContent()).includes('--game {game}/game_scarlett_master.exe'), 'the definition is not shown');
    await eventually(() => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') != null), 'focus did not move into the dialog');
    await axe('launch review dialog');
    await page.screenshot({ path: join(shots, 'setup-launch-review.png') });
    await dialog.getByRole('button', { name: 'Use this launcher' }).click();
    await page.getByText("Quorvel doesn't know where VAD-IROR is installed. Locate larp.exe or larp-nerr.exe in Settings › Game installs.").waitFor();
    await eventually(() => page.evaluate(() => document.activeElement?.tagName === 'SELECT'), 'focus did not come back to the method');
    const set = await calls('launch_setup_set');
    assert(JSON.stringify(set) === JSON.stringify([{ installId: 'gi_main', change: { method: 'quorvel/vad-iror', confirmed: true } }]), JSON.stringify(set));
    // Without the program the launcher's own settings say what is missing.
    await page.getByRole('region', { name: 'VAD-IROR launcher settings' }).getByText('Locate larp.exe or larp-nerr.exe first.').waitFor();
    const text = 'Choose the file again with the picker (or drop it on the window).';
    await page.evaluate((m) => window.__QV_MOCK__.fail('launch_setup_set', { code: 'PERMISSION_DENIED', message: m }), text);
    await page.getByRole('button', { name: 'Choose the program…' }).click();
    const notice = page.locator('.error-notice[data-code="PERMISSION_DENIED"]');
    await notice.getByText(text).waitFor();
    await axe('launch with an error');
    await page.evaluate(() => window.__QV_MOCK__.fail('launch_setup_set', undefined));
    const picks = (await calls('pick_file')).length;
    await notice.getByRole('button').click();
    await page.waitForFunction((n) => window.__QV_MOCK__.calls.filter((c) => c.name === 'pick_file').length > n, picks);
    await page.getByText('/home/player/Games/Launchers/VAD-IROR/larp.exe').waitFor();
    await eventually(async () => (await page.locator('[data-code="programMissing"]').count()) === 0, 'the blocker stayed after the program was picked');
  });

  await check('launch options: each change sends that one option and shows the answer; a refused value shows its message', async () => {
    const options = page.getByRole('group', { name: 'Launcher options' });
    const before = (await calls('launch_setup_set')).length;
    // Each box shows the answer, not the click: clicked, not "checked" (which reads the box at
    // once); each field takes input again once the answer before is in.
    await options.getByLabel('Open the script console').click();
    await options.getByLabel('Launcher profile').selectOption('safe');
    await options.getByLabel('Radio').click();
    await page.waitForFunction((n) => window.__QV_MOCK__.calls.filter((c) => c.name === 'launch_setup_set').length === n + 3, before);
    await page.waitForLoadState('networkidle');
    const sent = (await calls('launch_setup_set')).slice(before).map((a) => a.change);
    assert(
      JSON.stringify(sent) === JSON.stringify([{ options: { console: true } }, { options: { profile: 'safe' } }, { options: { modules: ['hud', 'radio'] } }]),
      JSON.stringify(sent),
    );
    // The three answers are drawn after the three calls went out.
    await eventually(() => options.getByLabel('Open the script console').isChecked(), 'the toggle did not keep the answer');
    await eventually(async () => (await options.getByLabel('Launcher profile').inputValue()) === 'safe', 'the choice did not keep the answer');
    const refusal = 'That is not a valid value for the option "Launcher profile".';
    await page.evaluate((m) => window.__QV_MOCK__.fail('launch_setup_set', { code: 'VALIDATION', message: m }), refusal);
    await options.getByLabel('Launcher profile').selectOption('dev');
    await page.getByText(refusal).waitFor();
    await page.evaluate(() => window.__QV_MOCK__.fail('launch_setup_set', undefined));
    await eventually(async () => (await options.getByLabel('Launcher profile').inputValue()) === 'safe', 'a refused value is shown');
    // The methods list follows the answer: the chosen method is the selected one.
    const methods = await page.evaluate(() => window.__QV_MOCK__.invoke('launch_methods_list', { installId: 'gi_main' }));
    assert(methods.find((m) => m.id === 'quorvel/vad-iror').selected === true, 'the method list lost the choice');
  });

  await check('VAD-IROR settings: a save sends the changed keys with the revision read; a stale revision reloads and says so', async () => {
    const larp = page.getByRole('region', { name: 'VAD-IROR launcher settings' });
    const options = larp.locator('form[data-file="options"]');
    await options.waitFor();
    await larp.getByText('/home/player/Games/Launchers/VAD-IROR', { exact: true }).waitFor();
    await axe('launcher settings');
    const read = await page.evaluate(() => window.__QV_MOCK__.invoke('larp_config_get', { installId: 'gi_main' }));
    const rev = (file) => read.documents.find((d) => d.file === file).revision;
    assert(/^[0-9a-f]{64}$/.test(rev('options')), rev('options'));
    await options.getByLabel('frame_rate').selectOption('30');
    await options.getByRole('button', { name: 'Save' }).click();
    await options.getByRole('status').getByText('Saved.').waitFor();
    const saves = await calls('larp_config_save');
    assert(
      JSON.stringify(saves) === JSON.stringify([{ installId: 'gi_main', change: { file: 'options', revision: rev('options'), values: { frame_rate: '30' } } }]),
      JSON.stringify(saves),
    );
    assert((await options.getByLabel('frame_rate').inputValue()) === '30', 'the saved value is not shown');

    // The launcher's own menu writes settings.ini in between: the page's revision is stale.
    const settings = larp.locator('form[data-file="settings"]');
    await page.evaluate(async (revision) => {
      await window.__QV_MOCK__.invoke('larp_config_save', { installId: 'gi_main', change: { file: 'settings', revision, values: { 'picture.gamma': '20' } } });
    }, rev('settings'));
    await settings.getByLabel('picture.gamma').fill('25');
    await settings.getByRole('button', { name: 'Save' }).click();
    await larp.locator('form[data-file="settings"]').getByText('These settings were changed outside Quorvel, so they were read again.', { exact: false }).waitFor();
    // The notice comes with the refusal; the settings read again follow it.
    await eventually(async () => (await larp.locator('form[data-file="settings"]').getByLabel('picture.gamma').inputValue()) === '20', 'the other edit is not shown');
    const after = await page.evaluate(() => window.__QV_MOCK__.invoke('larp_config_get', { installId: 'gi_main' }));
    assert(after.documents.find((d) => d.file === 'settings').fields.find((f) => f.key === 'gamma').value === '20', 'the stale save wrote');

    // A value the launcher refuses keeps the draft and shows the native message in the form.
    await larp.locator('form[data-file="settings"]').getByLabel('picture.gamma').fill('99');
    await larp.locator('form[data-file="settings"]').getByRole('button', { name: 'Save' }).click();
    await larp.locator('form[data-file="settings"] .error-notice').getByText('Number outside the supported range').waitFor();
    assert((await larp.locator('form[data-file="settings"]').getByLabel('picture.gamma').inputValue()) === '99', 'the draft was lost');
  });

  await check('VAD-IROR folders and game-dir.txt: a folder opens by name; a stale revision reloads and says so; the sync then writes the game folder', async () => {
    const larp = page.getByRole('region', { name: 'VAD-IROR launcher settings' });
    await larp.getByRole('button', { name: 'Open the logs folder' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'larp_folder_open'));
    assert(JSON.stringify(await calls('larp_folder_open')) === JSON.stringify([{ installId: 'gi_main', folder: 'logs' }]), 'folder args');
    const gameDir = larp.locator('[data-file="game-dir"]');
    await gameDir.getByText('Not set yet').waitFor();
    const shown = (await page.evaluate(() => window.__QV_MOCK__.invoke('larp_config_get', { installId: 'gi_main' }))).gameDirectoryRevision;
    // The launcher writes game-dir.txt itself while the page shows the file as it was.
    await page.evaluate((revision) => window.__QV_MOCK__.invoke('larp_game_directory_sync', { installId: 'gi_main', revision }), shown);
    const written = (await page.evaluate(() => window.__QV_MOCK__.invoke('larp_config_get', { installId: 'gi_main' }))).gameDirectoryRevision;
    assert(written !== shown, 'the file did not move on');
    const gets = (await calls('larp_config_get')).length;
    const syncs = (await calls('larp_game_directory_sync')).length;
    await gameDir.getByRole('button', { name: "Use this install's game folder" }).click();
    await gameDir.getByRole('status').getByText('game-dir.txt was changed outside Quorvel', { exact: false }).waitFor();
    await eventually(async () => (await calls('larp_config_get')).length > gets, 'the view was not read again');
    await gameDir.getByText('/home/player/Games/GTA VI', { exact: true }).waitFor();
    // Asked again, the sync goes out with the revision read again and writes the game folder.
    await gameDir.getByRole('button', { name: "Use this install's game folder" }).click();
    await gameDir.getByRole('status').getByText('Saved.').waitFor();
    const sent = (await calls('larp_game_directory_sync')).slice(syncs);
    assert(
      JSON.stringify(sent) === JSON.stringify([{ installId: 'gi_main', revision: shown }, { installId: 'gi_main', revision: written }]),
      `sync args ${JSON.stringify(sent)}`,
    );
    await gameDir.getByText('/home/player/Games/GTA VI', { exact: true }).waitFor();
    await axe('launcher settings after the reload');
    await page.screenshot({ path: join(shots, 'setup-settings-launch.png'), fullPage: true });
  });

  await check('VAD-IROR: a save or a sync refused while a job runs says so, keeps the draft and says nothing of a change outside', async () => {
    const larp = page.getByRole('region', { name: 'VAD-IROR launcher settings' });
    const busy = 'Wait until the running operation finishes.';
    const options = larp.locator('form[data-file="options"]');
    const before = await options.getByLabel('frame_rate').inputValue();
    const draft = before === '40' ? '60' : '40';
    await page.evaluate((m) => window.__QV_MOCK__.fail('larp_config_save', { code: 'CONFLICT', message: m }), busy);
    await options.getByLabel('frame_rate').selectOption(draft);
    await options.getByRole('button', { name: 'Save' }).click();
    await options.locator('.error-notice').getByText(busy).waitFor();
    assert((await options.getByLabel('frame_rate').inputValue()) === draft, 'the draft was lost');
    assert((await larp.getByText('changed outside Quorvel', { exact: false }).count()) === 0, 'a refusal for a running job was told as a change outside');
    await page.evaluate(() => window.__QV_MOCK__.fail('larp_config_save', undefined));
    await options.getByRole('button', { name: 'Save' }).click();
    await options.getByRole('status').getByText('Saved.').waitFor();

    const gameDir = larp.locator('[data-file="game-dir"]');
    await page.evaluate((m) => window.__QV_MOCK__.fail('larp_game_directory_sync', { code: 'CONFLICT', message: m }), busy);
    await gameDir.getByRole('button', { name: "Use this install's game folder" }).click();
    await gameDir.locator('.error-notice').getByText(busy).waitFor();
    assert((await larp.getByText('changed outside Quorvel', { exact: false }).count()) === 0, 'a refused sync was told as a change outside');
    await page.evaluate(() => window.__QV_MOCK__.fail('larp_game_directory_sync', undefined));
  });

  await check('launch: a pending update of the chosen method is reviewed before it is used', async () => {
    await open('/settings/launch', 'Settings');
    const [methods, current] = await page.evaluate(async () => [
      await window.__QV_MOCK__.invoke('launch_methods_list', { installId: 'gi_main' }),
      await window.__QV_MOCK__.invoke('launch_setup_get', { installId: 'gi_main' }),
    ]);
    const vad = methods.find((m) => m.id === 'quorvel/vad-iror');
    await replyWith('launch_setup_get', { ...current, update: { ...vad, version: '2.5.0', selected: false, needsConfirmation: true } });
    await page.evaluate(() => window.__QV_MOCK__.emit('library://changed', { installId: 'gi_main', refs: [] }));
    const pending = page.locator('[data-pending-update]');
    await pending.getByText('version 2.5.0', { exact: false }).waitFor();
    const before = (await calls('launch_setup_set')).length;
    await pending.getByRole('button', { name: 'Review the update' }).click();
    const dialog = page.getByRole('dialog', { name: 'Review this launch method' });
    await dialog.getByText('VAD-IROR 2.5.0').waitFor();
    await dialog.getByRole('button', { name: 'Use this launcher' }).click();
    await page.waitForFunction((n) => window.__QV_MOCK__.calls.filter((c) => c.name === 'launch_setup_set').length > n, before);
    const sent = (await calls('launch_setup_set')).slice(before);
    assert(JSON.stringify(sent) === JSON.stringify([{ installId: 'gi_main', change: { method: 'quorvel/vad-iror', confirmed: true } }]), JSON.stringify(sent));
  });

  await check('games: removing asks first (focus in, Escape gives it back); a refusal is shown as it comes', async () => {
    await open('/settings/games', 'Settings');
    const card = page.locator('[data-install="gi_main"]');
    const remove = card.getByRole('button', { name: 'Remove' });
    await remove.focus();
    await remove.click();
    const dialog = page.getByRole('dialog', { name: 'Remove this install?' });
    await dialog.waitFor();
    await eventually(() => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') != null), 'focus did not move into the dialog');
    await axe('remove install dialog');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await eventually(() => page.evaluate(() => document.activeElement?.textContent === 'Remove'), 'focus did not come back');
    const refusal = 'Wait until the running deploy, install or download finishes.';
    await page.evaluate((m) => window.__QV_MOCK__.fail('games_remove', { code: 'CONFLICT', message: m }), refusal);
    await remove.click();
    await dialog.getByRole('button', { name: 'Remove' }).click();
    await card.getByText(refusal).waitFor();
    const title = await card.locator('.error-notice__title').textContent();
    assert(title === 'The game was not removed', `notice titled ${title}`);
    assert((await page.locator('[data-install="gi_main"]').count()) === 1, 'the install went away after a refusal');
    await page.evaluate(() => window.__QV_MOCK__.fail('games_remove', undefined));
  });

  await check('about: "Check for updates" opens the program-update dialog with the offered version; legal pages open on the site', async () => {
    await open('/settings/about', 'Settings');
    // The features and the account's roles in words, not the program's keys.
    // Drawn from the program's and the account's answers, which may come after the heading.
    const facts = async () => (await page.locator('main .facts').allTextContents()).join(' ');
    await eventually(async () => {
      const now = await facts();
      return now.includes('Creator studio') && now.includes('Automatic load order');
    }, facts);
    const shown = await facts();
    assert(!/creatorStudio|loadOrderAutoSort/.test(shown), shown);
    await replyWith('app_update_check', { version: '0.4.0', notes: 'Faster deploys.', critical: false, forced: false });
    await page.getByRole('button', { name: 'Check for updates' }).click();
    const dialog = page.getByRole('dialog', { name: 'Program update' });
    await dialog.getByText('Version 0.4.0 is available.').waitFor();
    await axe('program update dialog');
    await dialog.getByRole('button', { name: 'Later' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Terms of service' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'open_external'));
    assert(JSON.stringify(await calls('open_external')) === JSON.stringify([{ url: 'https://quorvel.example/legal/terms' }]), 'legal link');
  });

  await check('a folder or link no program opens says so, with the path or address the page asked for to copy: a mod\'s folder, the logs, a link; a sign-in that no browser opened waits and can be cancelled', async () => {
    const logsDir = '/home/player/.local/share/Quorvel/logs';
    const terms = 'https://quorvel.example/legal/terms';
    const cases = [
      {
        // The page asked by the mod's reference: the path is its detail's staging folder.
        name: 'open folder', route: '/mods', title: 'Mods', command: 'mod_open_folder', target: '/home/player/.local/share/Quorvel/staging/scripthaus/trainer-lite', kind: 'folder',
        message: "Couldn't open the folder: xdg-open failed with code 3",
        act: async () => {
          await page.getByRole('button', { name: 'More actions for Trainer Lite' }).click();
          await page.getByRole('menuitem', { name: 'Open folder' }).click();
          return page.getByRole('dialog', { name: "That didn't work for Trainer Lite" });
        },
      },
      {
        name: 'open logs', route: '/settings/diagnostics', title: 'Settings', command: 'logs_open', target: logsDir, kind: 'folder',
        message: "Couldn't open the logs folder: xdg-open was not found",
        act: async () => {
          await page.getByRole('button', { name: 'Open logs' }).click();
          return page.locator('main');
        },
      },
      {
        name: 'a link', route: '/settings/about', title: 'Settings', command: 'open_external', target: terms, kind: 'link',
        message: "Couldn't open the link: no program opens this link",
        act: async () => {
          await page.getByRole('button', { name: 'Terms of service' }).click();
          return page.getByRole('dialog', { name: 'The link did not open' });
        },
      },
    ];
    for (const c of cases) {
      await open(c.route, c.title);
      await page.evaluate(([name, message]) => window.__QV_MOCK__.fail(name, { code: 'INTERNAL', message }), [c.command, c.message]);
      const where = await c.act();
      const notice = where.locator('.error-notice[data-unopened]');
      await notice.waitFor();
      const said = await notice.textContent();
      const title = c.kind === 'link' ? 'No program opened the link' : 'No program opened the folder';
      assert(said.startsWith(title), `${c.name}: ${said}`);
      assert(said.includes(c.kind === 'link' ? 'No program on this computer opens this kind of link' : 'No program on this computer opens folders'), `${c.name}: ${said}`);
      assert(said.includes(c.message), `${c.name}: the native text is gone: ${said}`);
      await notice.getByRole('textbox').waitFor();
      assert((await notice.getByRole('textbox').inputValue()) === c.target, `${c.name}: the copy box holds ${await notice.getByRole('textbox').inputValue()}`);
      await notice.getByRole('button', { name: 'Copy' }).waitFor();
      assert(!said.includes('Something went wrong') && (await notice.getByRole('button', { name: 'Export diagnostics' }).count()) === 0, `${c.name}: shown as a fault of the program`);
      await axe(c.name);
      await page.evaluate((name) => window.__QV_MOCK__.fail(name, undefined), c.command);
    }
    // A loopback sign-in waits for its browser, whether or not one opened, and can be cancelled.
    await open('/mods', 'Mods');
    await page.evaluate(() => window.__QV_MOCK__.emit('auth://state', { state: 'signingIn', method: 'loopback' }));
    const header = page.locator('header');
    await header.getByRole('status').filter({ hasText: 'Signing in' }).waitFor();
    assert((await header.getByRole('textbox').count()) === 0, 'the header offers nothing to copy while signing in');
    await header.getByRole('button', { name: 'Cancel' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'auth_cancel_sign_in'));
  });

  await check('every settings section passes axe, light and dark, with a screenshot', async () => {
    for (const section of ['games', 'privacy', 'storage', 'diagnostics', 'account', 'about']) {
      await open(`/settings/${section}`, 'Settings');
      await page.locator(`[data-section="${section}"] h2`).first().waitFor();
      await page.waitForLoadState('networkidle');
      await axe(`settings ${section}`);
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
      await axe(`settings ${section} dark`);
      await page.screenshot({ path: join(shots, `setup-settings-${section}.png`), fullPage: true });
    }
    await open('/settings/diagnostics', 'Settings');
    await page.getByRole('button', { name: 'Export bundle' }).click();
    await page.getByText('Diagnostics bundle saved').waitFor();
    await open('/settings/diagnostics?fail=diagnostics_export:INTERNAL', 'Settings');
    await page.getByRole('button', { name: 'Export bundle' }).click();
    const failed = page.locator('main .error-notice');
    await failed.waitFor();
    const said = await failed.textContent();
    assert(said.includes('Could not export diagnostics') && said.includes('The mock failed diagnostics_export with INTERNAL.'), said);
    await open('/settings/account', 'Settings');
    await page.locator('main .facts dd[data-state="signedIn"]').waitFor();
    const roles = await page.locator('main .facts dd').allTextContents();
    assert(roles.includes('Creator'), `roles shown as ${roles.join(' | ')}`);
    await open('/settings/account?offlineGrace', 'Settings');
    await page.getByText('Days left offline: 3').waitFor();
    assert(problems.length === 0, problems.join('; '));
  });
} finally {
  await browser.close();
  await server.close();
}
finish();
