// Browser tests of the rich controls (tree, page control, date picker, popup
// menu, timer with progress bar, file upload) in Debian's Chromium, driven by
// playwright-core, against RichDemoServer.cpp, in English and in Arabic.
//
//   TALLORIX_E2E_RICH_SERVER=<path to tallorix_e2e_rich> node --test tests/e2e/rich-controls.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { settle } from './books.mjs';
import { CHROMIUM, CHROMIUM_ARGS, startDemo, stopDemo } from './harness.mjs';

const SERVER = process.env.TALLORIX_E2E_RICH_SERVER;
const ROW_H = 22;

let server = null;
let baseUrl = '';
let context = null;
let profile = '';

async function startServer() {
  const demo = await startDemo(SERVER, 'the demo server');
  server = demo.child;
  return demo.url;
}

before(async () => {
  assert.ok(SERVER, 'TALLORIX_E2E_RICH_SERVER must name the demo server program');
  baseUrl = await startServer();
  profile = mkdtempSync(join(tmpdir(), 'tallorix-e2e-rich-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
  });
});

after(async () => {
  if (context) await context.close();
  await stopDemo(server);
  if (profile) rmSync(profile, { recursive: true, force: true });
});

async function openPage(lang) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(baseUrl);
  await page.waitForSelector('[data-form="TRichDemo"] [data-name="Tree"] .w-tree-row');
  if (lang === 'ar') {
    await page.click('[data-name="btnArabic"]');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
  }
  return page;
}

const text = (page, name) => page.textContent(`[data-name="${name}"]`);
const waitText = (page, name, value) => page.waitForFunction(
  ([n, v]) => document.querySelector(`[data-name="${n}"]`).textContent === v, [name, value]);

for (const lang of ['en', 'ar']) {
  test(`${lang}: a tree of 10,010 nodes expanded keeps few rows in the page; a deep node is selected`, async () => {
    const page = await openPage(lang);
    assert.equal(await page.locator('[data-name="Tree"] .w-tree-row').count(), 10, 'collapsed: the roots');
    await page.click('[data-name="btnExpandAll"]');
    await page.waitForFunction((h) => document.querySelector('[data-name="Tree"] .w-tree-spacer').offsetHeight === h,
      10010 * ROW_H);
    assert.ok(await page.locator('[data-name="Tree"] .w-tree-row').count() < 100, 'only the rows in view are painted');

    // Scroll to the end and pick the last leaf with the mouse.
    await page.evaluate(() => { const t = document.querySelector('[data-name="Tree"]'); t.scrollTop = t.scrollHeight; });
    // Rows are refilled in place on the scroll's paint: wait for it, or the
    // click may land on a row about to show another node.
    await page.waitForFunction(() => {
      const rows = document.querySelectorAll('[data-name="Tree"] .w-tree-row');
      const end = rows[rows.length - 1];
      return end && end.offsetTop + end.offsetHeight === document.querySelector('[data-name="Tree"] .w-tree-spacer').offsetHeight;
    });
    const last = page.locator('[data-name="Tree"] .w-tree-row[data-node]').last();
    await last.locator('.w-tree-text').click();
    await waitText(page, 'lblSelected', '100998:Leaf');
    await last.locator('.w-tree-text').dblclick();
    await waitText(page, 'lblDouble', '100998');

    // Back to the top; the server selects the deepest node and the page shows it.
    await page.evaluate(() => { document.querySelector('[data-name="Tree"]').scrollTop = 0; });
    await page.click('[data-name="Tree"] .w-tree-row[data-node="0"] .w-tree-text');
    await waitText(page, 'lblSelected', '1:Root');
    await page.click('[data-name="btnDeep"]');
    // The page's own selection ("1:Root") shows until the reply moves it.
    const selected = page.locator('[data-name="Tree"] .w-tree-row.w-selected', { hasText: '100998:Leaf' });
    await selected.waitFor();
    assert.equal(await page.locator('[data-name="Tree"] .w-tree-row.w-selected').count(), 1);
    const [tree, row] = [await page.locator('[data-name="Tree"]').boundingBox(), await selected.boundingBox()];
    assert.ok(row.y >= tree.y && row.y + row.height <= tree.y + tree.height, 'the selected row is scrolled into view');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test(`${lang}: expanding one node in the page fetches its children`, async () => {
    const page = await openPage(lang);
    await page.click('[data-name="Tree"] .w-tree-row[data-node="0"] .w-tree-twisty');
    await page.waitForFunction(() => document.querySelector('[data-name="Tree"] .w-tree-spacer').offsetHeight === 110 * 22);
    await page.click('[data-name="Tree"] .w-tree-row[data-node="0"] .w-tree-twisty');
    await page.waitForFunction(() => document.querySelector('[data-name="Tree"] .w-tree-spacer').offsetHeight === 10 * 22);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test(`${lang}: an upload reaches the server's private folder with its name`, async () => {
    const page = await openPage(lang);
    await page.click('[data-name="btnUpload"]');
    await page.waitForSelector('.w-upload[data-upload="OD"]');
    const title = await page.textContent('.w-upload .w-caption');
    assert.equal(title, lang === 'ar' ? 'تحميل' : 'Upload');
    await page.setInputFiles('.w-upload .w-upload-file', { name: 'hello.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
    await page.click('.w-upload button[data-role="upload"]');
    await waitText(page, 'lblUpload', 'hello.txt:5:uploads');
    assert.equal(await page.locator('.w-upload').count(), 0, 'the dialog closed');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test(`${lang}: tabs, date picker, popup menu and a timer driving the progress bar`, async () => {
    const page = await openPage(lang);
    await page.click('.w-tab[data-tab="tsSecond"]');
    assert.ok(await page.isVisible('[data-name="lblSecond"]'));
    assert.ok(!(await page.isVisible('[data-name="lblFirst"]')));
    await page.click('[data-name="btnToggleTab"]');
    await page.waitForSelector('.w-tab[data-tab="tsSecond"]', { state: 'detached' });
    assert.ok(await page.isVisible('[data-name="lblFirst"]'), 'the first page takes over');

    const date = page.locator('[data-name="dtpDate"] input.w-edit');
    assert.equal(await date.inputValue(), '05/03/2024');
    await date.fill('6-3-2024');
    await date.press('Tab');
    await page.click('[data-name="btnMenu"]');  // any event carries the typed date
    await waitText(page, 'lblDate', '2024-03-06');
    assert.equal(await date.inputValue(), '06/03/2024');

    const menu = page.locator('.w-popup[data-menu="Menu"]');
    await menu.waitFor();
    assert.ok(await menu.locator('button', { hasText: 'Delete' }).isDisabled());
    await menu.locator('button', { hasText: 'Add' }).click();
    await waitText(page, 'lblMenu', 'add');
    assert.ok(!(await menu.isVisible()));

    await page.click('[data-name="btnTimer"]');
    await waitText(page, 'lblTimer', 'done');
    assert.equal(await page.getAttribute('[data-name="Bar"]', 'data-position'), '5');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('a timer ticks while its window is open and stops when the window closes', async () => {
  const page = await openPage('en');
  // The page's intervals from here on, to see the window's timer stop.
  await page.evaluate(() => {
    const live = new Set();
    const set = window.setInterval;
    const clear = window.clearInterval;
    window.setInterval = (...args) => { const h = set(...args); live.add(h); return h; };
    window.clearInterval = (h) => { live.delete(h); clear(h); };
    window.liveIntervals = live;
  });
  let sentAfterClose = 0;
  let closed = false;
  page.on('request', (r) => {
    if (closed && r.url().endsWith('/_e') && (r.postData() || '').includes('"type":"timer"')) sentAfterClose++;
  });
  await page.click('[data-name="btnTickForm"]');
  await page.waitForFunction(() => Number(document.querySelector('[data-name="lblTicks"]').textContent) >= 3);
  assert.equal(await page.evaluate(() => window.liveIntervals.size), 1, 'the window\'s timer runs');
  await page.click('[data-form="TTickForm"] .w-close');
  await page.waitForSelector('[data-form="TTickForm"]', { state: 'detached' });
  closed = true;
  const atClose = Number(await text(page, 'lblTicks'));
  // The page stops the interval at its first tick after the close; then
  // every request it sent has been answered.
  await page.waitForFunction(() => window.liveIntervals.size === 0);
  await settle(page);
  assert.equal(Number(await text(page, 'lblTicks')), atClose, 'no tick reached the server after the close');
  assert.ok(sentAfterClose <= 1, `the page stopped its interval (${sentAfterClose} ticks sent after the close)`);
  assert.deepEqual(page.errors, []);
  await page.close();
});
