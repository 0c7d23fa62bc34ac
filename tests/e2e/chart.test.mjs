// The chart of accounts end to end in Chromium against the real program: the
// administrator makes the new database's first fiscal year through the
// program, then, in English and in Arabic, opens the account
// tree, adds a child account with the keyboard alone (Insert in the tree,
// the name, Enter) and finds it in the tree one level below its parent.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/chart.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, logIn, startFreshTallorix, stopDemo } from './harness.mjs';

const BINARY = process.env.TALLORIX_BINARY;
const MAIN = '[data-form="TMainForm"]';
const FIRMS = '[data-form="TFirmSelect"]';
const YEARS = '[data-form="TYearList"]';
const ASK = '[data-form="TUniFormAskForFirmYear"]';
const TREE = '[data-form="TAccTree"]';

let server = null;
let home = '';
let browser = null;
let baseUrl = '';
let password = '';

// A page of a fresh browser session in the language asked for, logged in as
// the administrator.
async function adminSession(arabic = false) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(baseUrl);
  if (arabic) {
    // The switch restarts the session, right to left.
    await page.click(`${MAIN} [data-name="UniSpeedButton1"]`);
    await page.waitForFunction(() => document.documentElement.dir === 'rtl', null, { timeout: 20000 });
  }
  await logIn(page, 'Admin', password);
  return page;
}

async function openMenu(page, section, item) {
  await page.click(`${MAIN} [data-name="${section}"]`);
  await page.click(`${MAIN} [data-name="${item}"]`);
}

const CAL = '[data-form="TTUniFormCalendar"]';
const idle = (page) => page.waitForFunction(() => !document.getElementById('w-mask')?.classList.contains('w-on'));

// Enters a day into a date cell of the fiscal years: a key in the cell opens
// the calendar, whose day, month and year are typed in turn.
async function pickDate(page, cell, day, month, year) {
  await page.click(cell);
  await idle(page);
  await page.keyboard.press('1');
  await page.waitForSelector(CAL);
  await idle(page);
  for (const [part, text] of [['edtDay', day], ['edtMonth', month], ['edtYear', year]]) {
    await page.click(`${CAL} [data-name="${part}"]`);
    await page.keyboard.press('Control+A');
    await page.keyboard.type(text);
    await idle(page);
  }
  await page.keyboard.press('Enter');
  await page.waitForSelector(CAL, { state: 'detached' });
}

before(async () => {
  assert.ok(BINARY, 'TALLORIX_BINARY must name the tallorix program');
  const started = await startFreshTallorix(BINARY, 'tallorix-e2e-chart-');
  home = started.home;
  server = started.child;
  baseUrl = started.url;
  password = started.password;
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });

  // The new database's firm, which a new database allows its administrator,
  // gets a year.
  const page = await adminSession();
  await openMenu(page, 'btnc_Setupdata', 'st_YearList');
  await page.click(`${FIRMS} [data-name="G"] .w-grid-row >> nth=0`);
  await page.click(`${FIRMS} [data-name="btn_Ok"]`);
  await page.click(`${YEARS} [data-name="btn_Add_db1"]`);
  await idle(page);
  const yearCell = (c) => `${YEARS} [data-name="G1"] .w-grid-row[data-row="0"] .w-grid-cell[data-col="${c}"]`;
  await pickDate(page, yearCell(1), '01', '01', '2026');
  await pickDate(page, yearCell(2), '31', '12', '2026');
  await page.click(`${YEARS} [data-name="btn_Save_db1"]`);
  await page.waitForSelector(`${YEARS} [data-name="G2"] .w-grid-row[data-row="11"]`);
  await page.click(`${YEARS} [data-name="btn_Close"]`);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

after(async () => {
  if (browser) await browser.close();
  await stopDemo(server);
  if (home) rmSync(home, { recursive: true, force: true });
});

const cases = [
  { label: 'English, left to right', arabic: false, parent: '1:', name: 'Prepaid rent' },
  { label: 'Arabic, right to left', arabic: true, parent: '2:', name: 'قروض طويلة الأجل' },
];

for (const c of cases) {
  test(`a child account added from the keyboard shows in the tree (${c.label})`, async () => {
    const page = await adminSession(c.arabic);
    await page.click(`${MAIN} [data-name="sc_SelectFirmYear"]`);
    await page.selectOption(`${ASK} select[data-name="Firm_id"]`, { index: 1 });
    await page.waitForSelector(`${ASK} select[data-name="Year_id"] option:nth-child(2)`, { state: 'attached' });
    await page.selectOption(`${ASK} select[data-name="Year_id"]`, { index: 1 });
    await page.click(`${ASK} [data-name="btn_Ok"]`);
    await page.waitForSelector(ASK, { state: 'detached' });

    await page.click(`${MAIN} [data-name="sc_AccTree"]`);
    const parent = page.locator(`${TREE} .w-tree-row`, { hasText: new RegExp('^' + c.parent) }).first();
    await parent.click();
    await page.waitForFunction((p) => document.querySelector(`${p.tree} [data-name="xAcc_id"]`).value === p.no,
      { tree: TREE, no: c.parent.slice(0, -1) });
    const depth = Number(await parent.getAttribute('data-depth'));

    await page.keyboard.press('Insert');
    await page.waitForFunction((tree) => document.activeElement === document.querySelector(`${tree} [data-name="xName_a"]`), TREE);
    const number = await page.inputValue(`${TREE} [data-name="xAcc_id"]`);
    assert.match(number, new RegExp('^' + c.parent.slice(0, -1) + '\\d+$'), 'a number under the parent is proposed');
    await page.keyboard.type(c.name);
    await page.keyboard.press('Enter');

    const added = page.locator(`${TREE} .w-tree-row.w-selected`, { hasText: `${number}:${c.name}` });
    await added.waitFor();
    assert.equal(Number(await added.getAttribute('data-depth')), depth + 1, 'one level below its parent');
    await page.waitForFunction((tree) => document.activeElement === document.querySelector(`${tree} [data-name="Tree"]`), TREE);
    assert.equal(await page.isEnabled(`${TREE} [data-name="btn_Save_db"]`), false, 'nothing left pending');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}
