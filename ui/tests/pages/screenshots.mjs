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
} finally {
  await browser.close();
  await server.close();
}
