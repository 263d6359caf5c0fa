// Writes a screenshot of the frame per theme to ui/test-results/ for a person to look at.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, serveDist, uiRoot, watchedPage } from './harness.mjs';

const out = join(uiRoot, 'test-results');
mkdirSync(out, { recursive: true });
const server = await serveDist();
const browser = await launchBrowser();
try {
  const { page } = await watchedPage(browser.context);
  for (const theme of ['light', 'dark']) {
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('nav[aria-label="Main"] a');
    await page.click(`.theme-switch input[value="${theme}"]`, { force: true });
    await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
    await page.waitForLoadState('networkidle');
    const file = join(out, `frame-${theme}.png`);
    await page.screenshot({ path: file });
    console.log(`wrote ${file}`);
  }
  // The light frame with the notifications open and two jobs in the tray.
  await page.goto(`${server.origin}/mods`);
  await page.waitForSelector('nav[aria-label="Main"] a');
  await page.click('.theme-switch input[value="light"]', { force: true });
  await page.evaluate(() => {
    const mock = window.__QV_MOCK__;
    mock.emit('job://progress', { jobId: 'job_a', kind: 'install', done: 2, total: 5, message: 'Installing Neon Nights Lighting' });
    mock.emit('job://progress', { jobId: 'job_b', kind: 'deploy', done: 0, total: 0, message: 'Applying the changes you made while playing' });
    mock.emit('job://finished', { jobId: 'job_c', ok: false, error: { code: 'HASH_MISMATCH', message: 'The file Supercar Pack 1.11.0 does not match its checksum.' } });
  });
  await page.getByRole('button', { name: /Notifications/ }).click();
  await page.waitForSelector('#notifications-panel');
  const busy = join(out, 'frame-busy.png');
  await page.screenshot({ path: busy });
  console.log(`wrote ${busy}`);
} finally {
  await browser.close();
  await server.close();
}
