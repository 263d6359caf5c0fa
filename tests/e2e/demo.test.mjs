// The demo (--demo, signed out at start) in the real window: one program start for every road,
// in the order a new user takes them.
import assert from 'node:assert/strict';
import { Key, roads, waitFor } from './harness.mjs';
import { installFromFiles } from './install_file_roads.mjs';
import { createSwitchRenameDelete, shareCodeAndImport } from './profile_roads.mjs';

// Not installed in the demo; needs Quorvel Core, which is: once Quorvel Core is uninstalled,
// installing the mod brings it back as a dependency.
const MOD = 'Police Response Overhaul';
const DEPENDENCY = 'Quorvel Core';

roads('demo', { args: ['--demo'] }, (road, app) => {
  // Each road after the first starts signed in, whatever the one before it left.
  const signedIn = async () => {
    const header = await app.waitCss('header');
    if ((await app.text(header)).includes('Qorv Studio')) return;
    await app.click('Sign in', { scope: header });
    await app.waitText('Qorv Studio', { scope: header });
  };

  road('signed out, each library page says "Sign in needed" once, and the demo\'s downloads go on', async () => {
    const notices = () => app.script(`return document.querySelectorAll('main [data-code="NOT_SIGNED_IN"]').length`);
    for (const page of ['Dashboard', 'Mods', 'Load order', 'Updates', 'Profiles']) {
      await app.nav(page);
      await app.waitText('Sign in needed', { scope: await app.waitCss('main') });
      // Every answer of the page is in (a second notice would come with a later one).
      await new Promise((ok) => setTimeout(ok, 1500));
      assert.equal(await notices(), 1, `${page}: ${await app.text(await app.waitCss('main'))}`);
    }
    // The queue the demo starts with moves on whoever is signed in, and every change of it
    // reaches the page, which lists it.
    await app.nav('Downloads');
    await app.waitCss('.download');
    // Install from file answers the press with what it needs.
    await app.nav('Mods');
    await app.click('Install from file', { scope: await app.waitCss('.toolbar') });
    await app.waitText('Sign in to Quorvel to install mods from a file.', { scope: await app.waitCss('main') });
    assert.equal(await notices(), 1);
  });

  road('signing in shows the library on the page that asked for it', async () => {
    await app.waitText('Sign in needed');
    await app.click('Sign in', { scope: await app.waitCss('header') });
    await app.waitText('Qorv Studio');
    await app.waitNoText('Sign in needed');
  });

  road('sign out, after being asked, and sign in again', async () => {
    await signedIn();
    await app.nav('Mods');
    // The own name opens the account's choices; signing out is one of them, not the click itself.
    await app.click('Qorv Studio', { exact: false, scope: await app.waitCss('header') });
    await app.click('Sign out', { scope: await app.region('Account settings') });
    await app.waitText('Sign in', { scope: await app.waitCss('header') });
    await app.nav('Profiles');
    await app.waitText('Sign in needed');
    await app.click('Sign in', { scope: await app.waitCss('header') });
    await app.waitText('Qorv Studio', { scope: await app.waitCss('header') });
    await app.nav('Dashboard');
    await app.waitNoText('Sign in needed');
  });

  road('uninstall a mod', async () => {
    await signedIn();
    await app.nav('Mods');
    for (const name of [DEPENDENCY]) {
      await app.type('Search your mods', name);
      await app.click(`More actions for ${name}`);
      await app.click('Uninstall…');
      await app.click('Uninstall', { scope: await app.waitCss('[role=dialog]') });
      await app.waitText('No mod matches these filters.', { ms: 30000 });
    }
  });

  road("a notification of a reply leads to that reply on the mod's page", async () => {
    await signedIn();
    await app.nav('Dashboard');
    await app.click('Notifications', { exact: false, scope: await app.waitCss('header') });
    const item = await app.region('vicecruiser replied to your comment');
    await app.click('Open', { scope: item });
    await waitFor(async () => (await app.path()) === '/mods/qorvstudio/enhanced-vice-city-lighting', 'the mod page');
    const linked = await app.waitCss('#comment-demo-1.comment--linked');
    await app.waitText('Same here — the night presets look great with the new fog settings.', { scope: linked });
    await waitFor(async () => (await app.script('return document.activeElement?.id')) === 'comment-demo-1', 'the reply to have the focus');
    // Scrolled to once it is focused; the page may still be scrolling there.
    await waitFor(() => app.script(`const r = arguments[0].getBoundingClientRect(); return r.top >= 0 && r.bottom <= window.innerHeight`, linked), 'the reply to be in view');
  });

  road('notifications marked read, one by itself and then all, are still read when the page loads again', async () => {
    await signedIn();
    await app.nav('Dashboard');
    const bell = async () => app.waitCss('header button[aria-controls="notifications-panel"]');
    const unread = async () => Number(await (await bell()).getAttribute('data-unread'));
    const before = await waitFor(async () => (await unread()) || null, 'an unread notification');
    await (await bell()).click();
    const panel = await app.waitCss('#notifications-panel');
    // The one the road before did not open is marked read by itself; then all of them.
    await app.click('Mark read', { scope: await app.waitCss('#notifications-panel li.notification--unread') });
    await waitFor(async () => (await unread()) === before - 1, 'one notification fewer unread');
    await app.click('Mark all as read', { scope: panel });
    await waitFor(async () => (await unread()) === 0, 'no notification unread');
    // What the backend keeps, not only what the panel shows: the page loaded again asks for them anew.
    await app.driver.navigate().refresh();
    await app.waitCss('nav[aria-label="Main"] a');
    await app.waitText('Qorv Studio', { scope: await app.waitCss('header') });
    await waitFor(async () => (await (await bell()).getAttribute('aria-label')) === 'Notifications', 'the bell without unread notifications');
    await (await bell()).click();
    await app.waitCss('#notifications-panel li.notification');
    assert.equal(await app.script("return document.querySelectorAll('#notifications-panel li.notification--unread').length"), 0);
    await (await bell()).click();
  });

  road('post a comment on a mod, edit it and delete it; reply to another', async () => {
    await signedIn();
    const search = await app.type('Search mods', 'Enhanced Vice City Lighting');
    await search.sendKeys(Key.ENTER);
    await app.openLink(await app.control('Enhanced Vice City Lighting', { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading('Enhanced Vice City Lighting');
    const comments = () => app.script("return [...document.querySelectorAll('main li.comment')].map((c) => c.querySelector('.comment__body')?.innerText ?? '')");
    await app.type('Add a comment', 'The dolly mode is smooth at night.');
    await app.click('Post', { scope: await app.waitCss('main .comment-form') });
    const mine = await app.region('The dolly mode is smooth at night.', { scope: await app.waitCss('main') });
    await app.waitText('Qorv Studio', { scope: mine });
    await app.click('Edit', { scope: mine });
    await app.type('Edit your comment', 'The dolly mode is smooth at night and at dawn.', { scope: mine });
    await app.click('Save', { scope: mine });
    await app.waitText('edited', { scope: mine });
    await app.waitText('The dolly mode is smooth at night and at dawn.', { scope: mine });
    await app.click('Delete', { scope: mine });
    await app.click('Delete', { scope: await app.waitCss('[role=dialog]') });
    await waitFor(async () => !(await comments()).some((c) => c.includes('smooth at night')), 'the comment to go');
    assert.equal(await app.script("return document.querySelectorAll('main .error-notice').length"), 0);

    // A reply to someone else's comment shows beneath it.
    const other = await waitFor(
      () => app.script("return [...document.querySelectorAll('main li.comment')].find((c) => !c.closest('li.comment li.comment') && [...c.querySelectorAll(':scope > .comment__actions button')].some((b) => b.innerText.trim() === 'Reply')) || null"),
      "another player's comment",
    );
    // A notice that comes in above the page may move the comment as the press lands: pressed
    // again until its form shows, as a player would.
    await waitFor(async () => {
      if (await app.script("return !!arguments[0].querySelector('.comment-form')", other)) return true;
      await app.click('Reply', { scope: other });
      return false;
    }, 'the reply form');
    await app.type('Your reply', 'Agreed, the tracking shots are great.', { scope: other });
    await app.click('Reply', { scope: await app.script("return arguments[0].querySelector('.comment-form')", other) });
    await app.waitText('Agreed, the tracking shots are great.', { scope: other });
    assert.equal(await app.script("return document.querySelectorAll('main .error-notice').length"), 0);
  });

  road("the creator pins a comment on their mod's page: it shows pinned, among the pinned comments at the top; unpinned, the mark goes", async () => {
    await signedIn();
    // Qorv Studio's own mod.
    const search = await app.type('Search mods', 'Enhanced Vice City Lighting');
    await search.sendKeys(Key.ENTER);
    await app.openLink(await app.control('Enhanced Vice City Lighting', { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading('Enhanced Vice City Lighting');
    const TOP = "[...document.querySelectorAll('main li.comment')].filter((c) => !c.parentElement.closest('li.comment'))";
    const BODY = "((c) => c.querySelector('.comment__body')?.textContent.trim())";
    // The last comment not pinned yet; found again by its text, as the list is sorted anew.
    const body = await waitFor(() => app.script(`return ${TOP}.filter((c) => !c.classList.contains('comment--pinned')).map(${BODY}).pop() || null`), 'a comment not pinned');
    const comment = () => app.script(`return ${TOP}.find((c) => ${BODY}(c) === arguments[0]) || null`, body);
    await app.click('Pin', { scope: await comment() });
    await app.waitText('Pinned', { scope: await comment() });
    // Pinned comments come first.
    const place = () => app.script(`const top = ${TOP}; const i = top.findIndex((c) => ${BODY}(c) === arguments[0]);
      return { at: i, firstUnpinned: top.findIndex((c) => !c.classList.contains('comment--pinned')) }`, body);
    await waitFor(async () => {
      const { at, firstUnpinned } = await place();
      return at >= 0 && (firstUnpinned === -1 || at < firstUnpinned);
    }, 'the pinned comment among the first');
    await app.click('Unpin', { scope: await comment() });
    await waitFor(async () => !(await app.script('return arguments[0].classList.contains("comment--pinned")', await comment())), 'the mark to go');
    await app.waitNoText('Pinned', { scope: await comment() });
    assert.equal(await app.script("return document.querySelectorAll('main .error-notice').length"), 0);
  });

  road('browse the catalogue and open a mod page', async () => {
    await signedIn();
    await app.nav('Browse');
    await app.waitText('Featured');
    await app.openLink(await app.control('Cinematic Camera Tool', { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading('Cinematic Camera Tool');
    await app.waitText('Qorv Studio', { scope: await app.waitCss('main') });
  });

  road('search the catalogue and open a mod page', async () => {
    await signedIn();
    const search = await app.type('Search mods', 'Police Response');
    await search.sendKeys(Key.ENTER);
    await app.waitText(MOD, { scope: await app.waitCss('main') });
    await app.openLink(await app.control(MOD, { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading(MOD);
  });

  road('install a mod with its dependency', async () => {
    await signedIn();
    await app.click('Install', { scope: await app.waitCss('main') });
    const dialog = await app.waitCss('[role=dialog]');
    await app.waitText('2 packages to install', { scope: dialog });
    const item = await app.region(DEPENDENCY, { scope: dialog });
    await app.waitText('Required dependency', { scope: item });
    // Quorvel Core runs code in the game: the install asks for the user's consent first.
    await app.toggle('run code in your game', { scope: dialog });
    await app.click('Install', { scope: dialog });
    await app.waitText('Installed: 3.4.0', { ms: 60000 });
    await app.waitGone('[role=dialog]');
    await app.nav('Mods');
    await app.type('Search your mods', DEPENDENCY);
    await app.field(`Enable ${DEPENDENCY}`);
    // Both join the load order, each at its end as its download finishes.
    await app.nav('Load order');
    const main = await app.waitCss('main');
    for (const name of [MOD, DEPENDENCY]) await app.waitText(name, { scope: main });
  });

  road('enable and disable a mod', async () => {
    await signedIn();
    await app.nav('Mods');
    await app.type('Search your mods', MOD);
    const before = await (await app.field(`Enable ${MOD}`)).isSelected();
    await app.toggle(`Enable ${MOD}`);
    await waitFor(async () => (await (await app.field(`Enable ${MOD}`)).isSelected()) !== before, 'the switch to turn');
    await app.toggle(`Enable ${MOD}`);
    // Enabling it again may first name the mods it does not work with (the earlier roads choose
    // which are enabled): the player enables it anyway.
    await waitFor(async () => {
      if ((await (await app.field(`Enable ${MOD}`)).isSelected()) === before) return true;
      const asked = await app.script(`return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Enable anyway') || null`);
      if (asked) await asked.click();
      return false;
    }, 'the switch to turn back');
  });

  road('disabling a mod another needs disables it at once; the page says the automatic deploy was skipped', async () => {
    await signedIn();
    await app.nav('Mods');
    await app.type('Search your mods', MOD);
    assert.ok(await (await app.field(`Enable ${MOD}`)).isSelected(), `${MOD} is not enabled`);
    await app.type('Search your mods', DEPENDENCY);
    await app.toggle(`Enable ${DEPENDENCY}`);
    await waitFor(async () => !(await (await app.field(`Enable ${DEPENDENCY}`)).isSelected()), 'the switch to turn');
    assert.equal(await app.script(`return document.querySelector('[role=dialog]')`), null, 'disabling asked a question');
    const notice = await app.waitCss('[data-notice="autoDeploySkipped"]');
    await app.waitText('Your changes were not deployed to the game automatically:', { scope: notice });
    await app.waitText(`needs ${DEPENDENCY}, which is disabled.`, { scope: notice });
    // Enabled again, the requirement is met and the notice goes.
    await app.toggle(`Enable ${DEPENDENCY}`);
    await waitFor(async () => {
      if (await (await app.field(`Enable ${DEPENDENCY}`)).isSelected()) return true;
      const asked = await app.script(`return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Enable anyway') || null`);
      if (asked) await asked.click();
      return false;
    }, 'the switch to turn back');
    await app.waitGone('[data-notice="autoDeploySkipped"]');
  });

  road('change the load order', async () => {
    await signedIn();
    await app.nav('Load order');
    // The rows as their handles name them: "Move {name}, position {n}".
    const order = () =>
      app.script(`return [...document.querySelectorAll('main [aria-label^="Move "][aria-label*=", position "]')]
        .map((h) => /^Move (.*), position (\\d+)$/.exec(h.getAttribute('aria-label'))).filter(Boolean).map((m) => m[1])`);
    const before = await waitFor(async () => ((await order()).length >= 3 ? order() : null), 'the load order');
    const [moved, next] = before.slice(0, 2);
    await app.click(`Move ${moved} later`);
    await waitFor(async () => {
      const now = await order();
      return now.indexOf(moved) === before.indexOf(moved) + 1 && now.indexOf(next) === before.indexOf(moved);
    }, `${moved} to move one place later`);
  });

  road('deploy', async () => {
    await signedIn();
    await app.nav('Dashboard');
    // The earlier roads changed the library; the demo deploys by itself two seconds after a change,
    // which a slow machine may reach before this road does.
    const state = await waitFor(async () => {
      const text = await app.script('return document.body.innerText');
      if (text.includes('to deploy:')) return 'due';
      return text.includes('Game folder is up to date') ? 'done' : null;
    }, 'the deploy preview');
    if (state === 'due') await app.click('Deploy now');
    await app.waitText('Game folder is up to date', { ms: 30000 });
  });

  road('verify the game folder', async () => {
    await signedIn();
    await app.nav('Dashboard');
    await app.click('Verify');
    await app.waitText('No deployed file was changed.');
  });

  road('what Verify found goes once the game folder changed', async () => {
    await signedIn();
    await app.nav('Dashboard');
    await app.click('Verify');
    await app.waitText('No deployed file was changed.');
    await app.click('Restore vanilla', { scope: await app.region('Game folder') });
    await app.click('Restore vanilla', { scope: await app.waitCss('[role=dialog]') });
    await app.waitNoText('No deployed file was changed.', { ms: 30000 });
    await app.waitText('to deploy:', { ms: 30000 });
  });

  road('the toasts of finished work close by themselves', async () => {
    await signedIn();
    await app.nav('Dashboard');
    // Deploys, installs and updates ran on this start: their finished toasts go after a while (a
    // few seconds after the last one ended, which on a loaded machine may be a while after this
    // road begins).
    await app.waitGone('section.jobs', 30000);
  });

  road('create, switch to, rename and delete a profile', async () => {
    await signedIn();
    await createSwitchRenameDelete(app);
  });

  road('install a package and a plain ZIP from files picked in the file chooser', async () => {
    await signedIn();
    await installFromFiles(app);
  });

  road('export a profile as a code and import it', async () => {
    await signedIn();
    await shareCodeAndImport(app, 'Cinematic', /^qv1\./, [], { filesCome: false });
  });

  road("publish the active profile as a collection, which holds the profile's enabled mods from the catalogue", async () => {
    await signedIn();
    // What it shares: the mods from the catalogue that the active profile enables.
    await app.nav('Mods');
    await app.choose('Source', 'From Quorvel');
    await app.listsSettled();
    const enabledCount = () => app.script(`return [...document.querySelectorAll('main [role=tab]')].find((t) => t.innerText.trim().startsWith('Enabled'))?.querySelector('.tab__count')?.innerText ?? ''`);
    const mods = Number((await waitFor(async () => /^\d+$/.test(await enabledCount()) && enabledCount(), 'the count of enabled mods')).replace(/\D/g, ''));
    await app.choose('Source', 'All sources');
    await app.nav('Profiles');
    await app.listsSettled();
    const active = await waitFor(
      () => app.script(`return [...document.querySelectorAll('main .card')].find((c) => c.querySelector('strong')?.textContent === 'Default') || null`),
      'the card of Default',
    );
    await app.click('Publish as a collection', { scope: active });
    const dialog = await app.waitCss('[role=dialog]');
    await app.type('Name', 'Harbour evening', { scope: dialog, exact: true });
    await app.click('Publish', { scope: dialog });
    const link = await app.waitCss('[role=dialog] [data-testid="published-link"]');
    const id = (await app.text(dialog)).match(/Collection id: (\S+)/)?.[1];
    assert.ok(id, await app.text(dialog));
    assert.match(await link.getAttribute('value'), new RegExp(`/collections/${id}$`));
    await app.closeDialogs();
    await app.nav('Collections');
    await app.openLink(await app.control('Harbour evening', { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading('Harbour evening');
    await app.waitText(`${mods} mods`, { scope: await app.waitCss('main') });
  });

  road("a mod added from its page to a new collection is on the collection's page and counted among my collections", async () => {
    await signedIn();
    await app.nav('Collections');
    await app.type('Name', 'Camera night', { scope: await app.waitCss('main'), exact: true });
    await app.click('Create', { scope: await app.waitCss('main') });
    await app.waitHeading('Camera night');
    await app.waitText('This collection has no mods yet.');

    await app.nav('Browse');
    await app.openLink(await app.control('Cinematic Camera Tool', { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading('Cinematic Camera Tool');
    await app.click('Add to a collection');
    const add = await app.waitCss('[role=dialog]');
    await app.choose('Collection', 'Camera night', { scope: add, exact: true });
    await app.click('Add', { scope: add });
    await app.waitText('Added to the collection.', { scope: add });
    await app.closeDialogs();

    // Seen a moment ago empty, the collection now shows the mod, and can be installed.
    await app.nav('Collections');
    await app.waitText('Camera night · 1 mod ·', { scope: await app.waitCss('main') });
    await app.openLink(await app.control('Camera night', { exact: false, scope: await app.waitCss('main') }));
    const main = await app.waitCss('main');
    await app.waitText('1 mod', { scope: main });
    await app.control('Cinematic Camera Tool', { exact: false, scope: main });
    await app.control('Install the collection');
  });

  road('publishing the active profile over one of my collections replaces that collection: the same id, the profile\'s mods, no new collection', async () => {
    await signedIn();
    // The collection of the road before: one mod, its id in its page's address.
    await app.nav('Collections');
    const listed = () => app.script("return document.querySelectorAll('main a[href*=\"/collections/\"]').length");
    const count = await waitFor(listed, 'my collections');
    await app.openLink(await app.control('Camera night', { exact: false, scope: await app.waitCss('main') }));
    await app.waitHeading('Camera night');
    const id = (await app.path()).split('/').pop();
    await app.nav('Mods');
    await app.choose('Source', 'From Quorvel');
    await app.listsSettled();
    const enabledCount = () => app.script(`return [...document.querySelectorAll('main [role=tab]')].find((t) => t.innerText.trim().startsWith('Enabled'))?.querySelector('.tab__count')?.innerText ?? ''`);
    const mods = Number((await waitFor(async () => /^\d+$/.test(await enabledCount()) && enabledCount(), 'the count of enabled mods')).replace(/\D/g, ''));
    assert.ok(mods > 1, `${mods} enabled mods`);
    await app.choose('Source', 'All sources');

    await app.nav('Profiles');
    await app.listsSettled();
    const active = await waitFor(
      () => app.script(`return [...document.querySelectorAll('main .card')].find((c) => c.querySelector('strong')?.textContent === 'Default') || null`),
      'the card of Default',
    );
    await app.click('Publish as a collection', { scope: active });
    const dialog = await app.waitCss('[role=dialog]');
    await app.choose('Publish to', 'Camera night', { scope: dialog, exact: true });
    await app.type('Name', 'Camera night', { scope: dialog, exact: true });
    await app.click('Publish', { scope: dialog });
    const link = await app.waitCss('[role=dialog] [data-testid="published-link"]');
    await app.waitText(`Collection id: ${id}`, { scope: dialog });
    assert.match(await link.getAttribute('value'), new RegExp(`/collections/${id}$`));
    await app.closeDialogs();
    await app.nav('Collections');
    await app.waitText(`Camera night · ${mods} mods ·`, { scope: await app.waitCss('main') });
    assert.equal(await listed(), count, 'a new collection was made');
    await app.openLink(await app.control('Camera night', { exact: false, scope: await app.waitCss('main') }));
    await app.waitText(`${mods} mods`, { scope: await app.waitCss('main') });
    assert.equal((await app.path()).split('/').pop(), id);
  });

  road('check and apply an update', async () => {
    await signedIn();
    const name = 'Midnight Reflections Tweaks'; // 1.4 MB, runs code
    await app.nav('Updates');
    await app.click('Check for updates');
    await app.control('Check for updates'); // enabled again once the check is done
    await app.toggle(`Update ${name}`, { exact: true });
    await app.click('Update 1 selected');
    // The update runs code in the game: it asks first.
    const consent = await app.waitCss('[role=dialog]');
    await app.waitText(name, { scope: consent });
    await app.click('Allow and update', { scope: consent });
    // The download waits its turn behind those the earlier roads queued; a loaded machine is slower.
    await app.waitNoText(`${name} 3.2.3 → 3.3.0`, { ms: 60000 });
    await app.nav('Mods');
    await app.type('Search your mods', name);
    await app.waitText(`${name} 3.3.0`, { scope: await app.waitCss('main') });
  });

  road("the window shows its page again when the page's process dies", async () => {
    await signedIn();
    await app.nav('Mods');
    const before = app.webProcesses();
    assert.ok(before.length > 0, 'the page has a web process');
    // The process dies as a crash ends it, while the road types into the page (as the road that
    // met it did; a page that dies between two commands ends the driver's session instead).
    const field = await app.field('Search your mods');
    await field.click();
    const typing = field.sendKeys('x'.repeat(3000)).catch(() => {});
    await new Promise((ok) => setTimeout(ok, 1000));
    for (const pid of before) process.kill(pid, 'SIGKILL');
    await typing;
    // The page again, in a new process, where it was and still signed in.
    await waitFor(() => app.webProcesses().some((pid) => !before.includes(pid)), 'a new web process');
    await waitFor(async () => (await app.path()) === '/mods', 'the page /mods');
    await app.waitText('Qorv Studio', { scope: await app.waitCss('header') });
    await app.type('Search your mods', DEPENDENCY);
    await app.field(`Enable ${DEPENDENCY}`);
  });
});
