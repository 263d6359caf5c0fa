#!/usr/bin/env node
// Benchmark of the library lists in headless Chromium (not a test: it measures and prints).
// For the mods list and the load order, with 5,000 mocked mods and with 128: the time from
// navigation to the first drawn rows, and the time of a scripted scroll from top to bottom in
// 40 steps, each step waiting for the rows to be drawn. Prints the medians of several runs and
// the ratio of 5,000 to 128, which stays near 1 while the lists draw only the rows in view.
// Usage: ui/scripts/build && node bench/ui/library_lists.mjs [runs]
import { launchBrowser, serveDist, watchedPage } from '../../ui/tests/pages/harness.mjs';

const runs = Number(process.argv[2] ?? 5);
const LISTS = [
  ['mods list', '/mods', '.mod-row'],
  ['load order', '/load-order', '.lo-row'],
];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await serveDist();
const browser = await launchBrowser();
try {
  const { page } = await watchedPage(browser.context);
  const measure = async (path, rowSelector, size) => {
    const started = Date.now();
    await page.goto(`${server.origin}${path}?librarySize=${size}&noAutoReport`);
    await page.waitForSelector(rowSelector, { timeout: 30000 });
    const firstRows = Date.now() - started;
    const scroll = await page.evaluate(async (sel) => {
      const box = document.querySelector('.vlist');
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const t0 = performance.now();
      for (let i = 1; i <= 40; i++) {
        box.scrollTop = ((box.scrollHeight - box.clientHeight) * i) / 40;
        box.dispatchEvent(new Event('scroll'));
        await frame();
        if (!document.querySelector(sel)) throw new Error('no rows drawn');
      }
      return performance.now() - t0;
    }, rowSelector);
    const drawn = await page.$$eval(rowSelector, (r) => r.length);
    return { firstRows, scroll, drawn };
  };
  console.log(`library lists, median of ${runs} runs (ms)`);
  for (const [name, path, sel] of LISTS) {
    const out = {};
    for (const size of [128, 5000]) {
      const samples = [];
      for (let i = 0; i < runs; i++) samples.push(await measure(path, sel, size));
      out[size] = { firstRows: median(samples.map((s) => s.firstRows)), scroll: median(samples.map((s) => s.scroll)), drawn: samples[0].drawn };
    }
    const r = (k) => (out[5000][k] / out[128][k]).toFixed(2);
    console.log(
      `${name.padEnd(11)} first rows ${out[128].firstRows} / ${out[5000].firstRows} (x${r('firstRows')}), ` +
        `scroll ${out[128].scroll.toFixed(0)} / ${out[5000].scroll.toFixed(0)} (x${r('scroll')}), rows drawn ${out[128].drawn} / ${out[5000].drawn}`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
