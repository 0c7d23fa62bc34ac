// The shared dialogs in Debian's Chromium, driven by playwright-core, against
// DialogsDemoServer.cpp (the real dialogs over an SQLite accounting database
// with 10,000 accounts), in an Arabic session and by keyboard: the calendar's
// day page and typed parts, the account picker's tree, find and Space.
//
//   TALLORIX_E2E_DIALOGS_SERVER=<path to tallorix_e2e_dialogs> node --test tests/e2e/dialogs.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
// Keys go one request at a time: press waits until the page is not busy.
import { press, settle } from './books.mjs';
import { CHROMIUM, CHROMIUM_ARGS, startDemo, stopDemo } from './harness.mjs';

const SERVER = process.env.TALLORIX_E2E_DIALOGS_SERVER;
const MAIN = '[data-form="TDialogsDemo"]';
const CAL = '[data-form="TTUniFormCalendar"]';
const ACC = '[data-form="TAccSelect"]';
const ASK = '[data-form="TUniFormAskFor"]';

let server = null;
let baseUrl = '';
let context = null;
let profile = '';

before(async () => {
  assert.ok(SERVER, 'TALLORIX_E2E_DIALOGS_SERVER must name the demo server program');
  const demo = await startDemo(SERVER, 'the dialogs demo', 120000);
  server = demo.child;
  baseUrl = demo.url;
  profile = mkdtempSync(join(tmpdir(), 'tallorix-e2e-dialogs-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, viewport: { width: 1200, height: 900 }, args: CHROMIUM_ARGS,
  });
});

after(async () => {
  if (context) await context.close();
  await stopDemo(server);
  if (profile) rmSync(profile, { recursive: true, force: true });
});

async function arabicPage() {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(baseUrl);
  await page.click(`${MAIN} [data-name="btnArabic"]`);
  await page.waitForFunction(() => document.documentElement.dir === 'rtl');
  return page;
}

const value = (page, sel) => page.$eval(sel, (e) => e.value);
const waitValue = (page, sel, v) => page.waitForFunction(([s, x]) => document.querySelector(s)?.value === x, [sel, v]);
const waitText = (page, sel, v) =>
  page.waitForFunction(([s, x]) => document.querySelector(s)?.textContent === x, [sel, v]);
const focused = (page) => page.evaluate(() => document.activeElement?.dataset.name || '');
const waitFocus = (page, name) => page.waitForFunction((n) => document.activeElement?.dataset.name === n, name);

test('ar: the calendar by keyboard: days in the page, then typed parts', async () => {
  const page = await arabicPage();
  await page.click(`${MAIN} [data-name="btnCalendar"]`);
  await page.waitForSelector(`${CAL} [data-name="W11"]`);
  assert.equal(await page.textContent(`${CAL} [data-name="LD1"]`), 'السبت');
  const [sat, fri] = [await page.locator(`${CAL} [data-name="LD1"]`).boundingBox(),
    await page.locator(`${CAL} [data-name="LD7"]`).boundingBox()];
  assert.ok(sat.x > fri.x, 'right to left: Saturday stands at the right');
  await page.waitForFunction(() => document.activeElement?.classList.contains('w-month-day'));

  // Home, then the left arrow (the next day right to left), then a week on.
  await press(page, 'Home');
  await waitValue(page, `${CAL} [data-name="edtDay"]`, '1');
  await press(page, 'ArrowLeft');
  await waitValue(page, `${CAL} [data-name="edtDay"]`, '2');
  await press(page, 'ArrowDown');
  await waitValue(page, `${CAL} [data-name="edtDay"]`, '9');
  assert.equal(await page.getAttribute(`${CAL} .w-month-day.w-chosen`, 'data-day'), '9');
  const month = Number(await value(page, `${CAL} [data-name="edtMonth"]`));
  const year = Number(await value(page, `${CAL} [data-name="edtYear"]`));
  await press(page, 'Enter');
  await page.waitForSelector(CAL, { state: 'detached' });
  assert.equal(await page.textContent(`${MAIN} [data-name="lblResult"]`),
    `calendar:1:${year * 10000 + month * 100 + 9}`);

  // Typed parts: 45 is no day; a full day, month and year each move on.
  await page.click(`${MAIN} [data-name="btnCalendar"]`);
  await page.waitForSelector(CAL);
  await page.click(`${CAL} [data-name="edtDay"]`);
  await press(page, 'Control+A');
  await page.keyboard.type('45');
  await waitValue(page, `${CAL} [data-name="edtDay"]`, '1');
  await settle(page);
  await press(page, 'Control+A');
  await page.keyboard.type('15');
  await waitFocus(page, 'edtMonth');
  await page.keyboard.type('06');
  await waitFocus(page, 'edtYear');
  await page.keyboard.type('2019');
  await waitText(page, `${CAL} [data-name="ToolBar"] .w-panel-caption`, '15-06-2019');
  assert.equal(await page.getAttribute(`${CAL} [data-name="W11"]`, 'data-day'), '1', 'June 2019 begins on a Saturday');
  await press(page, 'Enter');
  await page.waitForSelector(CAL, { state: 'detached' });
  assert.equal(await page.textContent(`${MAIN} [data-name="lblResult"]`), 'calendar:1:20190615');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('ar: the account picker by keyboard: arrows, Enter, find and Space', async () => {
  const page = await arabicPage();
  await page.click(`${MAIN} [data-name="btnAccount"]`);
  await page.waitForSelector(`${ACC} [data-name="Tree"] .w-tree-row`);
  assert.ok(await page.locator(`${ACC} .w-tree-row`).count() < 100, 'a window of the 10,000 rows is in the page');
  assert.equal(await focused(page), 'Tree');
  const selectedText = () => page.textContent(`${ACC} .w-tree-row.w-selected .w-tree-text`);

  await press(page, 'ArrowDown');
  assert.equal(await selectedText(), '1:الأصول');
  await press(page, 'ArrowDown');
  assert.equal(await selectedText(), '101:حساب رئيسي 101');
  await press(page, 'Enter');
  assert.ok(await page.isVisible(ACC), 'a main account is not taken');
  await press(page, 'ArrowDown');
  const leaf = await selectedText();
  assert.match(leaf, /^10000000:/);
  await press(page, 'Enter');
  await page.waitForSelector(ACC, { state: 'detached' });
  assert.equal(await page.textContent(`${MAIN} [data-name="lblResult"]`), 'account:1:10000000');

  // Find: Tab to the find button, Enter, a name, Enter; Space finds the next
  // match in the tree's order.
  await page.click(`${MAIN} [data-name="btnAccount"]`);
  await page.waitForSelector(`${ACC} [data-name="Tree"] .w-tree-row`);
  async function find(text) {
    await page.focus(`${ACC} [data-name="Tree"]`);
    await press(page, 'Tab');
    assert.equal(await focused(page), 'btn_Find');
    await press(page, 'Enter');
    await page.waitForSelector(`${ASK} [data-name="F1"]`);
    await press(page, 'Control+A');
    await page.keyboard.type(text);
    await press(page, 'Enter');
    await page.waitForSelector(ASK, { state: 'detached' });
  }
  await find('حساب فرعي 150');
  assert.equal(await selectedText(), '10001500:حساب فرعي 1501');
  await page.focus(`${ACC} [data-name="Tree"]`);
  await press(page, 'Space');
  assert.equal(await selectedText(), '10001501:حساب فرعي 1502');

  // A match far down the 10,000 rows is scrolled into view.
  await find('حساب فرعي 9800');
  await page.waitForSelector(`${ACC} .w-tree-row.w-selected`);
  assert.equal(await selectedText(), '10009799:حساب فرعي 9800');
  const [tree, row] = [await page.locator(`${ACC} [data-name="Tree"]`).boundingBox(),
    await page.locator(`${ACC} .w-tree-row.w-selected`).boundingBox()];
  assert.ok(row.y >= tree.y && row.y + row.height <= tree.y + tree.height, 'the match is scrolled into view');
  assert.ok(row.x + row.width > tree.x + tree.width - 30, 'right to left: the rows start at the right');
  await press(page, 'Escape');
  await page.waitForSelector(ACC, { state: 'detached' });
  assert.equal(await page.textContent(`${MAIN} [data-name="lblResult"]`), 'account:2:0');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Every dialog takes the keyboard when it opens, keeps Tab inside itself,
// never lets a key reach the window behind it (not even when something moves
// the focus behind it, as a grid's cell editor does when it closes), cancels
// on Escape and gives the keyboard back to the control that opened it.
const FIRMYEAR = '[data-form="TUniFormAskForFirmYear"]';
const dialogs = [
  { label: 'calendar', opener: 'btnCalendar', win: CAL, cancelled: /^calendar:2:/ },
  { label: 'account picker', opener: 'btnAccount', win: ACC, cancelled: /^account:2:/ },
  { label: 'firm and year', opener: 'btnFirmYear', win: FIRMYEAR, cancelled: null },
];
for (const arabic of [false, true]) {
  for (const d of dialogs) {
    test(`${arabic ? 'ar' : 'en'}: the ${d.label} keeps the keyboard while it is open and gives it back`, async () => {
      const page = arabic ? await arabicPage() : await englishPage();
      const inside = () => page.evaluate((w) => !!document.activeElement?.closest(w), d.win);
      await page.fill(`${MAIN} [data-name="edtProc"]`, 'behind');
      await page.focus(`${MAIN} [data-name="${d.opener}"]`);
      await page.keyboard.press('Enter');
      await page.waitForSelector(d.win);
      await page.waitForFunction((w) => !!document.activeElement?.closest(w), d.win);
      for (let i = 0; i < 12; i++) {
        await press(page, i % 3 === 2 ? 'Shift+Tab' : 'Tab');
        assert.ok(await inside(), `${d.label}: Tab ${i + 1} stayed in the window`);
      }
      await page.evaluate(() => document.querySelector('[data-form="TDialogsDemo"] [data-name="edtProc"]').focus());
      assert.ok(await inside(), `${d.label}: the focus went back to the window in front`);
      await page.keyboard.type('xy');
      await settle(page);
      assert.equal(await value(page, `${MAIN} [data-name="edtProc"]`), 'behind', 'no key reached the window behind');
      await press(page, 'Escape');
      await page.waitForSelector(d.win, { state: 'detached' });
      if (d.cancelled) assert.match(await page.textContent(`${MAIN} [data-name="lblResult"]`), d.cancelled);
      await waitFocus(page, d.opener);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
}

async function englishPage() {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(baseUrl);
  await page.waitForSelector(`${MAIN} [data-name="btnCalendar"]`);
  return page;
}
