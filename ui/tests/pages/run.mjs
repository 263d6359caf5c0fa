// Page tests: ui/dist served as the desktop shell serves it, in headless Chromium.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, eventually, launchBrowser, serveDist, uiRoot, watchedPage } from './harness.mjs';
import { catalogChecks } from './catalog.mjs';
import { studioChecks } from './studio.mjs';

const ROUTES = [
  '/', '/mods', '/mods/ab/cd', '/load-order', '/downloads', '/updates', '/profiles', '/onboarding', '/browse',
  '/search?q=neon', '/c/vehicles', '/collections/col_1', '/u/mara', '/sign-in', '/settings/', '/settings/privacy',
  '/studio', '/studio/sp_1',
];

const axeSource = readFileSync(join(uiRoot, 'node_modules/axe-core/axe.min.js'), 'utf8');
const { check, assert, finish } = checklist('pages');
mkdirSync(join(uiRoot, 'test-results'), { recursive: true });

const frameReady = (page) => page.waitForSelector('nav[aria-label="Main"] a', { timeout: 15000 });

const server = await serveDist();
const browser = await launchBrowser();
try {
  const { page, problems } = await watchedPage(browser.context);

  await check('every route loads under the production policy with no console error', async () => {
    for (const route of ROUTES) {
      await page.goto(server.origin + route, { waitUntil: 'load' });
      await frameReady(page);
      await page.waitForSelector('main h1', { timeout: 15000 });
      await page.waitForLoadState('networkidle');
      assert(problems.length === 0, `${route}: ${problems.join('; ')}`);
    }
  });

  await check('a reload on a deep route or a settings path gets the page', async () => {
    for (const route of ['/mods/ab/cd', '/settings/']) {
      await page.goto(server.origin + route);
      await page.waitForLoadState('networkidle');
      await page.reload();
      await frameReady(page);
      await page.waitForSelector('main h1');
      const title = await page.textContent('main h1');
      assert(route !== '/mods/ab/cd' || title === 'ab/cd', `${route}: heading ${title}`);
    }
    assert(problems.length === 0, problems.join('; '));
  });

  await check('an inline script is refused by the policy', async () => {
    await page.goto(server.origin + '/');
    await frameReady(page);
    const ran = await page.evaluate(async () => {
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.body.append(s);
      await new Promise((r) => setTimeout(r, 50));
      return window.__inlineRan === true;
    });
    assert(!ran, 'inline script ran');
    problems.length = 0; // the refusal itself is reported on the console
  });

  await check('the page is the built index: one module entry, one stylesheet, no inline code', async () => {
    const res = await fetch(server.origin + '/');
    const html = await res.text();
    assert(/<html lang="en">/.test(html), 'lang');
    assert(html.includes('<title>Quorvel VI</title>'), 'title');
    assert(html.includes('href="/logo.svg"'), 'icon');
    assert(html.includes('id="root"'), 'root');
    assert((html.match(/<script\b/g) ?? []).length === 1 && /<script type="module"[^>]*src="\/assets\/index-[\w-]{8}\.js"/.test(html), 'one module entry');
    assert((html.match(/rel="stylesheet"/g) ?? []).length === 1, 'one stylesheet');
    assert(!/<style|<script>|http-equiv/i.test(html), 'inline code or policy element');
  });

  await check('the frame is keyboard reachable: skip link first, then the navigation', async () => {
    await page.goto(server.origin + '/');
    await frameReady(page);
    await page.keyboard.press('Tab');
    assert((await page.evaluate(() => document.activeElement?.className)) === 'skip-link', 'skip link first');
    await page.keyboard.press('Enter');
    assert((await page.evaluate(() => document.activeElement?.id)) === 'main', 'skip link moves focus to the content');
    await page.goto(server.origin + '/');
    await frameReady(page);
    const seen = [];
    for (let i = 0; i < 40 && seen.length < 9; i++) {
      await page.keyboard.press('Tab');
      const inNav = await page.evaluate(() => {
        const el = document.activeElement;
        return el?.closest('nav[aria-label="Main"]') && el.tagName === 'A' ? el.getAttribute('href') : null;
      });
      if (inNav && !seen.includes(inNav)) seen.push(inNav);
    }
    assert(seen.length === 9, `nav links reached: ${seen.join(' ')}`);
    await page.goto(server.origin + '/downloads');
    await frameReady(page);
    await page.focus('nav a[href="/mods"]');
    await page.keyboard.press('Enter');
    await page.waitForURL('**/mods');
  });

  for (const theme of ['light', 'dark']) {
    await check(`axe: no serious or critical issue on the frame (${theme})`, async () => {
      await page.goto(server.origin + '/');
      await frameReady(page);
      await page.click(`.theme-switch input[value="${theme}"]`, { force: true });
      await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
      await page.evaluate(axeSource);
      const violations = await page.evaluate(async () => {
        const r = await window.axe.run(document, { resultTypes: ['violations'] });
        return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert(violations.length === 0, violations.join('\n'));
    });
  }

  await check('the top search shows the search on screen only; collections are in the navigation', async () => {
    await page.goto(server.origin + '/');
    await frameReady(page);
    const box = page.getByRole('searchbox', { name: 'Search mods' });
    await box.fill('neon');
    await box.press('Enter');
    await page.waitForURL('**/search?q=neon');
    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Mods' }).click();
    await page.waitForURL('**/mods');
    await eventually(async () => (await box.inputValue()) === '', async () => `old query kept: ${await box.inputValue()}`);
    await page.goto(server.origin + '/search?q=lights');
    await frameReady(page);
    // The box takes the address's query once the page has read it.
    await eventually(async () => (await box.inputValue()) === 'lights', async () => `search page query not shown: ${await box.inputValue()}`);
    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Collections' }).click();
    await page.waitForURL('**/collections');
  });

  for (const [width, height] of [[1024, 700], [1280, 800]]) {
    await check(`at ${width}×${height} the frame fits: the top bar's right end and the sidebar are on screen`, async () => {
      await page.setViewportSize({ width, height });
      try {
        await page.goto(server.origin + '/');
        await frameReady(page);
        await page.waitForSelector('main h1');
        for (const selector of ['.topbar__actions .account, .topbar__actions .button', '.topbar .search', 'nav[aria-label="Main"]']) {
          const rect = await page.locator(selector).last().boundingBox();
          assert(rect && rect.x >= 0 && rect.x + rect.width <= width && rect.y + rect.height <= height, `${selector}: ${JSON.stringify(rect)}`);
        }
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert(overflow <= 0, `the page scrolls sideways by ${overflow}px`);
        await page.screenshot({ path: join(uiRoot, 'test-results', `frame-${width}x${height}.png`) });
      } finally {
        await page.setViewportSize({ width: 1280, height: 800 });
      }
    });
  }

  await check('at 1440×900 on a long page the wheel over the sidebar or the title bar leaves the frame in place; over the content only the content scrolls', async () => {
    await page.setViewportSize({ width: 1440, height: 900 });
    try {
      await page.goto(server.origin + '/browse');
      await frameReady(page);
      await page.waitForSelector('main h1');
      await page.waitForLoadState('networkidle');
      const frame = () =>
        page.evaluate(() => ({
          title: document.querySelector('.titlebar').getBoundingClientRect().top,
          header: document.querySelector('.topbar').getBoundingClientRect().top,
          nav: document.querySelector('nav[aria-label="Main"]').getBoundingClientRect().top,
          windowScroll: document.scrollingElement.scrollTop,
          content: document.querySelector('main').scrollTop,
        }));
      const before = await frame();
      const long = await page.evaluate(() => document.querySelector('main').scrollHeight > 2 * innerHeight);
      assert(long, 'the browse page is not longer than the window: the check shows nothing');
      for (const selector of ['nav[aria-label="Main"]', '.titlebar__title']) {
        const box = await page.locator(selector).boundingBox();
        await page.mouse.move(box.x + 20, box.y + Math.min(box.height - 2, 300));
        await page.mouse.wheel(0, 3000);
        await page.waitForTimeout(200);
        const after = await frame();
        assert(after.title === 0 && after.header === before.header && after.nav === before.nav && after.windowScroll === 0, `${selector}: ${JSON.stringify(after)}`);
      }
      await page.mouse.move(900, 600);
      await page.mouse.wheel(0, 1500);
      await eventually(async () => (await frame()).content > 0, 'the content area does not scroll under the wheel');
      const after = await frame();
      assert(after.title === 0 && after.header === before.header && after.windowScroll === 0, JSON.stringify(after));
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  await check('window buttons and the drag region call their commands', async () => {
    await page.goto(server.origin + '/');
    await frameReady(page);
    for (const [label] of [['Minimize'], ['Maximize or restore'], ['Close']]) {
      await page.getByRole('button', { name: label }).click();
    }
    assert(problems.length === 0, problems.join('; '));
  });

  await check('an outside link goes to open_external and the window stays', async () => {
    await page.goto(server.origin + '/');
    await frameReady(page);
    const before = page.url();
    await page.evaluate(() => {
      const a = document.createElement('a');
      a.href = 'https://example.com/x';
      a.textContent = 'out';
      document.querySelector('main')?.append(a);
      a.click();
    });
    await page.waitForTimeout(100);
    assert(page.url() === before, `navigated to ${page.url()}`);
  });

  await check('recovery mode shows the recovery screen with its actions (restore vanilla while deploys are unfinished), and no frame', async () => {
    await page.goto(server.origin + '/?recovery');
    await page.waitForSelector('main.recovery h1');
    const buttons = await page.$$eval('main.recovery button', (bs) => bs.map((b) => b.textContent));
    assert(JSON.stringify(buttons) === JSON.stringify(['Restore vanilla', 'Open the logs folder', 'Export diagnostics', 'Start with an empty library']), buttons.join('|'));
    assert((await page.$('nav[aria-label="Main"]')) === null, 'frame shown');
    assert((await page.textContent('main.recovery')).includes('2 unfinished deploys'), 'journals warning');
    await page.evaluate(axeSource);
    const violations = await page.evaluate(async () => (await window.axe.run(document)).violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id));
    assert(violations.length === 0, violations.join(', '));
    await page.screenshot({ path: join(uiRoot, 'test-results', 'recovery.png') });
  });

  await check('the recovery screen\'s reset that the program refuses or that fails says why there, and the button takes another press', async () => {
    await page.goto(server.origin + '/?recovery');
    const screen = page.locator('main.recovery');
    await screen.locator('h1').waitFor();
    const why = 'Couldn\'t move library.db aside: the file is in use by another program.';
    await page.evaluate((message) => window.__QV_MOCK__.fail('library_reset', { code: 'INTERNAL', message }), why);
    const accept = (d) => void d.accept();
    page.on('dialog', accept);
    try {
      const reset = screen.getByRole('button', { name: 'Start with an empty library' });
      await reset.click();
      const failed = screen.locator('.error-notice');
      await failed.waitFor();
      const said = await failed.textContent();
      assert(said.includes(why), said);
      await eventually(() => reset.isEnabled(), 'the reset button stays disabled');
    } finally {
      page.off('dialog', accept);
      await page.evaluate(() => window.__QV_MOCK__.fail('library_reset', undefined));
    }
  });

  await check('recovery mode with a program below the supported minimum: the read-only notice stands above the recovery screen and opens the program-update dialog', async () => {
    await page.goto(server.origin + '/?recovery&readOnly');
    await page.waitForSelector('main.recovery h1');
    const notice = page.locator('[data-notice="readOnly"]');
    await notice.waitFor();
    const text = await notice.textContent();
    assert(text.includes('(0.3.0)') && text.includes('0.4.0'), text);
    await notice.getByRole('button', { name: 'Update Quorvel' }).click();
    await page.getByRole('dialog', { name: 'Program update' }).waitFor();
  });

  await check('a data folder other users can change: the recovery screen says which folder and what to do, and offers nothing to do in it', async () => {
    await page.goto(server.origin + '/?unsafeDataFolder');
    await page.waitForSelector('main.recovery h1');
    const text = await page.textContent('main.recovery');
    assert(text.includes('Other users of this computer can change the data folder, so Quorvel has not opened it.'), text);
    assert(text.includes("The data folder /srv/games/Quorvel can't be used safely") && text.includes('QUORVEL_DATA_DIR'), text);
    assert((await page.$$('main.recovery button')).length === 0, 'actions offered');
    assert((await page.$('nav[aria-label="Main"]')) === null, 'frame shown');
  });

  await check('the recovery screen\'s "Export diagnostics" says that it failed and why, then where the bundle went, with its path to copy', async () => {
    await page.goto(server.origin + '/?recovery');
    const screen = page.locator('main.recovery');
    await screen.locator('h1').waitFor();
    const exportButton = screen.getByRole('button', { name: 'Export diagnostics', exact: true });
    await page.evaluate(() => window.__QV_MOCK__.fail('diagnostics_export', { code: 'INTERNAL', message: "Couldn't write the diagnostics file: disk full", details: null }));
    await exportButton.click();
    const failed = screen.locator('.error-notice');
    await failed.waitFor();
    const said = await failed.textContent();
    assert(said.includes('Could not export diagnostics') && said.includes("Couldn't write the diagnostics file: disk full"), said);
    assert((await failed.getByRole('button', { name: 'Export diagnostics' }).count()) === 0, 'the failure offers a second export button');

    await page.evaluate(() => window.__QV_MOCK__.fail('diagnostics_export', undefined));
    await exportButton.click();
    const saved = screen.locator('[data-exported="saved"]');
    await saved.waitFor();
    const path = '/home/player/.local/share/Quorvel/diagnostics/quorvel-diagnostics.zip';
    const text = await saved.textContent();
    assert(text.includes('Diagnostics bundle saved') && text.includes(path), text);
    assert((await failed.count()) === 0, 'the failure stayed after a saved export');
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    await saved.getByRole('button', { name: 'Copy path' }).click();
    await saved.getByRole('button', { name: 'Copied' }).waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert(copied === path, copied);
  });

  await check('a restored library shows a notice with the backup date', async () => {
    await page.goto(server.origin + '/?restored');
    await frameReady(page);
    const text = await page.textContent('[data-notice="restored"]');
    assert(text.includes('restored from the backup of Dec 14, 2026'), text);
  });

  await check('read-only and game-support notices name the versions; their button checks for an update and shows the offered one with its install button', async () => {
    await page.goto(server.origin + '/?readOnly');
    await frameReady(page);
    const readOnly = await page.textContent('[data-notice="readOnly"]');
    assert(readOnly.includes('(0.3.0)') && readOnly.includes('0.4.0'), readOnly);
    assert((await page.textContent('[data-notice="gsd"]')).includes('0.4.1'), 'gsd notice');
    // The check's answer is the only word of the offered version: the command sends no event.
    await page.evaluate(() => {
      const mock = window.__QV_MOCK__;
      const invoke = mock.invoke.bind(mock);
      const offer = { version: '0.4.0', notes: 'Needed by the service.', critical: true, forced: false };
      mock.invoke = (cmd, args) => (cmd === 'app_update_check' ? (mock.calls.push({ name: cmd, args }), Promise.resolve(offer)) : invoke(cmd, args));
    });
    for (const notice of ['readOnly', 'gsd']) {
      await page.click(`[data-notice="${notice}"] button`);
      const dialog = page.getByRole('dialog', { name: 'Program update' });
      await dialog.getByText('Version 0.4.0 is available.').waitFor();
      await dialog.getByRole('button', { name: /0\.4\.0/ }).waitFor();
      await dialog.getByRole('button', { name: 'Later' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
    const checks = await page.evaluate(() => window.__QV_MOCK__.calls.filter((c) => c.name === 'app_update_check').length);
    assert(checks === 2, `${checks} checks`);
  });

  await check('a deep link arriving as an event opens the link dialog, which leads to its page', async () => {
    await page.goto(server.origin + '/');
    await frameReady(page);
    await page.evaluate(() => window.__QV_MOCK__.emit('deeplink://received', { kind: 'mod', owner: 'vice', slug: 'neon-nights', src: 'web' }));
    await page.getByRole('dialog', { name: 'Open link' }).waitFor();
    await eventually(async () => (await page.evaluate(() => document.activeElement?.textContent)) === 'Open', 'focus on Open');
    await page.keyboard.press('Enter');
    await page.waitForURL('**/mods/vice/neon-nights');
    // The demo's catalogue lacks the mod: the page bears the library's name of it.
    await page.waitForFunction(() => document.querySelector('main h1')?.textContent === 'Neon Nights Lighting');
    assert((await page.$('[role="dialog"]')) === null, 'dialog closed');
  });

  await check('the sidebar and the dashboard count the downloads under way, a paused one too, and the sidebar the updates that are not set to never', async () => {
    await page.goto(server.origin + '/');
    await frameReady(page);
    await page.waitForSelector('[data-testid="badge-updates"]');
    // Each badge counts an answer of its own.
    const badge = (which) => page.textContent(`[data-testid="badge-${which}"]`);
    // Of the eight downloads of the mock, one in each state, five are under way: the paused one counts.
    await eventually(async () => (await badge('downloads')).startsWith('5'), async () => `downloads badge ${await badge('downloads')}`);
    await eventually(async () => (await badge('updates')).startsWith('3'), async () => `updates badge ${await badge('updates')}`);
    // The dashboard counts the same five.
    const downloads = page.locator('.counter', { hasText: 'Active downloads' }).locator('.counter__value');
    await eventually(async () => (await downloads.textContent()) === '5', async () => `dashboard counter ${await downloads.textContent()}`);
  });

  await check('the sidebar marks Browse on the catalogue\'s search, category and creator pages, and the search box promises only mods', async () => {
    for (const route of ['/search?q=boats', '/c/vehicles', '/u/garage-vi', '/browse']) {
      await page.goto(server.origin + route);
      await frameReady(page);
      const current = await page.$$eval('nav.sidebar [aria-current="page"]', (as) => as.map((a) => a.textContent));
      assert(current.length === 1 && current[0].startsWith('Browse'), `${route}: ${current.join('|')}`);
    }
    const placeholder = await page.getAttribute('header input[type="search"], header input', 'placeholder');
    assert(placeholder === 'Search mods', `placeholder ${placeholder}`);
  });

  await check('a mod\'s page marks the entry the player came from; the library only for an installed mod reached from it', async () => {
    const current = async () => (await page.$$eval('nav.sidebar [aria-current="page"]', (as) => as.map((a) => a.textContent))).join('|');
    // Whether the mod is installed is an answer of its own, which the mark follows: it is read
    // once it reads what is expected, or after a while (and then reported as it stands).
    const marked = async (expected) => {
      await page.waitForLoadState('networkidle');
      return eventually(async () => (await current()) === expected && expected, '').catch(() => current());
    };
    const openCard = async (from, cards) => {
      await page.goto(server.origin + from);
      await frameReady(page);
      const card = page.locator(cards).first();
      await card.waitFor();
      await card.click();
      await page.waitForURL(/\/mods\/[^/]+\/[^/]+$/);
      await page.waitForSelector('main h1');
    };
    const cases = [
      ['/browse', '.shelf .mod-card__name', 'Browse'],
      ['/search?q=boats', '.mod-card__name', 'Browse'],
      ['/collections/col_2', '.collection-items a', 'Collections'],
    ];
    for (const [from, cards, entry] of cases) {
      await openCard(from, cards);
      const now = await marked(entry);
      assert(now === entry, `${from} → ${page.url()}: ${now}`);
    }
    // Back and forward find the entries as they were.
    await page.goBack();
    await page.waitForURL('**/collections/col_2');
    const back = await marked('Collections');
    assert(back === 'Collections', `back: ${back}`);
    await page.goForward();
    await page.waitForURL(/\/mods\//);
    const forward = await marked('Collections');
    assert(forward === 'Collections', `forward: ${forward}`);
    // From the library: an installed mod's page belongs to it.
    await page.goto(server.origin + '/mods');
    await frameReady(page);
    await page.getByRole('button', { name: 'More actions for Trainer Lite' }).click();
    await page.getByRole('menuitem', { name: 'Open the catalogue page' }).click();
    await page.waitForURL('**/mods/scripthaus/trainer-lite');
    const fromLibrary = await marked('Mods');
    assert(fromLibrary === 'Mods', `from the library: ${fromLibrary}`);
    // Opened first: the library for an installed mod, Browse for one that is not installed.
    for (const [route, entry] of [['/mods/coastline/coastal-expansion', 'Mods'], ['/mods/garage-vi/everglades-airboats', 'Browse']]) {
      await page.goto(server.origin + route);
      await frameReady(page);
      const first = await marked(entry);
      assert(first === entry, `${route} opened first: ${first}`);
    }
    // A notification's link opens its page as a link from outside does (an installed mod's page:
    // the library), not as a step from the page it was opened on.
    const own = 'Mods';
    await page.goto(server.origin + '/profiles');
    await frameReady(page);
    assert((await marked('Profiles')) === 'Profiles', 'the profiles page is not marked');
    await page.locator('header').getByRole('button', { name: /^Notifications/u }).click();
    await page.locator('.notification').filter({ hasText: 'Port Gellhorn HD 2.0.0 is out' }).getByRole('button', { name: 'Open', exact: true }).click();
    await page.waitForURL('**/mods/leo/port-gellhorn-hd');
    const fromNotification = await marked(own);
    assert(fromNotification === own, `from a notification on the profiles page: ${fromNotification}`);
  });

  await check('mod page: Back and Alt+Left go to the page before, Alt+Right forward again; opened first, Back leads to Browse', async () => {
    await page.goto(server.origin + '/mods');
    await frameReady(page);
    await page.getByRole('link', { name: 'Browse' }).click();
    await page.waitForURL('**/browse');
    const card = page.locator('.shelf .mod-card__name').first();
    await card.waitFor();
    await card.click();
    await page.waitForURL(/\/mods\/[^/]+\/[^/]+$/);
    const modUrl = page.url();
    await page.locator('main').getByRole('button', { name: 'Back', exact: true }).click();
    await page.waitForURL('**/browse');
    await page.keyboard.press('Alt+ArrowRight');
    await page.waitForURL(modUrl);
    await page.waitForSelector('main h1');
    await page.locator('main h1').click();
    await page.keyboard.press('Alt+ArrowLeft');
    await page.waitForURL('**/browse');
    // One step only: the library page before it is still there to go back to.
    await page.waitForTimeout(300);
    assert(new URL(page.url()).pathname === '/browse', `after Alt+Left: ${page.url()}`);
    await page.goto(modUrl);
    await frameReady(page);
    await page.locator('main').getByRole('button', { name: 'Back', exact: true }).click();
    await page.waitForURL('**/browse');
  });

  await check('the connection icon follows the web service: offline after a call failed offline, online again when one answers; grace and the system\'s word too', async () => {
    const icon = () => page.getAttribute('header .network', 'aria-label');
    const becomes = (label) => page.waitForFunction((l) => document.querySelector('header .network')?.getAttribute('aria-label') === l, label);
    const unreachable = "Offline: Quorvel's web service can't be reached (press to try again)";
    await page.goto(server.origin + '/mods');
    await frameReady(page);
    await page.locator('.mod-row').first().waitFor();
    assert((await icon()) === 'Online', `at first: ${await icon()}`);
    await page.goto(server.origin + '/studio?fail=studio_projects_list:OFFLINE');
    await frameReady(page);
    await becomes(unreachable);
    // A local command that answers says nothing of the service.
    await page.getByRole('link', { name: 'Mods' }).click();
    await page.locator('.mod-row').first().waitFor();
    assert((await icon()) === unreachable, `after a local answer: ${await icon()}`);
    // The press asks again what failed; the answer brings it back.
    await page.evaluate(() => window.__QV_MOCK__.fail('studio_projects_list', undefined));
    await page.getByRole('button', { name: unreachable }).click();
    await becomes('Online');
    // Offline grace names its end; the renewed session is online again.
    const user = { id: 'usr_1', email: 'player@example.com', handle: 'player', displayName: 'Player', avatarUrl: null, roles: [] };
    await page.evaluate((u) => window.__QV_MOCK__.emit('auth://state', { state: 'offlineGrace', user: u, until: '2030-01-01T00:00:00Z' }), user);
    await page.waitForFunction(() => document.querySelector('header .network')?.getAttribute('aria-label')?.startsWith('Offline until'));
    await page.evaluate((u) => window.__QV_MOCK__.emit('auth://state', { state: 'signedIn', user: u }), user);
    await becomes('Online');
    // The system's own word on the network counts while no call has said more.
    await page.evaluate(() => window.dispatchEvent(new Event('offline')));
    await becomes('Offline: no network connection (press to try again)');
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await becomes('Online');
    await page.evaluate(() => window.dispatchEvent(new Event('offline')));
    await becomes('Offline: no network connection (press to try again)');
    await page.getByRole('link', { name: 'Studio' }).click();
    await page.getByRole('button', { name: 'Offline: no network connection (press to try again)' }).click();
    await becomes('Online');
  });

  await check('at start the header asks the web service once: when every start-up call failed, it says offline before any page asks', async () => {
    const icon = () => page.getAttribute('header .network', 'aria-label');
    await page.goto(server.origin + '/?realBackend&signedOut&fail=catalog_get:OFFLINE');
    await frameReady(page);
    await page.waitForFunction(() => document.querySelector('header .network')?.getAttribute('aria-label') === "Offline: Quorvel's web service can't be reached (press to try again)");
    await page.waitForLoadState('networkidle');
    assert((await icon()) === "Offline: Quorvel's web service can't be reached (press to try again)", `settled: ${await icon()}`);
    const asked = await page.evaluate(() => window.__QV_MOCK__.calls.filter((c) => c.name === 'catalog_get').map((c) => c.args.path));
    assert(JSON.stringify(asked) === '["/v1/stats"]', JSON.stringify(asked));
    // Reached, it says so; the demo, which has no service, is not asked.
    await page.goto(server.origin + '/?realBackend&signedOut');
    await frameReady(page);
    await page.waitForFunction(() => window.__QV_MOCK__.calls.some((c) => c.name === 'catalog_get'));
    // Said once the call's answer is in, after it was sent.
    await eventually(async () => (await icon()) === 'Online', async () => `reached: ${await icon()}`);
    await page.goto(server.origin + '/?signedOut');
    await frameReady(page);
    await page.waitForLoadState('networkidle');
    assert(!(await page.evaluate(() => window.__QV_MOCK__.calls.some((c) => c.name === 'catalog_get'))), 'the demo asked the service');
  });

  await check('while the header says online it asks the web service again every 15 s: a service that stopped answering is said offline without a page asking', async () => {
    const { page: own } = await watchedPage(browser.context);
    try {
      await own.clock.install();
      await own.goto(server.origin + '/?realBackend&signedOut');
      await frameReady(own);
      const label = () => own.getAttribute('header .network', 'aria-label');
      const asked = () => own.evaluate(() => window.__QV_MOCK__.calls.filter((c) => c.name === 'catalog_get').length);
      await eventually(async () => (await label()) === 'Online', async () => `at first: ${await label()}`);
      const before = await asked();
      await own.clock.runFor(14_000);
      assert((await asked()) === before, 'asked again before 15 s');
      await own.evaluate(() => window.__QV_MOCK__.fail('catalog_get', { code: 'OFFLINE', message: "You're offline. This needs a connection to Quorvel." }));
      await own.clock.runFor(1_500);
      await eventually(
        async () => (await label()) === "Offline: Quorvel's web service can't be reached (press to try again)",
        async () => `after the service stopped: ${await label()}`,
      );
      // Offline, it is not asked on its own any more: the press asks.
      const offline = await asked();
      await own.clock.runFor(60_000);
      assert((await asked()) === offline, 'asked again while offline');
    } finally {
      await own.close();
    }
  });

  await check('a sign-in that ends signed in says the web service is reached: the header is online at once, with no catalogue page loaded', async () => {
    const unreachable = "Offline: Quorvel's web service can't be reached (press to try again)";
    // Nothing else after the sign-in tells: the notifications are not to be had either.
    await page.goto(server.origin + '/mods?realBackend&signedOut&fail=catalog_get:OFFLINE&fail=notifications_list:INTERNAL');
    await frameReady(page);
    await page.waitForFunction((l) => document.querySelector('header .network')?.getAttribute('aria-label') === l, unreachable);
    await page.locator('header').getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.locator('header').getByRole('button', { name: /, Account$/ }).waitFor();
    await eventually(
      async () => (await page.getAttribute('header .network', 'aria-label')) === 'Online',
      async () => `after the sign-in: ${await page.getAttribute('header .network', 'aria-label')}`,
    );
    // A sign-out afterwards says nothing of the service.
    await page.evaluate(() => window.__QV_MOCK__.emit('auth://state', { state: 'signedOut' }));
    await page.waitForTimeout(200);
    assert((await page.getAttribute('header .network', 'aria-label')) === 'Online', 'a sign-out took the service away');
  });

  await check('signed out: the frame offers sign-in and asks for nothing that needs an account', async () => {
    await page.goto(server.origin + '/?signedOut');
    await frameReady(page);
    await page.getByRole('button', { name: 'Sign in' }).waitFor();
    await page.waitForLoadState('networkidle');
    const calls = await page.evaluate(() => window.__QV_MOCK__.calls.map((c) => c.name));
    for (const name of ['updates_check', 'notifications_list']) assert(!calls.includes(name), `${name} called`);
    assert((await page.$('[data-testid="badge-updates"]')) === null, 'updates badge shown');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.getByRole('button', { name: /Mara Vega/ }).waitFor();
    assert(problems.length === 0, problems.join('; '));
  });

  await catalogChecks({ page, problems, server, check, assert, outDir: join(uiRoot, 'test-results') });
  await studioChecks({ page, problems, server, check, assert, outDir: join(uiRoot, 'test-results') });

  await page.close();

  await check('inside the shell: commands go through the window bridge, the title bar drags the window', async () => {
    const { page: shell, problems: shellProblems } = await watchedPage(browser.context);
    await shell.addInitScript(() => {
      const calls = [];
      const listeners = new Map();
      const answers = {
        app_info: { version: '0.3.0', channel: 'stable', platform: 'linux', dataDir: '/d', logsDir: '/l', apiOrigin: 'https://a', siteOrigin: 'https://s', flags: {}, demo: false },
        deeplink_pending: [],
        library_health: { mode: 'ok' },
        auth_state: { state: 'signedOut' },
        settings_get: { theme: 'light', reducedTransparency: false, language: 'en', downloadConcurrency: 3, modUpdates: 'notify', appChannel: 'stable', telemetry: true, crashReports: true, gameCrashReports: false, showNsfw: false, unblurNsfwThumbnails: false, closeToTray: false, osNotifications: true, downloadBandwidthKbps: null, uploadBandwidthKbps: null, keepPreviousVersions: 1, autoDeploy: true },
        app_update_status: { currentVersion: '0.3.0', readOnly: false, minSupportedVersion: null, gsdRequiresApp: null },
        downloads_list: [],
        tray_set_labels: null,
        window_minimize: null,
        window_toggle_maximize: null,
        window_close: null,
        'plugin:window|start_dragging': null,
      };
      const bridge = Object.freeze({
        invoke(cmd) {
          calls.push(cmd);
          return cmd in answers ? Promise.resolve(answers[cmd]) : Promise.reject(`Command ${cmd} not found`);
        },
        listen(event, cb) {
          if (!listeners.has(event)) listeners.set(event, new Set());
          listeners.get(event).add(cb);
          return () => listeners.get(event).delete(cb);
        },
        onFileDrop() {
          return () => {};
        },
      });
      Object.defineProperty(window, '__QV_BRIDGE__', { value: bridge, writable: false, configurable: false });
      Object.defineProperty(window, '__TEST_CALLS__', { value: calls });
      Object.defineProperty(window, '__TEST_EMIT__', { value: (e, p) => listeners.get(e)?.forEach((cb) => cb(p)) });
    });
    await shell.goto(server.origin + '/');
    await frameReady(shell);
    await shell.getByRole('button', { name: 'Sign in' }).waitFor();
    const box = await shell.locator('.titlebar__title').boundingBox();
    await shell.mouse.move(box.x + 5, box.y + 5);
    await shell.mouse.down();
    await shell.mouse.up();
    await shell.getByRole('button', { name: 'Minimize' }).click();
    const calls = await shell.evaluate(() => window.__TEST_CALLS__);
    for (const name of ['deeplink_pending', 'app_info', 'library_health', 'auth_state', 'settings_get', 'tray_set_labels', 'plugin:window|start_dragging', 'window_minimize']) {
      assert(calls.includes(name), `${name} not called: ${calls.join(' ')}`);
    }
    assert(!(await shell.evaluate(() => '__QV_MOCK__' in window)), 'mock loaded in the shell');
    await shell.evaluate(() => window.__TEST_EMIT__('auth://state', { state: 'signedIn', user: { id: 'u', email: 'e@x', handle: 'kai', displayName: null, avatarUrl: null, roles: [] } }));
    await shell.getByRole('button', { name: /kai/ }).waitFor();
    assert(shellProblems.length === 0, shellProblems.join('; '));
    await shell.close();
  });
} finally {
  await browser.close();
  await server.close();
}

finish();
