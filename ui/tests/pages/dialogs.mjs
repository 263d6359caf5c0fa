// Page tests of the dialogs: every dialog of the page opened on its own road and measured at the
// window's smallest size and at a large one (nothing cut, nothing overlapping, no sideways scroll),
// and the dialogs and forms that check what is typed bringing their first error into view.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, eventually, launchBrowser, pageTools, serveDist, uiRoot, watchedPage } from './harness.mjs';

const shots = join(uiRoot, 'test-results');
mkdirSync(shots, { recursive: true });
const { check, assert, finish } = checklist('dialog pages');

const server = await serveDist();
const browser = await launchBrowser();
const { page, problems } = await watchedPage(browser.context);
const { goto } = pageTools(page, server.origin, assert);

// The window's smallest size, and a large screen's.
const SIZES = [
  [1120, 720],
  [1920, 1200],
];

/**
 * What is wrong with the dialog as drawn: the dialog outside the window, a sideways scroll bar in
 * it, a control reaching past the dialog or past a box that clips it, a button whose label does not
 * fit, two controls over each other, a text cut by its box (a line of text past a box that clips
 * it, the chosen option of a select or the hint of an empty field wider than its room).
 */
function measureDialog(dialog) {
  const found = [];
  const name = (el) => {
    const text = (el.getAttribute('aria-label') || el.textContent || el.getAttribute('placeholder') || '').trim().replace(/\s+/g, ' ');
    return `<${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? ` .${el.className.split(' ')[0]}` : ''}> "${text.slice(0, 40)}"`;
  };
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    // Visually hidden helpers are one pixel in size.
    return r.width > 2 && r.height > 2 && style.visibility !== 'hidden' && style.display !== 'none';
  };
  const box = dialog.getBoundingClientRect();
  if (box.left < -0.5 || box.top < -0.5 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5) {
    found.push(`the dialog (${Math.round(box.width)}×${Math.round(box.height)}) does not fit the window`);
  }
  for (const el of [dialog, ...dialog.querySelectorAll('*')]) {
    const style = getComputedStyle(el);
    if (['auto', 'scroll'].includes(style.overflowX) && el.scrollWidth > el.clientWidth + 1) found.push(`${name(el)} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
  }
  const controls = [...dialog.querySelectorAll('button, input, select, textarea, a[href]')].filter(shown);
  for (const c of controls) {
    const r = c.getBoundingClientRect();
    if (r.left < box.left - 0.5 || r.right > box.right + 0.5) found.push(`${name(c)} reaches past the dialog`);
    for (let p = c.parentElement; p && p !== dialog; p = p.parentElement) {
      if (getComputedStyle(p).overflowX === 'visible') continue;
      const pr = p.getBoundingClientRect();
      if (r.left < pr.left - 0.5 || r.right > pr.right + 0.5) found.push(`${name(c)} is cut by ${name(p)}`);
    }
    if ((c.tagName === 'BUTTON' || c.matches('a.button')) && c.scrollWidth > c.clientWidth + 1) found.push(`${name(c)}: its label does not fit (${c.scrollWidth} > ${c.clientWidth})`);
  }
  // Texts whole: a select shows its chosen option in the room left of its arrow, an empty field
  // its whole hint, and no line of text reaches past a box that clips it.
  const ARROW = 20;
  const canvas = document.createElement('canvas').getContext('2d');
  const widthOf = (text, el) => {
    const s = getComputedStyle(el);
    canvas.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    return canvas.measureText(text).width;
  };
  const room = (el) => {
    const s = getComputedStyle(el);
    return el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
  };
  for (const select of dialog.querySelectorAll('select')) {
    const text = select.selectedOptions[0]?.text ?? '';
    if (!shown(select) || !text) continue;
    const w = widthOf(text, select);
    if (w > room(select) - ARROW + 0.5) found.push(`${name(select)} shows "${text}" cut (${Math.round(w)} > ${Math.round(room(select) - ARROW)})`);
  }
  for (const field of dialog.querySelectorAll('input:not([type=checkbox]):not([type=radio]):not([type=range]), textarea')) {
    if (!shown(field) || field.value !== '' || !field.placeholder) continue;
    const w = widthOf(field.placeholder, field);
    if (w > room(field) + 0.5) found.push(`${name(field)}: its hint "${field.placeholder}" is cut (${Math.round(w)} > ${Math.round(room(field))})`);
  }
  const texts = document.createTreeWalker(dialog, NodeFilter.SHOW_TEXT, { acceptNode: (n) => (n.textContent.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT) });
  for (let node = texts.nextNode(); node; node = texts.nextNode()) {
    const holder = node.parentElement;
    if (!holder || !shown(holder) || holder.closest('select, option')) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const lines = [...range.getClientRects()].filter((r) => r.width > 0.5);
    for (let p = holder; p && p !== dialog.parentElement; p = p.parentElement) {
      if (getComputedStyle(p).overflowX === 'visible') continue;
      const pr = p.getBoundingClientRect();
      const cut = lines.find((r) => r.left < pr.left - 0.5 || r.right > pr.right + 0.5);
      if (cut) {
        found.push(`the text "${node.textContent.trim().slice(0, 40)}" is cut by ${name(p)}`);
        break;
      }
    }
  }
  // The part of a control one can see: a control scrolled out of its list is not over the buttons below the list.
  const seen = (c) => {
    const r = c.getBoundingClientRect();
    let { left, top, right, bottom } = r;
    for (let p = c.parentElement; p && p !== dialog.parentElement; p = p.parentElement) {
      const style = getComputedStyle(p);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const pr = p.getBoundingClientRect();
      left = Math.max(left, pr.left);
      top = Math.max(top, pr.top);
      right = Math.min(right, pr.right);
      bottom = Math.min(bottom, pr.bottom);
    }
    return { left, top, right, bottom };
  };
  const parts = controls.map(seen);
  for (let i = 0; i < controls.length; i++) {
    for (let j = i + 1; j < controls.length; j++) {
      const a = parts[i];
      const b = parts[j];
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (w > 1 && h > 1) found.push(`${name(controls[i])} and ${name(controls[j])} overlap`);
    }
  }
  return found;
}

const mock = (fn, ...args) => page.evaluate(fn, ...args);
const dialogNamed = (name) => page.getByRole('dialog', { name });
const clickIn = (where, role, name, exact = false) => where.getByRole(role, { name, exact }).click();

// Each dialog: its name in the report, the address it opens from and the steps that open it; the
// steps answer the dialog. The library's plain-archive wizard comes first, with the proposed
// mapping and two more rows.
const DIALOGS = [
  ['install an archive', '/mods', async () => {
    await mock(() => window.__QV_MOCK__.dropFiles(['/home/player/Downloads/plain-textures.zip']));
    const d = dialogNamed('Install an archive');
    await d.waitFor();
    await clickIn(d, 'button', 'Add a folder');
    await clickIn(d, 'button', 'Add a folder');
    return d;
  }],
  ['install a mod', '/mods/garage-vi/everglades-airboats', async () => {
    await page.getByRole('heading', { name: 'Versions' }).waitFor();
    await page.getByRole('button', { name: 'Install', exact: true }).click();
    const d = dialogNamed('Install');
    await d.locator('.plan__item').first().waitFor();
    return d;
  }],
  ['uninstall from the menu', '/mods', async () => {
    await page.getByRole('button', { name: 'More actions for Trainer Lite' }).click();
    await page.getByRole('menuitem', { name: 'Uninstall…' }).click();
    return dialogNamed('Uninstall 1 mod?');
  }],
  ['a failed row action', '/mods?fail=mod_pin:INTERNAL', async () => {
    await page.getByRole('button', { name: 'More actions for Trainer Lite' }).click();
    await page.getByRole('menuitem', { name: /^Pin version/ }).click();
    return dialogNamed("That didn't work for Trainer Lite");
  }],
  ['enable a pair that clashes', '/mods', async () => {
    await page.check('input[aria-label="Select Traffic Density"]');
    await page.check('input[aria-label="Select Vice City Radio"]');
    await page.getByRole('toolbar', { name: 'Selected mods' }).getByRole('button', { name: 'Enable', exact: true }).click();
    return dialogNamed('These mods do not work together');
  }],
  ['uninstall the selected mods', '/mods', async () => {
    await page.check('input[aria-label="Select Traffic Density"]');
    await page.check('input[aria-label="Select Vice City Radio"]');
    await page.getByRole('toolbar', { name: 'Selected mods' }).getByRole('button', { name: 'Uninstall', exact: true }).click();
    return dialogNamed('Uninstall 2 mods?');
  }],
  ['allow updates that run code', '/updates', async () => {
    await page.check('input[aria-label="Update Port Gellhorn HD"]');
    await page.check('input[aria-label="Update Trainer Lite"]');
    await page.getByRole('button', { name: 'Update 2 selected' }).click();
    return dialogNamed('Allow updates that run code?');
  }],
  ['restore vanilla', '/', async () => {
    await page.getByRole('button', { name: 'Restore vanilla' }).click();
    return dialogNamed('Restore the game to vanilla?');
  }],
  ['share a profile', '/profiles', async () => {
    await page.locator('.card').first().getByRole('button', { name: 'Share code' }).click();
    const d = page.getByRole('dialog');
    await d.locator('[data-notice="not-carried"]').waitFor();
    return d;
  }],
  ['new profile', '/profiles', async () => {
    await page.getByRole('button', { name: 'New profile' }).click();
    return dialogNamed('New profile');
  }],
  ['rename a profile', '/profiles', async () => {
    await page.locator('.card').first().getByRole('button', { name: 'Rename' }).click();
    return page.getByRole('dialog');
  }],
  ['delete a profile', '/profiles', async () => {
    await page.locator('.card:not(.card--active)').first().getByRole('button', { name: 'Delete' }).click();
    return page.getByRole('dialog');
  }],
  ['publish a profile as a collection', '/profiles', async () => {
    await page.getByRole('button', { name: 'Publish as a collection' }).first().click();
    return dialogNamed(/Publish .* as a collection/);
  }],
  ['the command palette', '/', async () => {
    await page.keyboard.press('Control+k');
    return dialogNamed('Go to');
  }],
  ['a link from outside', '/', async () => {
    await mock(() => window.__QV_MOCK__.emit('deeplink://received', { kind: 'install', owner: 'garage-vi', slug: 'marina-yachts', version: '2.0.0', src: 'web' }));
    return dialogNamed('Open link');
  }],
  ['report a mod', '/mods/qorvstudio/enhanced-vice-city-lighting', async () => {
    await page.getByRole('region', { name: 'Your actions' }).getByRole('button', { name: 'Report' }).click();
    return dialogNamed('Report');
  }],
  ['add to a collection', '/mods/qorvstudio/enhanced-vice-city-lighting', async () => {
    await page.getByRole('button', { name: 'Add to a collection' }).click();
    return dialogNamed('Add to a collection');
  }],
  ['show mature content', '/mods/neonpixel/retro-radio-stations?matureCatalogue', async () => {
    await page.getByRole('button', { name: 'Show mature content' }).click();
    return page.getByRole('dialog');
  }],
  ['delete a collection', '/collections/col_1', async () => {
    await page.getByRole('button', { name: 'Delete' }).click();
    return page.getByRole('dialog');
  }],
  ['remove a game install', '/settings/games', async () => {
    await page.locator('[data-install="gi_main"]').getByRole('button', { name: 'Remove' }).click();
    return dialogNamed('Remove this install?');
  }],
  ['move the library folder', '/settings/games', async () => {
    await page.locator('[data-install="gi_main"]').getByRole('button', { name: 'Move the library folder…' }).click();
    return dialogNamed('Move the library folder');
  }],
  ['review a launch method', '/settings/launch', async () => {
    await page.getByLabel('Launch method').selectOption('quorvel/vad-iror');
    return dialogNamed('Review this launch method');
  }],
  ['mature content for the account', '/sign-in?needsProfile', async () => {
    await page.getByRole('switch').click();
    return page.getByRole('dialog');
  }],
  ['a link that did not open', '/settings/about', async () => {
    await mock(() => window.__QV_MOCK__.fail('open_external', { code: 'INTERNAL', message: "Couldn't open the link: no program opens this link" }));
    await page.getByRole('button', { name: 'Terms of service' }).click();
    return dialogNamed('The link did not open');
  }],
  ['a folder that did not open', '/mods?fail=mod_open_folder:INTERNAL', async () => {
    await mock(() => window.__QV_MOCK__.fail('mod_open_folder', { code: 'INTERNAL', message: "Couldn't open the folder: xdg-open failed with code 3" }));
    await page.getByRole('button', { name: 'More actions for Trainer Lite' }).click();
    await page.getByRole('menuitem', { name: 'Open folder' }).click();
    return dialogNamed("That didn't work for Trainer Lite");
  }],
  ['new project', '/studio', async () => {
    await page.getByRole('button', { name: 'New project' }).click();
    return dialogNamed('New project');
  }],
  ['delete a project', '/studio/sp_1', async () => {
    await page.getByRole('button', { name: 'Delete project' }).click();
    return dialogNamed('Delete project');
  }],
  ['transfer a project', '/studio/sp_1', async () => {
    await page.getByLabel('New owner’s handle').fill('@kai');
    await page.getByRole('button', { name: 'Transfer project' }).click();
    return dialogNamed('Transfer project');
  }],
  ['remove a member', '/studio/sp_1', async () => {
    await page.getByRole('tab', { name: 'Members' }).click();
    await page.getByRole('button', { name: 'Remove @lena' }).click();
    return dialogNamed('Remove @lena');
  }],
  ['edit a version', '/studio/sp_1', async () => {
    await page.getByRole('tab', { name: 'Versions' }).click();
    await versionCard('v1.0.0').getByRole('button', { name: 'Edit' }).click();
    return dialogNamed('Edit version v1.0.0');
  }],
  ['yank a version', '/studio/sp_1', async () => {
    await page.getByRole('tab', { name: 'Versions' }).click();
    await versionCard('v1.0.0').getByRole('button', { name: 'Yank' }).click();
    return dialogNamed('Yank version v1.0.0');
  }],
  ['remove a file of a version', '/studio/sp_1', async () => {
    await page.getByRole('tab', { name: 'Versions' }).click();
    await versionCard('v1.0.1').getByRole('button', { name: 'Remove preset.ini' }).click();
    return dialogNamed('Remove preset.ini');
  }],
  ['add an image', '/studio/sp_1', async () => {
    await page.getByRole('tab', { name: 'Gallery' }).click();
    await page.getByRole('button', { name: 'Add image' }).click();
    const d = dialogNamed('Add image');
    await page.waitForFunction(() => document.querySelector('.studio-crop img')?.naturalWidth > 0);
    return d;
  }],
  ['remove an image', '/studio/sp_1', async () => {
    await page.getByRole('tab', { name: 'Gallery' }).click();
    await page.locator('.studio-gallery__item').first().getByRole('button', { name: /^Remove/ }).click();
    return page.getByRole('dialog');
  }],
  ['publish a version', '/studio/sp_1', async () => openPublish('1.1.0')],
];

function versionCard(name) {
  return page.locator('.studio-version').filter({ has: page.getByRole('heading', { name, exact: true }) });
}

async function openPublish(version) {
  await page.getByRole('tab', { name: 'New version' }).click();
  await page.getByRole('button', { name: 'Pick folder' }).click();
  await page.getByRole('listitem').filter({ hasText: 'glow.dds' }).waitFor();
  await page.getByRole('button', { name: 'Map whole folder' }).click();
  await page.getByLabel('Version', { exact: true }).fill(version);
  await page.getByText('No issues found.').waitFor();
  await page.getByRole('button', { name: 'Build package' }).click();
  await page.getByRole('button', { name: 'Publish…' }).click();
  return dialogNamed(`Publish version ${version}`);
}

/**
 * Whether the element can be seen: inside the window and inside the visible part of every box that
 * scrolls or clips around it.
 */
function inSight(el) {
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.height === 0 || r.top < -1 || r.bottom > innerHeight + 1 || r.left < -1 || r.right > innerWidth + 1) return false;
  // Boxes around a fixed one (a dialog's backdrop) do not clip it.
  for (let p = el.parentElement; p && getComputedStyle(el).position !== 'fixed'; el = p, p = p.parentElement) {
    const style = getComputedStyle(p);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    const pr = p.getBoundingClientRect();
    if (r.top < pr.top - 1 || r.bottom > pr.bottom + 1) return false;
  }
  return true;
}

/** Scrolls every scrolling box on the page to its end, as a player who pressed the last button. */
const scrollAllDown = () =>
  page.evaluate(() => {
    for (const el of [document.scrollingElement, ...document.querySelectorAll('*')]) {
      if (el && el.scrollHeight > el.clientHeight + 1) el.scrollTop = el.scrollHeight;
    }
  });

// The forms that check what is typed: how to open and fill one so that it fails its check, the
// button that sends it, the first error's text and the field it is about. `tall`: the dialog's
// content is made taller than the window first.
const FORMS = [
  {
    name: 'publish a version',
    route: '/studio/sp_1',
    tall: true,
    prepare: async () => {
      const d = await openPublish('1.1.0');
      for (let i = 0; i < 5; i++) await d.getByRole('button', { name: 'Add file' }).click();
      await d.locator('.studio-files li').nth(4).waitFor();
      return d;
    },
    send: (d) => d.getByRole('button', { name: 'Publish', exact: true }).click(),
    error: 'Write a changelog of at least 3 characters.',
    field: 'Changelog (Markdown)',
  },
  {
    name: 'new project',
    route: '/studio',
    prepare: async () => {
      await page.getByRole('button', { name: 'New project' }).click();
      return dialogNamed('New project');
    },
    send: (d) => d.getByRole('button', { name: 'Create project' }).click(),
    error: "Project name can't be empty.",
    field: 'Name',
  },
  {
    name: 'project details',
    route: '/studio/sp_1',
    prepare: async () => {
      await page.getByLabel('Name', { exact: true }).fill('');
      return page.locator('main');
    },
    send: () => page.getByRole('button', { name: 'Save details' }).click(),
    error: "Project name can't be empty.",
    field: 'Name',
  },
  {
    name: 'new version',
    route: '/studio/sp_1',
    prepare: async () => {
      await page.getByRole('tab', { name: 'New version' }).click();
      await page.getByRole('button', { name: 'Pick folder' }).click();
      await page.getByRole('listitem').filter({ hasText: 'glow.dds' }).waitFor();
      await page.getByRole('button', { name: 'Add mapping' }).click();
      await page.getByLabel('From (folder or file)').fill('tex');
      await page.getByText('"tex" doesn\'t exist in the folder.').first().waitFor();
      return page.locator('main');
    },
    send: () => page.getByRole('button', { name: 'Build package' }).click(),
    error: '"tex" doesn\'t exist in the folder.',
    field: 'From (folder or file)',
  },
  {
    name: 'new profile without a name',
    route: '/profiles',
    prepare: async () => {
      await page.getByRole('button', { name: 'New profile' }).click();
      return dialogNamed('New profile');
    },
    send: (d) => d.getByRole('button', { name: 'New profile' }).click(),
    error: 'A profile needs a name.',
    field: 'Name',
  },
  {
    name: 'rename a profile to a taken name',
    route: '/profiles',
    prepare: async () => {
      await mock(() => window.__QV_MOCK__.fail('profiles_rename', { code: 'CONFLICT', message: 'A profile named "Default" already exists.' }));
      await page.locator('.card').nth(1).getByRole('button', { name: 'Rename' }).click();
      const d = page.getByRole('dialog');
      await d.getByLabel('Name').fill('default');
      return d;
    },
    send: (d) => d.getByRole('button', { name: 'Rename' }).click(),
    error: 'A profile named "Default" already exists.',
    field: 'Name',
  },
  {
    name: 'the account profile without the terms',
    route: '/sign-in?needsProfile',
    prepare: async () => {
      await page.getByLabel('Handle').fill('abc');
      await page.getByLabel('Display name').fill('Abc Player');
      await page.getByLabel('I am old enough to use Quorvel').check();
      return page.locator('main');
    },
    send: () => page.getByRole('button', { name: 'Continue' }).click(),
    error: 'Accept the terms of service to continue.',
    field: 'I accept the terms of service',
  },
];

try {
  await check('each form that checks what is typed brings its first error into view with the focus on its field, scrolled down and in a dialog taller than the window', async () => {
    await page.setViewportSize({ width: SIZES[0][0], height: SIZES[0][1] });
    const faults = [];
    for (const form of FORMS) {
      await goto(form.route);
      await page.waitForLoadState('networkidle');
      const where = await form.prepare();
      await where.waitFor();
      if (form.tall) {
        // The height the dialog would take with its body unscrolled.
        const height = await where.evaluate((d) => {
          const body = d.querySelector('.dialog__body');
          return body ? d.offsetHeight - body.clientHeight + body.scrollHeight : 0;
        });
        assert(height > SIZES[0][1], `${form.name}: the dialog would be ${height} px high, not taller than the window`);
      }
      await scrollAllDown();
      try {
        await form.send(where);
      } catch (e) {
        faults.push(`${form.name}: cannot be sent (${String(e.message).split('\n')[0]})`);
        continue;
      }
      const message = where.getByText(form.error, { exact: true }).first();
      try {
        await message.waitFor({ timeout: 15000 });
      } catch {
        faults.push(`${form.name}: "${form.error}" is not shown in it`);
        continue;
      }
      // The error is brought into view and its field focused after the error is drawn: what is
      // seen once that has run counts.
      const field = where.getByLabel(form.field, { exact: true }).first();
      let seen = [];
      const look = async () => {
        seen = [];
        if (!(await message.evaluate(inSight))) seen.push(`${form.name}: "${form.error}" is out of sight`);
        if (!(await field.evaluate(inSight))) seen.push(`${form.name}: the field ${form.field} is out of sight`);
        if (!(await field.evaluate((el) => el === document.activeElement))) seen.push(`${form.name}: the focus is not on ${form.field}`);
        return seen.length === 0;
      };
      await eventually(look, '', 5000).catch(() => faults.push(...seen));
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    assert(faults.length === 0, faults.join('\n'));
    assert(problems.length === 0, problems.join('; '));
  });

  await check('every dialog fits the window at 1120×720 and at 1920×1200: no control or text cut, no control over another, no sideways scroll', async () => {
    const faults = [];
    for (const [name, route, openDialog] of DIALOGS) {
      await page.setViewportSize({ width: SIZES[0][0], height: SIZES[0][1] });
      await goto(route);
      await page.waitForLoadState('networkidle');
      const dialog = await openDialog();
      await dialog.waitFor();
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        // The layout follows the new size in the next frames: measured once it has, or after a while.
        let found = [];
        await eventually(async () => (found = await dialog.evaluate(measureDialog)).length === 0, '', 5000).catch(() => {});
        if (found.length) {
          faults.push(`${name} at ${width}×${height}: ${found.join('; ')}`);
          await page.screenshot({ path: join(shots, `dialog-${name.replace(/\W+/g, '-')}-${width}.png`) });
        }
      }
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    assert(faults.length === 0, faults.join('\n'));
    assert(problems.length === 0, problems.join('; '));
  });
} finally {
  await browser.close();
  await server.close();
}

finish();
