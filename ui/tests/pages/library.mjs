// Page tests of the library pages: ui/dist in headless Chromium against the mock adapter.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, eventually, launchBrowser, pageTools, serveDist, uiRoot, watchedPage } from './harness.mjs';

const shots = join(uiRoot, 'test-results');
mkdirSync(shots, { recursive: true });
const { check, assert, finish } = checklist('library pages');

const server = await serveDist();
const browser = await launchBrowser();
const { page, problems } = await watchedPage(browser.context);

const { open, calls, axe } = pageTools(page, server.origin, assert);
const clearCalls = () => page.evaluate(() => window.__QV_MOCK__.calls.splice(0));
/** Flips a mod's switch as a player does, once it takes clicks: it is disabled while a change runs. */
async function flip(name) {
  const sw = page.getByRole('switch', { name: `Enable ${name}` });
  await eventually(() => sw.isEnabled(), `the switch of ${name} stays disabled`);
  await sw.click({ force: true });
}
async function theme(name) {
  await page.click(`.theme-switch input[value="${name}"]`, { force: true });
  await page.waitForFunction((t) => document.documentElement.dataset.theme === t, name);
}

const PAGES = [
  ['/', 'Dashboard', '.counter'],
  ['/mods', 'Mods', '.mod-row'],
  ['/load-order', 'Load order', '.lo-row'],
  ['/downloads', 'Downloads', '.download'],
  ['/updates', 'Updates', '.update'],
  ['/profiles', 'Profiles', '.card'],
];

try {
  await check('axe: no serious or critical issue on each library page, filled and empty, light and dark; a screenshot of each', async () => {
    for (const [path, title, filled] of PAGES) {
      for (const t of ['light', 'dark']) {
        await open(path, title);
        await theme(t);
        await page.waitForSelector(filled);
        await axe(`${path} ${t}`);
        if (t === 'dark') await page.screenshot({ path: join(shots, `library${path === '/' ? '-dashboard' : path.replace('/', '-')}-dark.png`) });
      }
    }
    const empties = [
      ['/?noGame', 'Dashboard', 'No game install yet.'],
      ['/mods?librarySize=0', 'Mods', 'No mods installed yet.'],
      ['/load-order?librarySize=0', 'Load order', 'The active profile has no mods.'],
      ['/updates?signedOut', 'Updates', 'Sign in needed'],
    ];
    for (const [path, title, text] of empties) {
      await open(path, title);
      await theme('dark');
      await page.getByText(text).first().waitFor();
      await axe(`${path} empty`);
      await page.screenshot({ path: join(shots, `library-empty-${title.toLowerCase().replace(' ', '-')}-dark.png`) });
    }
    assert(problems.length === 0, problems.join('; '));
  });

  await check('mods, 5,000 mocked: a window of rows, blanks send no q, the search goes with scope mods and no sort, a tab keeps the other counts', async () => {
    await open('/mods?librarySize=5000', 'Mods');
    await page.waitForSelector('.mod-row');
    const rows = await page.$$eval('.mod-row', (r) => r.length);
    assert(rows > 5 && rows < 80, `${rows} rows drawn`);
    // The tabs' counts are an answer of their own, beside the rows'.
    await eventually(async () => (await page.textContent('[data-tab="all"] .tab__count')) === '5,000', async () => `all count ${await page.textContent('[data-tab="all"] .tab__count')}`);
    await page.$eval('.vlist', (el) => (el.scrollTop = el.scrollHeight));
    await page.waitForFunction(() => [...document.querySelectorAll('.vlist [role="listitem"]')].some((r) => r.getAttribute('aria-posinset') === '5000'));
    await clearCalls();
    await page.fill('input[aria-label="Search your mods"]', '   ');
    await page.waitForTimeout(400);
    for (const args of await calls('mods_list')) assert(!('q' in args.query), `blank q sent: ${JSON.stringify(args)}`);
    await page.fill('input[aria-label="Search your mods"]', 'neon skyline');
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'mods_list' && c.args.query.q === 'neon skyline'));
    const sent = (await calls('mods_list')).find((a) => a.query.q === 'neon skyline').query;
    assert(JSON.stringify(sent) === JSON.stringify({ scope: 'mods', q: 'neon skyline' }), JSON.stringify(sent));
    await page.fill('input[aria-label="Search your mods"]', '');
    await page.click('[data-tab="enabled"]');
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'mods_list' && c.args.query.status === 'enabled'));
    await page.waitForFunction(() => document.querySelector('[data-tab="disabled"] .tab__count')?.textContent !== '0');
    const disabled = await page.textContent('[data-tab="disabled"] .tab__count');
    assert(disabled !== '0' && disabled !== '–', `disabled count ${disabled}`);
    // The rows shown are the enabled tab's once its answer is in (the call was only sent above).
    await eventually(
      () => page.$$eval('.mod-row input[role="switch"]', (s) => s.length > 0 && s.every((x) => x.checked)),
      async () => `a disabled mod listed under enabled: ${await page.$$eval('.mod-row', (rows) => rows.map((r) => r.dataset.ref).join(' '))}`,
    );
  });

  await check('mods: the file conflicts filter the list to the mods they name, each marked, and the query sent stays the filter bar\'s', async () => {
    await open('/mods', 'Mods');
    await page.waitForSelector('.mod-row');
    const all = await page.$$eval('.mod-row', (r) => r.length);
    await clearCalls();
    await page.getByRole('checkbox', { name: 'Only mods in a file conflict' }).check();
    await eventually(async () => (await page.$$eval('.mod-row', (r) => r.length)) < all, 'the list is not filtered');
    const shown = await page.$$eval('.mod-row', (rows) => rows.map((r) => [r.dataset.ref, !!r.querySelector('[data-mark="conflict"]')]));
    assert(shown.length > 0 && shown.every(([, marked]) => marked), `rows shown: ${JSON.stringify(shown)}`);
    for (const args of await calls('mods_list')) assert(JSON.stringify(args.query) === JSON.stringify({ scope: 'mods' }), JSON.stringify(args));
    await page.getByRole('checkbox', { name: 'Only mods in a file conflict' }).uncheck();
    await eventually(async () => (await page.$$eval('.mod-row', (r) => r.length)) === all, 'the filter stays after it was taken off');
  });

  await check('enabling a mod with a declared incompatibility shows the pair; confirming sends mods_set_enabled once with all refs', async () => {
    await open('/mods', 'Mods');
    await page.waitForSelector('.mod-row');
    await page.check('input[aria-label="Select Traffic Density"]');
    await page.check('input[aria-label="Select Vice City Radio"]');
    await clearCalls();
    await page.getByRole('toolbar', { name: 'Selected mods' }).getByRole('button', { name: 'Enable', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'These mods do not work together' });
    await dialog.waitFor();
    assert((await dialog.textContent()).includes("Traffic Density doesn't work together with Realistic Handling."), await dialog.textContent());
    assert((await calls('mods_set_enabled')).length === 0, 'enabled before the confirmation');
    await dialog.getByRole('button', { name: 'Enable anyway' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'mods_set_enabled'));
    const sent = await calls('mods_set_enabled');
    assert(sent.length === 1, `${sent.length} calls`);
    assert(JSON.stringify(sent[0]) === JSON.stringify({ refs: ['grid/traffic-density', 'vice/vice-city-radio'], enabled: true }), JSON.stringify(sent[0]));
  });

  await check('a mod enabled while its requirement is disabled says so beside it, with the switch that meets it, also after the player went to the dashboard (which names both mods); uninstalling what enabled mods need asks only whether to uninstall', async () => {
    await open('/mods', 'Mods');
    await page.waitForSelector('.mod-row');
    await flip('Traffic Density');
    await page.getByRole('dialog', { name: 'These mods do not work together' }).getByRole('button', { name: 'Enable anyway' }).click();
    const row = page.locator('.mod-row[data-ref="grid/traffic-density"]');
    const needs = row.locator('[data-mark="needs"]');
    await needs.waitFor();
    assert((await needs.textContent()).startsWith('Needs Vice City Radio, which is disabled.'), await needs.textContent());
    // The dashboard's deploy issue names the mods as the list does, and back on the list the mod
    // still says what it needs.
    await page.getByRole('navigation').getByRole('link', { name: 'Dashboard' }).click();
    const issue = page.locator('.issue').filter({ hasText: 'needs Vice City Radio' });
    await issue.waitFor();
    await eventually(
      async () => (await issue.textContent()).trim() === 'Error: Traffic Density needs Vice City Radio, which is disabled. Enable Vice City Radio, or disable Traffic Density.',
      async () => (await issue.textContent()).trim(),
    );
    await page.getByRole('navigation').getByRole('link', { name: 'Mods' }).click();
    await needs.waitFor();
    assert((await needs.textContent()).startsWith('Needs Vice City Radio, which is disabled.'), await needs.textContent());
    await needs.getByRole('button', { name: 'Enable Vice City Radio' }).click();
    await page.waitForFunction(() => !document.querySelector('.mod-row[data-ref="grid/traffic-density"] [data-mark="needs"]'));
    await eventually(() => page.getByRole('switch', { name: 'Enable Vice City Radio' }).isChecked(), 'the requirement was not enabled');
    // Disabled again, the mod has nothing to say.
    await flip('Traffic Density');
    await page.waitForFunction(() => !document.querySelector('input[aria-label="Enable Traffic Density"]').checked);
    await flip('Vice City Radio');
    await page.waitForFunction(() => !document.querySelector('input[aria-label="Enable Vice City Radio"]').checked);
    await eventually(async () => (await row.locator('[data-mark="needs"]').count()) === 0, 'a disabled mod still reports its requirement');

    // Uninstalling what an enabled mod needs (Trainer Lite needs ASI Loader): the question is the
    // uninstall's own, with nothing added about the mods that need it.
    await page.focus('button[aria-label="More actions for ASI Loader"]');
    await page.keyboard.press('Enter');
    await page.getByRole('menuitem', { name: 'Uninstall…' }).click();
    const ask = page.getByRole('dialog', { name: 'Uninstall 1 mod?' });
    await ask.waitFor();
    await page.waitForLoadState('networkidle');
    const body = await ask.textContent();
    assert(body.includes('This removes ASI Loader from the library and from every profile.'), body);
    assert(!body.includes('Trainer Lite') && !body.includes('needs'), body);
    await clearCalls();
    await ask.getByRole('button', { name: 'Cancel' }).click();
    assert((await calls('mods_uninstall')).length === 0, 'uninstalled on Cancel');
  });

  await check('the mod menu works by keyboard; the detail pane moves the mod in the load order', async () => {
    await open('/mods', 'Mods');
    await page.focus('button[aria-label="More actions for Trainer Lite"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role="menu"]');
    assert((await page.evaluate(() => document.activeElement?.getAttribute('role'))) === 'menuitem', 'focus in the menu');
    await page.keyboard.press('End');
    assert((await page.evaluate(() => document.activeElement?.textContent)) === 'Uninstall…', 'End reaches Uninstall');
    await page.keyboard.press('Enter');
    const confirm = page.getByRole('dialog', { name: 'Uninstall 1 mod?' });
    await confirm.waitFor();
    await page.keyboard.press('Escape');
    await confirm.waitFor({ state: 'detached' });
    assert((await calls('mods_uninstall')).length === 0, 'uninstalled without confirmation');
    await page.click('.mod-row[data-ref="scripthaus/trainer-lite"] .mod-row__name');
    await page.waitForSelector('aside.detail dd.detail__position');
    await clearCalls();
    await page.getByRole('button', { name: 'Later' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'load_order_move'));
    const [move] = await calls('load_order_move');
    assert(move.modRef === 'scripthaus/trainer-lite' && move.position === 7, JSON.stringify(move));
  });

  await check('load order: Alt+Down sends position + 1 and keeps focus on the moved row; an error issue names its mods; a locked row stays', async () => {
    await open('/load-order', 'Load order');
    await page.waitForSelector('.lo-row');
    const issue = await page.textContent('.issue--error');
    assert(issue.includes('Trainer Lite') && issue.includes('ASI Loader'), issue);
    await clearCalls();
    await page.focus('[data-handle="vice/neon-nights"]');
    await page.keyboard.press('Alt+ArrowDown');
    await page.waitForFunction(() => document.querySelector('.lo-row[data-ref="vice/neon-nights"] .lo-row__pos')?.textContent === '2');
    const [move] = await calls('load_order_move');
    assert(move.modRef === 'vice/neon-nights' && move.position === 2, JSON.stringify(move));
    assert((await page.evaluate(() => document.activeElement?.dataset.handle)) === 'vice/neon-nights', 'focus left the moved row');
    await page.click('.lo-row[data-ref="leo/port-gellhorn-hd"] button[aria-pressed]');
    await page.waitForSelector('.lo-row--locked[data-ref="leo/port-gellhorn-hd"]');
    await clearCalls();
    await page.focus('[data-handle="leo/port-gellhorn-hd"]');
    await page.keyboard.press('Alt+ArrowDown');
    await page.waitForTimeout(100);
    assert((await calls('load_order_move')).length === 0, 'a locked row was moved');
    assert((await page.getAttribute('.lo-row[data-ref="leo/port-gellhorn-hd"]', 'draggable')) === 'false', 'a locked row can be dragged');
    await page.getByRole('button', { name: 'Sort automatically' }).click();
    await page.waitForFunction(() => !document.querySelector('.issue--error'));
  });

  await check('load order: Sort automatically says what it did, also when nothing had to move; a move afterwards ends the word', async () => {
    await open('/load-order', 'Load order');
    await page.waitForSelector('.lo-row');
    const status = page.locator('main p[role="status"].lo-sorted');
    const order = () => page.$$eval('.lo-row', (rows) => rows.map((r) => r.dataset.ref).join(','));
    const before = await order();
    await page.getByRole('button', { name: 'Sort automatically' }).click();
    await eventually(async () => /^Sorted: /u.test((await status.textContent()) ?? ''), async () => `said: ${await status.textContent()}`);
    const after = await order();
    const said = (await status.textContent()) ?? '';
    if (before === after) assert(said === 'Sorted: the order already followed the mods’ rules, nothing moved.', said);
    else assert(/^Sorted: \d+ mods? moved\.$/u.test(said), said);
    // Sorted again: already in order now.
    await page.getByRole('button', { name: 'Sort automatically' }).click();
    await eventually(async () => (await status.textContent()) === 'Sorted: the order already followed the mods’ rules, nothing moved.', async () => `again: ${await status.textContent()}`);
    const row = await page.$$eval('.lo-row:not(.lo-row--locked)', (rows) => rows.map((r) => r.dataset.ref));
    await page.focus(`[data-handle="${row[0]}"]`);
    await page.keyboard.press('Alt+ArrowDown');
    await eventually(async () => ((await status.textContent()) ?? '') === '', async () => `after a move: ${await status.textContent()}`);
  });

  await check('downloads: the eight states show their actions; a change to zero items shows the empty state', async () => {
    await open('/downloads', 'Downloads');
    await page.waitForSelector('.download');
    const actions = await page.$$eval('.download', (ds) =>
      Object.fromEntries(ds.map((d) => [d.dataset.state, [...d.querySelectorAll('[data-action]')].map((b) => b.dataset.action).join(',')])),
    );
    const expected = {
      queued: 'pause,cancel',
      downloading: 'pause,cancel',
      paused: 'resume,cancel',
      verifying: 'cancel',
      installing: 'cancel',
      done: '',
      failed: 'retry',
      cancelled: '',
    };
    assert(JSON.stringify(actions) === JSON.stringify(Object.fromEntries(Object.keys(expected).map((k) => [k, expected[k]]))) || Object.keys(expected).every((k) => actions[k] === expected[k]), JSON.stringify(actions));
    await clearCalls();
    await page.click('.download[data-state="failed"] [data-action="retry"]');
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'download_resume'));
    assert((await calls('install_plan')).length === 0 && (await calls('install_execute')).length === 0, 'retry started a new install');
    await page.evaluate(() => window.__QV_MOCK__.emit('downloads://changed', { items: [] }));
    await page.getByText('No downloads.').waitFor();
  });

  await check('updates: two updates, one with codeConsent, ask first and send codeConsent true only after consent', async () => {
    await open('/updates', 'Updates');
    await page.waitForSelector('.update');
    // A chip is a word of its own: the date before it ends with a space.
    for (const text of await page.locator('.update__main').allInnerTexts()) assert(!/\d[A-Z]/.test(text), `words run together: ${text}`);
    await page.check('input[aria-label="Update Port Gellhorn HD"]');
    await page.check('input[aria-label="Update Trainer Lite"]');
    await clearCalls();
    await page.getByRole('button', { name: 'Update 2 selected' }).click();
    const dialog = page.getByRole('dialog', { name: 'Allow updates that run code?' });
    await dialog.waitFor();
    assert((await calls('updates_apply')).length === 0, 'applied before consent');
    await dialog.getByRole('button', { name: 'Allow and update' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'updates_apply'));
    const [sent] = await calls('updates_apply');
    assert(JSON.stringify(sent) === JSON.stringify({ refs: ['leo/port-gellhorn-hd', 'scripthaus/trainer-lite'], codeConsent: true }), JSON.stringify(sent));
  });

  await check('updates: a pinned update is shown but cannot be chosen, also not by Select all', async () => {
    await open('/updates', 'Updates');
    await page.waitForSelector('.update[data-ref="tide/weather-plus"]');
    const pinned = page.locator('input[aria-label="Update Weather Plus"]');
    assert(await pinned.isDisabled(), 'the pinned update can be chosen');
    assert((await page.locator('.update[data-ref="tide/weather-plus"] .chip').allInnerTexts()).includes('Pinned'), 'not marked pinned');
    await page.getByRole('button', { name: 'Select all' }).click();
    await page.getByRole('button', { name: 'Update 3 selected' }).waitFor();
    assert(!(await pinned.isChecked()), 'Select all chose the pinned update');
    await page.getByRole('button', { name: 'Select none' }).click();
    await page.getByRole('button', { name: 'Update 0 selected' }).waitFor();
  });

  await check('updates: a policy set from an update row is confirmed beside its choice once the backend took it', async () => {
    await open('/updates', 'Updates');
    await page.waitForSelector('.update');
    await clearCalls();
    const row = page.locator('.update', { has: page.locator('input[aria-label="Update Port Gellhorn HD"]') });
    await row.getByRole('combobox', { name: 'Policy' }).selectOption('never');
    await row.getByRole('status').filter({ hasText: 'Update policy set: Never update' }).waitFor();
    const sent = await calls('mod_set_update_policy');
    assert(JSON.stringify(sent) === JSON.stringify([{ modRef: 'leo/port-gellhorn-hd', policy: 'never' }]), JSON.stringify(sent));
  });

  await check('updates: withdrawn revocations are told only while no revocation is in force, in one notice whose dismiss sends all their version ids', async () => {
    await open('/updates?reinstated', 'Updates');
    await page.waitForSelector('[data-revoked="shady/old-texture-pack"]');
    assert((await page.$('[data-reinstated]')) === null, 'a withdrawn revocation shown beside one in force');
    await open('/updates?reinstatedOnly', 'Updates');
    await page.waitForSelector('[data-reinstated="leo/port-gellhorn-hd"]');
    await page.waitForSelector('[data-reinstated="vice/neon-nights"]');
    assert((await page.$('[data-revoked]')) === null, 'a revocation in force shown');
    assert((await page.locator('[data-reinstated-notice]').count()) === 1, 'not one notice');
    await clearCalls();
    await page.locator('[data-reinstated-notice]').getByRole('button', { name: 'Dismiss' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'revocations_dismiss'));
    const sent = await calls('revocations_dismiss');
    assert(JSON.stringify(sent) === JSON.stringify([{ versionIds: ['ver_20', 'ver_31'] }]), JSON.stringify(sent));
  });

  await check('the automatic update report: the first answer counts as seen; a later one with another id is told once, on any page', async () => {
    await open('/', 'Dashboard');
    await eventually(async () => (await calls('updates_auto_report')).length > 0, 'report not asked');
    await page.waitForLoadState('networkidle');
    assert((await page.$('[data-notice="autoUpdate"]')) === null, 'the report stored before the start was told');
    // A run of the automatic update stores another report; the change of the library makes the page ask again.
    await open('/mods', 'Mods');
    await page.evaluate(() => {
      const m = window.__QV_MOCK__;
      m.setAutoUpdateReport({
        id: 'gi_main-1765962000000',
        installId: 'gi_main',
        at: '2026-12-17T09:00:00Z',
        updated: [
          { ref: 'leo/port-gellhorn-hd', name: 'Port Gellhorn HD', from: '1.1.0', to: '1.2.0' },
          { ref: 'vice/neon-nights', name: 'Neon Nights Lighting', from: '1.0.0', to: '1.0.1' },
        ],
        needsConsent: [{ ref: 'scripthaus/trainer-lite', name: 'Trainer Lite', from: '0.9.1', to: '0.9.2', reason: 'the mod runs code in your game; review the update' }],
        skipped: [],
        available: 1,
      });
      m.emit('library://changed', { installId: 'gi_main', refs: [] });
    });
    await page.waitForSelector('[data-notice="autoUpdate"]');
    const text = await page.textContent('[data-notice="autoUpdate"]');
    assert(text.includes('2 mods were updated automatically') && text.includes('Trainer Lite'), text);
    await page.locator('[data-notice="autoUpdate"]').getByRole('button', { name: 'Dismiss' }).click();
    // The same report again is not told twice, nor after a start of the page.
    await page.evaluate(() => window.__QV_MOCK__.emit('library://changed', { installId: 'gi_main', refs: [] }));
    await eventually(async () => (await calls('updates_auto_report')).length >= 3, 'report not asked again');
    await page.waitForLoadState('networkidle');
    assert((await page.$('[data-notice="autoUpdate"]')) === null, 'the same report told again');
    await page.reload();
    await page.waitForSelector('nav[aria-label="Main"] a');
    await page.waitForLoadState('networkidle');
    assert((await page.$('[data-notice="autoUpdate"]')) === null, 'told again after the start');
  });

  await check('profiles: "Race: night?" is saved as "Race night.qvprofile"; an import with two missing mods offers them and shows the plan, names the one made from a file it could not bring and nothing of what the code of its sender did not carry', async () => {
    await open('/profiles', 'Profiles');
    // The share dialog names the mod installed from a file, which the code cannot bring along.
    await page.locator('.card').first().getByRole('button', { name: 'Share code' }).click();
    const share = page.getByRole('dialog');
    await share.locator('[data-notice="not-carried"]').waitFor();
    const notCarried = await share.locator('[data-notice="not-carried"]').textContent();
    assert(notCarried.includes('1 mod of this profile was installed from a file') && notCarried.includes('My Paint Job'), notCarried);
    await share.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('button', { name: 'New profile' }).click();
    await page.getByRole('dialog').getByLabel('Name').fill('Race: night?');
    await page.getByRole('dialog').getByRole('button', { name: 'New profile' }).click();
    await page.waitForSelector('.card:has-text("Race: night?")');
    await clearCalls();
    await page.locator('.card:has-text("Race: night?")').getByRole('button', { name: 'Save to file' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'pick_save_file'));
    const [pick] = await calls('pick_save_file');
    assert(pick.defaultName === 'Race night.qvprofile' && pick.extensions[0] === 'qvprofile', JSON.stringify(pick));
    await page.fill('input[aria-label="Paste a share code or a collection link"]', 'qvp1.someone.code');
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    const missing = page.locator('[data-notice="missing"]');
    await missing.waitFor();
    assert((await missing.textContent()).includes('2 mods'), await missing.textContent());
    const notBrought = await page.locator('[data-notice="not-brought"]').textContent();
    assert(notBrought.includes('1 mod of the shared profile could not be brought') && notBrought.includes('local/harbour-night-skin'), notBrought);
    // Nothing is said of mods the sender's code did not carry: the code names none.
    assert((await page.locator('[data-notice="left-out"]').count()) === 0);
    await missing.getByRole('button', { name: 'Install them' }).click();
    const dialog = page.getByRole('dialog', { name: /Install the missing mods/ });
    await dialog.waitFor();
    await dialog.locator('.plan__item').nth(1).waitFor();
    const items = await dialog.locator('.plan__name').allTextContents();
    assert(items.length === 2 && items[0].includes('city-lights') && items[1].includes('engine-roar'), items.join('|'));
    const [planArgs] = await calls('profile_missing_plan');
    assert(planArgs.mods.length === 2, JSON.stringify(planArgs));
    await page.keyboard.press('Escape');
    await page.fill('input[aria-label="Paste a share code or a collection link"]', 'https://quorvel.example/collections/col_77');
    await page.keyboard.press('Enter');
    await page.waitForURL('**/collections/col_77');
  });

  await check('a failed row action opens over the list, can be closed, and its "Export diagnostics" says where the bundle went', async () => {
    await open('/mods?fail=mod_open_folder:INTERNAL', 'Mods');
    await page.waitForSelector('.mod-row');
    const tops = () => page.$$eval('.mod-row', (rows) => rows.slice(0, 3).map((r) => Math.round(r.getBoundingClientRect().top)));
    const before = await tops();
    const first = page.locator('.mod-row').first();
    await first.getByRole('button', { name: /^More actions for / }).click();
    await page.getByRole('menuitem', { name: 'Open folder' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    assert((await first.locator('.error-notice').count()) === 0, 'the error is drawn inside the row');
    assert(JSON.stringify(await tops()) === JSON.stringify(before), `rows moved: ${before} → ${await tops()}`);
    await dialog.getByRole('button', { name: 'Export diagnostics' }).click();
    await dialog.locator('[data-exported="saved"]').waitFor();
    const saved = await dialog.locator('[data-exported="saved"]').textContent();
    assert(saved === 'Diagnostics bundle saved to /home/player/.local/share/Quorvel/diagnostics/quorvel-diagnostics.zip', saved);
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
    const left = await page.locator('.error-notice').allTextContents();
    assert(left.length === 0, `the error stayed after closing: ${left.join(' | ')}`);
  });

  await check('offline, a notice says so in the user\'s words, once; a game that cannot start is titled so', async () => {
    await open('/updates?fail=updates_check:OFFLINE', 'Updates');
    const notice = page.locator('.error-notice[data-code="OFFLINE"]');
    await notice.waitFor();
    const text = await notice.textContent();
    assert(text.includes('You are offline') && text.includes("Quorvel can't reach its service"), text);
    assert(!text.includes('The mock failed'), `the transport's text is shown: ${text}`);
    await open('/?fail=play:CONFLICT', 'Dashboard');
    await page.getByRole('button', { name: 'Play clean' }).click();
    const failed = page.locator('.error-notice[data-code="CONFLICT"]');
    await failed.waitFor();
    assert((await failed.locator('.error-notice__title').textContent()) === 'The game did not start', await failed.textContent());
    const message = await failed.locator('.error-notice__message').textContent();
    assert(message === 'The mock failed play with CONFLICT.', message);
    await failed.getByRole('button', { name: 'Dismiss' }).click();
    await failed.waitFor({ state: 'detached' });
  });

  await check('profiles: the list follows a create, a rename and a delete without leaving the page', async () => {
    await open('/profiles', 'Profiles');
    await page.getByRole('button', { name: 'New profile' }).click();
    // Enter in the name field does what the dialog's button does.
    await page.getByRole('dialog').getByLabel('Name').fill('Short lived');
    await page.getByRole('dialog').getByLabel('Name').press('Enter');
    const card = (name) => page.locator('.card').filter({ has: page.locator('strong', { hasText: new RegExp(`^${name}$`) }) });
    await card('Short lived').waitFor();
    await card('Short lived').getByRole('button', { name: 'Rename' }).click();
    await page.getByRole('dialog').getByLabel('Name').fill('Renamed');
    await page.getByRole('dialog').getByRole('button', { name: 'Rename' }).click();
    await card('Renamed').waitFor();
    assert((await card('Short lived').count()) === 0, 'old name still shown');
    await card('Renamed').getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await card('Renamed').waitFor({ state: 'detached' });
    await page.waitForLoadState('networkidle');
    assert((await card('Renamed').count()) === 0, 'deleted profile came back');
    const errors = await page.locator('main [role="alert"]').allTextContents();
    assert(errors.length === 0, `an error is shown: ${errors.join(' | ')}`);
    // An imported profile's notice goes when that profile is deleted.
    await page.getByLabel('Paste a share code or a collection link').fill('QV1-abc');
    // Enter imports once the page takes it: not while the delete's work still runs.
    await eventually(() => page.getByRole('button', { name: 'Import', exact: true }).isEnabled(), 'the import is not offered');
    await page.getByLabel('Paste a share code or a collection link').press('Enter');
    await page.getByText('Imported the profile Imported.').waitFor();
    await card('Imported').getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await card('Imported').waitFor({ state: 'detached' });
    assert((await page.getByText('Imported the profile Imported.').count()) === 0, 'the notice of a deleted profile stays');
  });

  await check('profiles: the banner tells the latest change: an import, a new profile, a rename, a switch and a deletion, each replacing the one before', async () => {
    await open('/profiles', 'Profiles');
    const banner = page.locator('[data-notice="profile"]');
    await page.getByLabel('Paste a share code or a collection link').fill('QV1-abc');
    await eventually(() => page.getByRole('button', { name: 'Import', exact: true }).isEnabled(), 'the import is not offered');
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await banner.getByText('Imported the profile Imported.').waitFor();
    await page.getByRole('button', { name: 'New profile' }).click();
    await page.getByRole('dialog').getByLabel('Name').fill('Racing');
    await page.getByRole('dialog').getByRole('button', { name: 'New profile' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await eventually(async () => (await banner.locator('span').first().textContent()) === 'Created the profile Racing. Switch to it to use it.', async () => `the banner says: ${await banner.textContent()}`);
    const card = (name) => page.locator('.card').filter({ has: page.locator('strong', { hasText: new RegExp(`^${name}$`) }) });
    await card('Racing').getByRole('button', { name: 'Rename' }).click();
    await page.getByRole('dialog').getByLabel('Name').fill('Racing nights');
    await page.getByRole('dialog').getByRole('button', { name: 'Rename' }).click();
    await eventually(async () => (await banner.locator('span').first().textContent()) === 'Renamed Racing to Racing nights.', async () => `the banner says: ${await banner.textContent()}`);
    assert((await page.locator('[data-notice="profile"]').count()) === 1, 'two banners');
    // A switch, then the deletion of another profile: the deletion has its own word, and the
    // switch's is over.
    await card('Story run').getByRole('button', { name: 'Switch to' }).click();
    await eventually(async () => (await banner.locator('span').first().textContent()) === 'Switched to Story run.', async () => `the banner says: ${await banner.textContent()}`);
    await card('Racing nights').getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await card('Racing nights').waitFor({ state: 'detached' });
    await eventually(async () => (await banner.locator('span').first().textContent()) === 'Deleted the profile Racing nights.', async () => `the banner says: ${await banner.textContent()}`);
    // And the notices of the import are over once a change of another profile follows.
    assert((await page.locator('[data-notice="missing"], [data-notice="not-brought"], [data-notice="left-out"]').count()) === 0, 'the notices of the import stay');
    // Back to the first profile, for the checks after this one.
    await card('Default').getByRole('button', { name: 'Switch to' }).click();
    await eventually(async () => (await banner.locator('span').first().textContent()) === 'Switched to Default.', async () => `the banner says: ${await banner.textContent()}`);
  });

  await check('the "…" menu of the last row of the mods list opens whole over the page, above its button where the window has no room below', async () => {
    await open('/mods', 'Mods');
    await page.waitForSelector('.mod-row');
    await page.$eval('.vlist', (el) => (el.scrollTop = el.scrollHeight));
    const last = await page.$$eval('.mod-row', (rows) => rows.at(-1).dataset.ref);
    const name = await page.locator(`.mod-row[data-ref="${last}"] .mod-row__name strong`).textContent();
    await page.getByRole('button', { name: `More actions for ${name}`, exact: true }).click();
    const menu = page.getByRole('menu', { name });
    await menu.waitFor();
    // Every item is drawn where it stands: nothing of the list or the page lies over it.
    const hidden = await menu.evaluate((m) =>
      [...m.querySelectorAll('[role^="menuitem"]')]
        .filter((item) => {
          const r = item.getBoundingClientRect();
          const inWindow = r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
          const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height - 2);
          return !inWindow || !item.contains(top);
        })
        .map((item) => item.textContent),
    );
    assert(hidden.length === 0, `cut off or covered: ${hidden.join(', ')}`);
    await menu.getByRole('menuitem', { name: 'Uninstall…' }).click();
    await page.getByRole('dialog', { name: 'Uninstall 1 mod?' }).getByRole('button', { name: 'Cancel' }).click();
    // Scrolling the list puts the menu away: it would stand beside a row it no longer names.
    await page.getByRole('button', { name: `More actions for ${name}`, exact: true }).click();
    await menu.waitFor();
    await page.$eval('.vlist', (el) => (el.scrollTop = 0));
    await menu.waitFor({ state: 'detached' });
  });

  await check('a file mod and a catalogue mod of one name are told apart in the uninstall question and in the load order, as in the mods list', async () => {
    await open('/mods?twins', 'Mods');
    await page.waitForSelector('.mod-row');
    const refs = ['vice/neon-nights', 'local/my-paint-job'];
    for (const ref of refs) await page.locator(`.mod-row[data-ref="${ref}"] input[type="checkbox"]:not([role="switch"])`).check();
    await page.getByRole('toolbar', { name: 'Selected mods' }).getByRole('button', { name: /^Uninstall/ }).click();
    const ask = page.getByRole('dialog', { name: 'Uninstall 2 mods?' });
    await ask.waitFor();
    const question = await ask.locator('p').first().textContent();
    assert(question.includes('Neon Nights Lighting (from the catalogue), Neon Nights Lighting (from a file)'), question);
    await ask.getByRole('button', { name: 'Cancel' }).click();
    // One mod's own menu says which of the two goes.
    await page.getByRole('button', { name: 'More actions for Neon Nights Lighting' }).last().click();
    await page.getByRole('menuitem', { name: 'Uninstall…' }).click();
    const one = page.getByRole('dialog', { name: 'Uninstall 1 mod?' });
    assert(/Neon Nights Lighting \(from (a file|the catalogue)\)/u.test(await one.locator('p').first().textContent()), await one.textContent());
    await one.getByRole('button', { name: 'Cancel' }).click();

    await open('/load-order?twins', 'Load order');
    await page.waitForSelector('.lo-row');
    const chip = (ref) => page.locator(`.lo-row[data-ref="${ref}"] [data-mark="source"]`);
    await chip('local/my-paint-job').waitFor();
    assert((await chip('local/my-paint-job').textContent()) === 'From a file', await chip('local/my-paint-job').textContent());
    assert((await chip('vice/neon-nights').textContent()) === 'From the catalogue', await chip('vice/neon-nights').textContent());
    assert((await chip('leo/port-gellhorn-hd').count()) === 0, 'a mod with a name of its own says where it came from');
    const handles = await page.$$eval('[data-handle]', (hs) => hs.map((h) => h.getAttribute('aria-label')).filter((l) => l.includes('Neon Nights Lighting')));
    assert(new Set(handles).size === 2, `the handles read alike: ${handles.join(' | ')}`);
  });

  await check('each page shows its error state and its action; GAME_NOT_FOUND on the dashboard leads to adding a game', async () => {
    const cases = [
      ['/mods?fail=mods_list:OFFLINE', 'Mods', 'Try again'],
      ['/load-order?fail=load_order_get:NOT_SIGNED_IN', 'Load order', 'Sign in'],
      ['/downloads?fail=downloads_list:INTERNAL', 'Downloads', 'Export diagnostics'],
      ['/updates?fail=updates_check:OFFLINE', 'Updates', 'Try again'],
      ['/profiles?fail=profiles_list:GAME_NOT_FOUND', 'Profiles', 'Add the game'],
      ['/?fail=games_list:GAME_NOT_FOUND', 'Dashboard', 'Add the game'],
    ];
    for (const [path, title, action] of cases) {
      await open(path, title);
      const alert = page.locator('main [role="alert"]').first();
      await alert.waitFor();
      await alert.getByRole('button', { name: action }).waitFor();
    }
    await page.locator('main [role="alert"]').getByRole('button', { name: 'Add the game' }).click();
    await page.waitForURL('**/onboarding');
    problems.length = 0;
  });

  await check('the command palette opens with Ctrl+K and runs by keyboard', async () => {
    await open('/', 'Dashboard');
    await page.keyboard.press('Control+k');
    await page.getByRole('dialog', { name: 'Go to' }).waitFor();
    await page.keyboard.type('load');
    await page.keyboard.press('Enter');
    await page.waitForURL('**/load-order');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('trainer');
    await page.waitForSelector('[role="option"]:has-text("Trainer Lite")');
    await page.keyboard.press('ArrowDown');
    const sent = await calls('mods_list');
    assert(sent.some((a) => a.query.q === 'trainer' && a.query.scope === 'mods'), JSON.stringify(sent));
    await page.keyboard.press('Escape');
  });

  await check('play is busy until its answer, then the game shows as running', async () => {
    await open('/', 'Dashboard');
    await page.getByRole('button', { name: 'Play modded' }).click();
    await page.waitForSelector('[data-running="true"]');
    await page.waitForLoadState('networkidle');
    assert((await page.getAttribute('[data-running]', 'data-running')) === 'true', 'the answer turned the game off again');
    await eventually(() => page.getByRole('button', { name: 'Play modded' }).isDisabled(), 'Play enabled while the game runs');
    // The game the player just started is no error of the deploy section: it says deploys wait.
    await page.getByText('Deploying and restoring vanilla wait until you close the game.').waitFor();
    assert((await page.locator('.issue--error').count()) === 0, 'the running game shown as an error');
    await eventually(() => page.getByRole('button', { name: 'Deploy now' }).isDisabled(), 'Deploy enabled while the game runs');
    const [args] = await calls('play');
    assert(args.mode === 'modded', JSON.stringify(args));
  });

  await check('the jobs tray covers at most the lower half of the window, also with many jobs: the controls above stay clickable', async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    try {
      await open('/', 'Dashboard');
      await page.getByRole('button', { name: 'Play modded' }).waitFor();
      await page.evaluate(() => {
        const mock = window.__QV_MOCK__;
        for (let i = 0; i < 4; i++) mock.emit('job://progress', { jobId: `job_run_${i}`, kind: 'install', done: i, total: 9, message: `Installing mod ${i}` });
        for (let i = 0; i < 3; i++)
          mock.emit('job://finished', { jobId: `job_bad_${i}`, ok: false, error: { code: 'HASH_MISMATCH', message: `The file ${'f'.repeat(64)} does not match its checksum.` } });
      });
      await page.waitForFunction(() => document.querySelectorAll('.jobs .job').length === 7);
      const tray = await page.locator('.jobs').boundingBox();
      assert(tray.y >= 700 / 2 - 1, `the tray reaches up to ${tray.y}px`);
      for (const name of ['Play modded', 'Play clean']) {
        const hit = await page.getByRole('button', { name }).evaluate((b) => {
          const r = b.getBoundingClientRect();
          return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
        });
        assert(hit, `${name} is covered`);
      }
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  await check('with the jobs tray up, the last row of a long page scrolls above it and can be clicked', async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    try {
      await open('/settings/about', 'Settings');
      await page.evaluate(() => {
        const mock = window.__QV_MOCK__;
        for (let i = 0; i < 3; i++) mock.emit('job://progress', { jobId: `job_tall_${i}`, kind: 'install', done: i, total: 9, message: `Installing mod ${i}` });
      });
      await page.waitForFunction(() => document.querySelectorAll('.jobs .job').length === 3);
      // Scrolled to the end, the page's last control lies clear of the tray.
      await page.evaluate(() => {
        const main = document.querySelector('main');
        main.scrollTop = main.scrollHeight;
      });
      const hit = await page.evaluate(() => {
        const controls = [...document.querySelectorAll('main button, main a')].filter((e) => e.getBoundingClientRect().height > 0);
        const last = controls[controls.length - 1];
        const r = last.getBoundingClientRect();
        return last.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
      });
      assert(hit, 'the last control of the page stays under the jobs tray');
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  await check('with jobs in the tray, no control of a page lies under it: every control in view can be clicked (Updates, Mods, Dashboard; wide and narrow)', async () => {
    for (const [width, height] of [
      [1120, 720],
      [1600, 1000],
    ]) {
      await page.setViewportSize({ width, height });
      try {
        for (const [path, title, ready] of [
          ['/updates', 'Updates', '.update select'],
          ['/mods', 'Mods', '.mod-row'],
          ['/', 'Dashboard', 'text=Play modded'],
        ]) {
          await open(path, title);
          await page.waitForSelector(ready);
          await page.evaluate(() => {
            const mock = window.__QV_MOCK__;
            mock.emit('job://progress', { jobId: 'job_cover_run', kind: 'install', done: 1, total: 4, message: 'Installing' });
            mock.emit('job://finished', { jobId: 'job_cover_bad', ok: false, error: { code: 'DOWNLOAD_FAILED', message: 'The download stopped.' } });
          });
          await page.waitForFunction(() => document.querySelectorAll('.jobs .job').length === 2);
          const covered = await page.evaluate(() => {
            const main = document.querySelector('main').getBoundingClientRect();
            return [...document.querySelectorAll('main button, main select, main input, main a')]
              .filter((e) => {
                const r = e.getBoundingClientRect();
                return r.height > 0 && r.width > 0 && r.top >= main.top && r.bottom <= Math.min(main.bottom, innerHeight);
              })
              .filter((e) => {
                const r = e.getBoundingClientRect();
                const at = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
                return !(e === at || e.contains(at) || at?.closest('label')?.contains(e));
              })
              .map((e) => e.getAttribute('aria-label') || e.textContent.trim().slice(0, 40));
          });
          assert(covered.length === 0, `${path} at ${width}×${height}: under the tray: ${covered.join(', ')}`);
          await page.evaluate(() => {
            const shown = document.querySelectorAll('.jobs .job button');
            shown.forEach((b) => b.click());
            window.__QV_MOCK__.emit('job://finished', { jobId: 'job_cover_run', ok: true });
          });
        }
      } finally {
        await page.setViewportSize({ width: 1280, height: 800 });
      }
    }
  });

  await check('an automatic deploy (a deploy no page started) shows while it runs; its success is not announced, its failure is', async () => {
    await open('/', 'Dashboard');
    await page.getByRole('button', { name: 'Play modded' }).waitFor();
    await clearCalls();
    const auto = 'Automatic deploy after your library changed';
    await page.evaluate(() => window.__QV_MOCK__.emit('job://progress', { jobId: 'job_auto_ok', kind: 'deploy', done: 1, total: 3, message: 'Deploying' }));
    await page.locator('.jobs').getByText(auto).waitFor();
    await page.evaluate(() => window.__QV_MOCK__.emit('job://finished', { jobId: 'job_auto_ok', ok: true }));
    await page.waitForFunction(() => !document.querySelector('[data-job-id="job_auto_ok"]'));
    assert((await page.locator('.jobs').getByText('Done').count()) === 0, 'the automatic deploy is shown as done');
    assert((await calls('notifications_toast')).length === 0, `toasted: ${JSON.stringify(await calls('notifications_toast'))}`);
    // One the player started is told as ever, and so is an automatic deploy that failed.
    await page.getByRole('button', { name: 'Deploy now' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'notifications_toast'));
    await page.evaluate(() => {
      const mock = window.__QV_MOCK__;
      mock.emit('job://progress', { jobId: 'job_auto_bad', kind: 'deploy', done: 0, total: 3, message: 'Deploying' });
      mock.emit('job://finished', { jobId: 'job_auto_bad', ok: false, error: { code: 'DEPLOY_FAILED', message: 'A file of the game is in use.' } });
    });
    await page.locator('[data-job-id="job_auto_bad"]').getByText('A file of the game is in use.').waitFor();
    // The toast is asked for once the tray has drawn the failure.
    await eventually(
      async () => (await calls('notifications_toast')).some((n) => n.title === auto && n.body === 'A file of the game is in use.'),
      async () => JSON.stringify(await calls('notifications_toast')),
    );
  });

  await check('the updates on offer are asked again after every finished job, a deploy and a failed one too, and when the library changed', async () => {
    await open('/', 'Dashboard');
    await page.getByRole('button', { name: 'Play modded' }).waitFor();
    await page.waitForLoadState('networkidle');
    await clearCalls();
    await page.getByRole('button', { name: 'Deploy now' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'notifications_toast'));
    await eventually(async () => (await calls('updates_check')).length === 1, async () => `${(await calls('updates_check')).length} update checks after the deploy`);
    await page.evaluate(() => {
      const mock = window.__QV_MOCK__;
      mock.emit('job://progress', { jobId: 'job_offline', kind: 'install', done: 0, total: 2, message: 'Downloading' });
      mock.emit('job://finished', { jobId: 'job_offline', ok: false, error: { code: 'OFFLINE', message: "You're offline. This needs a connection to Quorvel." } });
    });
    await eventually(async () => (await calls('updates_check')).length === 2, async () => `${(await calls('updates_check')).length} update checks after the failed job`);
    await page.evaluate(() => window.__QV_MOCK__.emit('library://changed', { installId: 'gi_main', refs: ['vice/neon-nights'] }));
    await eventually(async () => (await calls('updates_check')).length === 3, async () => `${(await calls('updates_check')).length} update checks after the library changed`);
  });

  await check('updates: a failed check never says the mods are up to date; signed out the page offers the sign-in, not a check that cannot run', async () => {
    await open('/updates?noUpdates', 'Updates');
    const upToDate = page.getByText('All your mods are up to date.', { exact: true });
    await upToDate.waitFor();
    await page.evaluate(() => window.__QV_MOCK__.fail('updates_check', { code: 'OFFLINE', message: "You're offline. This needs a connection to Quorvel." }));
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.locator('main [data-code="OFFLINE"]').waitFor();
    assert((await upToDate.count()) === 0, 'offline and up to date at once');
    assert((await page.locator('main [role="status"][data-checked]').count()) === 0, 'the failed check is told as a finished one');
    // Reached again, the check says what it found.
    await page.evaluate(() => window.__QV_MOCK__.fail('updates_check', undefined));
    await page.locator('main [data-code="OFFLINE"]').getByRole('button', { name: 'Try again' }).click();
    await upToDate.waitFor();
    await page.locator('main [role="status"][data-checked]').waitFor();
    assert((await page.locator('main [data-code="OFFLINE"]').count()) === 0, 'the offline notice stays after a check that reached the service');

    await open('/updates?signedOut', 'Updates');
    const notice = page.locator('main [data-code="NOT_SIGNED_IN"]');
    await notice.waitFor();
    assert((await notice.textContent()).includes('Checking your mods for updates needs your Quorvel account.'), await notice.textContent());
    assert((await page.getByRole('button', { name: 'Check for updates' }).count()) === 0, 'a check button that cannot check');
    assert((await page.getByRole('button', { name: /^Update \d+ selected$/ }).count()) === 0, 'an update button signed out');
    await clearCalls();
    await notice.getByRole('button', { name: 'Sign in' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'auth_sign_in'));
    // Once signed in the page checks by itself and offers its check again.
    await page.getByRole('button', { name: 'Check for updates' }).waitFor();
    await page.locator('.update').first().waitFor();
    assert((await calls('updates_check')).length >= 1, 'no check after the sign-in');
  });

  await check('install from file while signed out answers the press: one "Sign in needed" that names the install, before any file chooser opens', async () => {
    await open('/mods?signedOut', 'Mods');
    await page.locator('[data-code="NOT_SIGNED_IN"]').first().waitFor();
    await clearCalls();
    await page.locator('.toolbar').getByRole('button', { name: 'Install from file' }).click();
    await page.getByText('Sign in to Quorvel to install mods from a file.').waitFor();
    assert((await calls('pick_file')).length === 0, 'the file chooser opened');
    assert((await page.locator('[data-code="NOT_SIGNED_IN"]').count()) === 1, `${await page.locator('[data-code="NOT_SIGNED_IN"]').count()} notices`);
    // The notice takes the focus once it is drawn.
    const focused = () => page.evaluate(() => document.activeElement?.closest('[data-code]')?.textContent + ' | ' + document.activeElement?.textContent);
    await eventually(async () => (await focused()) === 'Sign in neededSign in to Quorvel to install mods from a file.Sign inDismiss | Sign in', async () => `focus on ${await focused()}`);
    // A dropped file is not installed either.
    await page.evaluate(() => window.__QV_MOCK__.dropFiles(['/home/player/Downloads/neon.qorv']));
    await page.waitForTimeout(300);
    assert((await calls('install_file')).length === 0, 'the dropped file was sent');
    assert((await page.locator('[data-code="NOT_SIGNED_IN"]').count()) === 1, 'a second notice after the drop');
  });

  await check('signed out, the load order says "Sign in needed" once, not again for its file conflicts', async () => {
    await open('/load-order?signedOut', 'Load order');
    await page.locator('[data-code="NOT_SIGNED_IN"]').first().waitFor();
    await page.waitForLoadState('networkidle');
    assert((await page.locator('[data-code="NOT_SIGNED_IN"]').count()) === 1, `${await page.locator('[data-code="NOT_SIGNED_IN"]').count()} notices`);
    assert((await page.getByRole('heading', { name: 'File conflicts' }).count()) === 0, 'an empty conflicts section');
  });

  await check('a sign-in from a "Sign in needed" notice that goes back to signed out says that it did not finish', async () => {
    await open('/mods?signedOut&signInFails', 'Mods');
    const notice = page.locator('main [data-code="NOT_SIGNED_IN"]');
    await notice.getByRole('button', { name: 'Sign in' }).click();
    const problem = page.getByRole('region', { name: 'Account problem' });
    await problem.getByText('Signing in did not finish').waitFor();
    await problem.getByText('The sign-in page could not be reached, or it did not let you in. Check your internet connection, then try again.').waitFor();
    assert((await calls('auth_sign_in')).length === 1, 'no sign-in asked');
  });

  await check('offline and signed out, "Sign in needed" says at once that signing in needs a connection, and once after the press', async () => {
    const offline = "Signing in needs a connection to Quorvel's service, and it can't be reached. Check your internet connection, then try again.";
    // The program's own call at start found the service out of reach.
    await open('/mods?realBackend&signedOut&fail=catalog_get:OFFLINE&signInFails', 'Mods');
    const notice = page.locator('main [data-code="NOT_SIGNED_IN"]');
    await notice.getByText(offline).waitFor();
    assert((await calls('auth_sign_in')).length === 0, 'a sign-in was asked');
    await notice.getByRole('button', { name: 'Sign in' }).click();
    await eventually(async () => (await calls('auth_sign_in')).length === 1, 'no sign-in asked');
    await page.waitForTimeout(200);
    assert((await notice.getByText(offline).count()) === 1, `said ${await notice.getByText(offline).count()} times`);
    // With the service within reach, the notice asks for the sign-in alone.
    await open('/mods?realBackend&signedOut', 'Mods');
    await page.locator('main [data-code="NOT_SIGNED_IN"]').waitFor();
    assert((await page.getByText(offline).count()) === 0, 'said while online');
  });

  await check('disabling a mod that enabled mods need disables it at once, asking nothing; the page then says the automatic deploy was skipped and why', async () => {
    await open('/mods', 'Mods');
    await page.waitForSelector('.mod-row');
    // Traffic Density needs Vice City Radio: both enabled.
    for (const name of ['Vice City Radio', 'Traffic Density']) {
      const sw = page.getByRole('switch', { name: `Enable ${name}` });
      if (await sw.isChecked()) continue;
      await flip(name);
      // The answer either names a clash (a dialog) or enables the mod: wait for one of the two.
      const pair = page.getByRole('dialog', { name: 'These mods do not work together' });
      const asked = await page
        .waitForFunction((n) => document.querySelector('[role="dialog"]') ? 'asked' : document.querySelector(`input[aria-label="Enable ${n}"]`)?.checked && 'enabled', name)
        .then((h) => h.jsonValue());
      if (asked === 'asked') await pair.getByRole('button', { name: 'Enable anyway' }).click();
      await page.waitForFunction((n) => document.querySelector(`input[aria-label="Enable ${n}"]`)?.checked, name);
    }
    await clearCalls();
    await flip('Vice City Radio');
    await page.waitForFunction(() => !document.querySelector('input[aria-label="Enable Vice City Radio"]').checked);
    assert((await page.getByRole('dialog').count()) === 0, 'a question before the disable');
    const sent = await calls('mods_set_enabled');
    assert(JSON.stringify(sent) === JSON.stringify([{ refs: ['vice/vice-city-radio'], enabled: false }]), JSON.stringify(sent));
    // Nothing is read of the other enabled mods before the disable goes out.
    const before = await page.evaluate(() => {
      const all = window.__QV_MOCK__.calls.map((c) => c.name);
      return all.slice(0, all.indexOf('mods_set_enabled'));
    });
    assert(!before.includes('mod_get') && !before.includes('load_order_get'), before.join(', '));
    const skipped = page.locator('[data-notice="autoDeploySkipped"]');
    await skipped.waitFor();
    const said = await skipped.textContent();
    // The reason names the mods, as the Dashboard's issue does, and what to do.
    assert(
      said.includes('Your changes were not deployed to the game automatically: Traffic Density needs Vice City Radio, which is disabled. Enable Vice City Radio, or disable Traffic Density.'),
      said,
    );
    await axe('auto-deploy skipped');
    // Met again, the notice goes.
    await flip('Vice City Radio');
    await skipped.waitFor({ state: 'detached' });
    await flip('Traffic Density');
    await page.waitForFunction(() => !document.querySelector('input[aria-label="Enable Traffic Density"]').checked);
  });

  await check('a mod installed from a file that needs a mod the library lacks says so at once: its chip and the banner name it, say it is not installed and what to do', async () => {
    await open('/mods', 'Mods');
    await page.waitForSelector('.mod-row');
    await page.evaluate(() => window.__QV_MOCK__.dropFiles(['/home/player/Downloads/night-ferry-1.0.0.qorv']));
    // Right after the install, without switching anything: the chip beside the mod.
    const chip = page.locator('.mod-row[data-ref="tinkerer/night-ferry"] [data-needs="coastline/keys-ferry-routes"]');
    await chip.waitFor();
    await eventually(
      async () => (await chip.textContent()).startsWith('Needs Keys Ferry Routes, which is not installed.'),
      async () => `the chip says ${await chip.textContent()}`,
    );
    assert((await chip.getByRole('link', { name: 'Get Keys Ferry Routes' }).getAttribute('href')) === '/mods/coastline/keys-ferry-routes', 'no way to get it');
    // The automatic deploy it stops says the same, and what to do.
    const skipped = page.locator('[data-notice="autoDeploySkipped"]');
    await eventually(
      async () =>
        ((await skipped.textContent().catch(() => '')) ?? '').includes(
          'Night Ferry needs Keys Ferry Routes, which is not installed. Install Keys Ferry Routes, or disable Night Ferry.',
        ),
      async () => `the notice says ${await skipped.textContent().catch(() => 'nothing')}`,
    );
    assert(!(await skipped.textContent()).includes('not enabled in this profile'), await skipped.textContent());
    // The Dashboard, where the notice leads, words it the same.
    await skipped.getByRole('link', { name: 'Open the Dashboard' }).click();
    await page.locator('.issue').filter({ hasText: 'Night Ferry needs Keys Ferry Routes, which is not installed.' }).waitFor();
    // Switched off, it stops the deploy no more.
    await page.getByRole('navigation').getByRole('link', { name: 'Mods' }).click();
    await flip('Night Ferry');
    await page.waitForFunction(() => !document.querySelector('input[aria-label="Enable Night Ferry"]').checked);
    await skipped.waitFor({ state: 'detached' });
  });

  await check('what Verify found goes once the library changed (an uninstall of a deployed mod) or a deploy ended', async () => {
    await open('/', 'Dashboard');
    await page.getByRole('button', { name: 'Verify' }).click();
    const ok = page.getByText('No deployed file was changed.');
    await ok.waitFor();
    await page.evaluate(() => window.__QV_MOCK__.emit('library://changed', { installId: 'inst_steam', refs: ['leo/port-gellhorn-hd'] }));
    await ok.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Verify' }).click();
    await ok.waitFor();
    await page.evaluate(() => {
      window.__QV_MOCK__.emit('job://progress', { jobId: 'job_auto', kind: 'deploy', done: 0, total: 1, message: 'Deploying' });
      window.__QV_MOCK__.emit('job://finished', { jobId: 'job_auto', ok: true });
    });
    await ok.waitFor({ state: 'detached' });
  });

  await check('a restore reads "Restoring…" on its own button, not "Deploying…"; the preview is read again after it', async () => {
    await open('/', 'Dashboard');
    await page.getByRole('button', { name: 'Restore vanilla' }).waitFor();
    await clearCalls();
    // It asks first: Cancel leaves the game as it is.
    await page.getByRole('button', { name: 'Restore vanilla' }).click();
    const ask = page.getByRole('dialog', { name: 'Restore the game to vanilla?' });
    await ask.getByRole('button', { name: 'Cancel' }).click();
    await ask.waitFor({ state: 'detached' });
    assert((await calls('restore_vanilla')).length === 0, 'restored without asking');
    await page.getByRole('button', { name: 'Restore vanilla' }).click();
    await ask.getByRole('button', { name: 'Restore vanilla' }).click();
    // Read in one look while the restore runs: it is a timed job that may end between two reads.
    const during = await page
      .waitForFunction(() => {
        const buttons = [...document.querySelectorAll('button')];
        if (!buttons.some((b) => b.textContent === 'Restoring…')) return null;
        return { deploying: buttons.some((b) => b.textContent === 'Deploying…'), deployDisabled: buttons.find((b) => b.textContent === 'Deploy now')?.disabled ?? null };
      })
      .then((h) => h.jsonValue());
    assert(!during.deploying, 'deploy button reads Deploying during a restore');
    assert(during.deployDisabled === true, `deploy enabled during a restore: ${JSON.stringify(during)}`);
    await page.getByRole('button', { name: 'Restore vanilla' }).waitFor();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'deploy_preview'));
  });

  await check('a deploy held back by one cut short earlier says that Restore vanilla is the way out; Deploy now stays off until then', async () => {
    await open('/?interrupted', 'Dashboard');
    await page.locator('.issue').filter({ hasText: 'A previous deploy was interrupted and must be recovered first.' }).waitFor();
    const note = await page.locator('[data-way-out="restore"]').textContent();
    assert(note.startsWith('Restore vanilla is the way out: ') && note.includes("also when its journal can't be used"), note);
    assert(await page.getByRole('button', { name: 'Deploy now' }).isDisabled(), 'Deploy now enabled');
    assert(await page.getByRole('button', { name: 'Restore vanilla' }).isEnabled(), 'Restore vanilla disabled');
    await axe('a deploy held back by one cut short');
    // Without a deploy cut short, no such note.
    await open('/', 'Dashboard');
    await page.locator('[data-up-to-date]').waitFor();
    assert((await page.$('[data-way-out]')) === null, 'the note without a deploy cut short');
  });

  await check('a missing loader shows its banner, whose button plans the loader install in the install dialog', async () => {
    await open('/mods?loaderMissing', 'Mods');
    const banner = page.locator('[data-banner="loader"]');
    await banner.waitFor();
    assert((await banner.textContent()).includes('ASI Loader is needed by 1 enabled mod '), await banner.textContent());
    await banner.getByRole('button', { name: 'Install' }).click();
    const dialog = page.getByRole('dialog', { name: 'Install ASI Loader' });
    await dialog.waitFor();
    // The dialog opens before it asks for the loader's plan.
    const [args] = await eventually(() => calls('loader_install').then((c) => (c.length ? c : null)), 'the loader install was not planned');
    assert(args.id === 'asi', JSON.stringify(args));
    await page.keyboard.press('Escape');
  });

  await check('restore vanilla works in recovery while deploys are unfinished', async () => {
    await page.goto(server.origin + '/?recovery');
    await page.waitForSelector('main.recovery h1');
    await page.getByRole('button', { name: 'Restore vanilla' }).click();
    await page.getByText('The game folder is vanilla again.').waitFor();
    assert((await calls('restore_vanilla')).length === 1, 'restore not called once');
  });

  await check('"Check for updates" says what it found, from the Updates page and from the command palette', async () => {
    for (const how of ['button', 'palette']) {
      await open('/updates', 'Updates');
      await page.locator('.update').first().waitFor();
      await clearCalls();
      if (how === 'button') {
        await page.getByRole('button', { name: 'Check for updates' }).click();
      } else {
        await page.keyboard.press('Control+k');
        await page.getByRole('dialog', { name: 'Go to' }).getByRole('combobox').fill('Check for updates');
        await page.keyboard.press('Enter');
      }
      const said = page.locator('[data-checked]');
      await said.waitFor();
      // The line and the list are read from the same check, drawn once both answers are in.
      const agree = async () => {
        const text = (await said.textContent()).trim();
        const count = await page.locator('.update').count();
        return new RegExp(`^Checked at .+: ${count} updates?\\.$`, 'u').test(text);
      };
      await eventually(agree, async () => `${how}: ${(await said.textContent()).trim()} beside ${await page.locator('.update').count()} rows`);
      assert((await calls('updates_check')).length >= 1, `${how}: no check was made`);
    }
  });

  await check('a plain archive\'s dialog lists the archive\'s files, starts each top-level folder into the mods folder when nothing is proposed, keeps a folder\'s name on request and commits the mapping as set', async () => {
    await open('/mods', 'Mods');
    await clearCalls();
    await page.evaluate(() => window.__QV_MOCK__.dropFiles(['/home/player/Downloads/plain-unsorted.zip']));
    const wizard = page.getByRole('dialog', { name: 'Install an archive' });
    await wizard.waitFor();
    const line = (path) => wizard.locator(`.wizard__files li[data-file="${path}"]`);
    const says = async (what, probe, expected) =>
      eventually(async () => (await probe()) === expected, async () => `${what}: ${await probe()}`);
    // Every file of the archive, with its size.
    await says('files', () => wizard.locator('.wizard__files li').allTextContents().then((t) => t.join(' | ')), 'Paint/car.ytd 310 kB | Textures/car.ytd 2.4 MB | readme.txt 1.2 kB');
    assert((await line('readme.txt').count()) === 1, 'the readme is not listed');
    // Nothing proposed: each top-level folder goes to the mods folder, the readme is not a row of its own.
    const froms = () => wizard.locator('.wizard__row select[aria-label="Archive folder"]').evaluateAll((s) => s.map((x) => x.value).join(','));
    await says('rows', froms, 'Paint,Textures');
    // Keeping a folder's name puts its files in a folder of that name.
    await wizard.getByLabel('Keep Paint as a folder of its own').check();
    await wizard.getByLabel('Name').fill('Unsorted paint');
    await wizard.getByRole('button', { name: 'Install' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'wizard_commit'));
    const [commit] = await calls('wizard_commit');
    assert(
      commit.name === 'Unsorted paint' && JSON.stringify(commit.mapping) === JSON.stringify([{ from: 'Paint', to: 'mods:/Paint' }, { from: 'Textures', to: 'mods:/' }]),
      JSON.stringify(commit),
    );
    assert(problems.length === 0, problems.join('; '));
  });

  await check('install from a plain archive: the wizard starts from the proposal and sends the rows as set; the mod it makes says where it came from beside a mod of the same name', async () => {
    await open('/mods', 'Mods');
    await clearCalls();
    await page.evaluate(() => window.__QV_MOCK__.dropFiles(['/home/player/Downloads/plain-textures.zip']));
    const wizard = page.getByRole('dialog', { name: 'Install an archive' });
    await wizard.waitFor();
    // The proposal: the textures into the mods folder; paint beside it, in a folder of its own.
    await wizard.getByRole('button', { name: 'Add a folder' }).click();
    const second = wizard.locator('.wizard__row').nth(1);
    await second.getByLabel('Archive folder', { exact: true }).selectOption('Paint');
    await second.getByLabel('Folder inside the game folder').fill('paint');
    // Named like a mod from the catalogue.
    await wizard.getByLabel('Name').fill('Neon Nights Lighting');
    await wizard.getByRole('button', { name: 'Install' }).click();
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'wizard_commit'));
    const [commit] = await calls('wizard_commit');
    const sent = JSON.stringify(commit.mapping);
    assert(commit.name === 'Neon Nights Lighting' && sent === JSON.stringify([{ from: 'Textures', to: 'mods:/' }, { from: 'Paint', to: 'mods:/paint' }]), JSON.stringify(commit));
    await page.getByRole('searchbox', { name: 'Search your mods' }).fill('Neon Nights');
    await page.locator('.mod-row[data-ref="local/neon-nights-lighting"]').waitFor();
    const source = async (ref) => (await page.locator(`.mod-row[data-ref="${ref}"] [data-mark="source"]`).textContent()).trim();
    assert((await source('local/neon-nights-lighting')) === 'From a file', await source('local/neon-nights-lighting'));
    assert((await source('vice/neon-nights')) === 'From the catalogue', await source('vice/neon-nights'));
    assert(problems.length === 0, problems.join('; '));
  });

  await check('a plain archive\'s dialog stays while its install runs: a failed install shows its error there and the same session goes out again; one that ends well closes it', async () => {
    await open('/mods', 'Mods');
    await clearCalls();
    const refused = 'The archive has no entry `Paint`.';
    await page.evaluate((message) => window.__QV_MOCK__.failJob('wizard_commit', { code: 'VALIDATION', message }), refused);
    try {
      await page.evaluate(() => window.__QV_MOCK__.dropFiles(['/home/player/Downloads/plain-unsorted.zip']));
      const wizard = page.getByRole('dialog', { name: 'Install an archive' });
      await wizard.waitFor();
      await wizard.getByLabel('Name').fill('Unsorted paint');
      await wizard.getByRole('button', { name: 'Install' }).click();
      await wizard.getByText(refused).waitFor();
      const install = wizard.getByRole('button', { name: 'Install', exact: true });
      await eventually(() => install.isEnabled(), 'Install stays disabled after the failed install');
      await page.evaluate(() => window.__QV_MOCK__.failJob('wizard_commit', undefined));
      await install.click();
      await wizard.waitFor({ state: 'detached' });
      const commits = await calls('wizard_commit');
      assert(commits.length === 2 && commits.every((c) => c.wizardId === commits[0].wizardId && c.name === 'Unsorted paint'), JSON.stringify(commits));
    } finally {
      await page.evaluate(() => window.__QV_MOCK__.failJob('wizard_commit', undefined));
    }
    assert(problems.length === 0, problems.join('; '));
  });

  await check('a dropped package file is sent with its path alone, whatever it runs, and nothing asks about its code', async () => {
    await open('/mods', 'Mods');
    await clearCalls();
    const file = '/home/player/Downloads/night-script.qorv';
    await page.evaluate((path) => window.__QV_MOCK__.dropFiles([path]), file);
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'install_file'));
    await page.locator('.jobs .job').filter({ hasText: 'Install from file' }).first().waitFor();
    await page.waitForTimeout(600);
    assert((await page.getByRole('dialog').count()) === 0, 'a dialog asked about the file');
    assert(JSON.stringify(await calls('install_file')) === JSON.stringify([{ path: file }]), JSON.stringify(await calls('install_file')));
  });

  await check('updates of a library of mods from files only: the check says it found none, once, and the page says why there is nothing to look for', async () => {
    await open('/updates?filesOnly', 'Updates');
    await page.getByRole('button', { name: 'Check for updates' }).click();
    const said = page.locator('[data-checked]');
    await said.waitFor();
    await eventually(async () => /^Checked at .+: no updates\.$/u.test((await said.textContent()).trim()), async () => (await said.textContent()).trim());
    await page.getByText('Your mods were installed from files, not from the catalogue, so there are no updates to look for.', { exact: false }).waitFor();
    const main = (await page.textContent('main')).toLowerCase();
    assert(!main.includes('up to date'), `the page says up to date: ${main}`);
    // With mods from the catalogue the empty list says they are up to date, once.
    await open('/updates?noUpdates', 'Updates');
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.locator('[data-checked]').waitFor();
    await page.getByText('All your mods are up to date.').waitFor();
    const times = ((await page.textContent('main')).match(/up to date/giu) ?? []).length;
    assert(times === 1, `"up to date" said ${times} times`);
  });

  await check('an install whose package arrived damaged offers one way to try again, which plans again', async () => {
    await page.goto(server.origin + '/mods/garage-vi/everglades-airboats');
    await page.getByRole('heading', { name: 'Versions' }).waitFor();
    await page.evaluate(() => window.__QV_MOCK__.failJob('install_execute', { code: 'HASH_MISMATCH', message: 'The file Everglades Airboats 1.0.0 was damaged on the way, so it was not used. Try again to get a fresh copy.' }));
    try {
      await page.getByRole('button', { name: 'Install' }).click();
      const dialog = page.getByRole('dialog', { name: 'Install' });
      await dialog.getByRole('button', { name: 'Install' }).click();
      await dialog.getByText('was damaged on the way', { exact: false }).waitFor();
      const retries = await dialog.getByRole('button', { name: /^(Try again|Plan again)$/u }).allTextContents();
      assert(JSON.stringify(retries) === JSON.stringify(['Try again']), `the retries offered: ${JSON.stringify(retries)}`);
      await clearCalls();
      await dialog.getByRole('button', { name: 'Try again' }).click();
      await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'install_plan'));
      await dialog.getByRole('button', { name: 'Install' }).waitFor();
      await page.keyboard.press('Escape');
    } finally {
      await page.evaluate(() => window.__QV_MOCK__.failJob('install_execute', undefined));
    }
  });

  await check('the uninstall question for the loader most mods of a large library need reads no mod detail: it asks, and Uninstall removes the one mod', async () => {
    await open('/mods?librarySize=120', 'Mods');
    await page.getByRole('searchbox', { name: 'Search your mods' }).fill('ASI Loader');
    await clearCalls();
    await page.getByRole('button', { name: 'More actions for ASI Loader', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Uninstall…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Uninstall 1 mod?' });
    await dialog.waitFor();
    await page.waitForLoadState('networkidle');
    const read = await calls('mod_get');
    assert(read.length === 0, `${read.length} mod details read for the question`);
    assert((await dialog.locator('li').count()) === 0, await dialog.textContent());
    await dialog.getByRole('button', { name: 'Uninstall', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    const [sent] = await calls('mods_uninstall');
    assert(JSON.stringify(sent) === JSON.stringify({ refs: ['core/asi-loader'] }), JSON.stringify(sent));
  });
} finally {
  await browser.close();
  await server.close();
}

finish();
