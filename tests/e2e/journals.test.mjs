// The bookkeeper's day in Chromium against the real program: a fresh program
// folder whose default database gets a fiscal year of the current calendar
// year, login, the journal list, a journal of two lines typed entirely from
// the keyboard (Enter walks the cells and saves the line), the journal shown
// balanced in the list, the accounts' balances moved; then the same screens
// in Arabic, right to left.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/journals.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, freePort, startProgram, stopDemo } from './harness.mjs';

const BINARY = process.env.TALLORIX_BINARY;
const YEAR = new Date().getFullYear();
const MONTH = new Date().getMonth() + 1;

let server = null;
let home = '';
let profile = '';
let context = null;
let baseUrl = '';
let password = '';

function sql(statement) {
  return execFileSync('sqlite3', [join(home, 'files', 'default.db'), statement], { encoding: 'utf8' }).trim();
}

// The fiscal year that a bookkeeper would have made before the first journal:
// the calendar year with its monthly periods and every account's period rows.
function seedFiscalYear() {
  sql(`PRAGMA busy_timeout = 5000;
    INSERT INTO Fiscal_Years (Firm_id, Year_id, Date_start, Date_end, Closed)
      VALUES (1, 1, '${YEAR}-01-01 00:00:00', '${YEAR}-12-31 00:00:00', 0);
    WITH RECURSIVE m(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM m WHERE n < 12)
    INSERT INTO Fiscal_Periods (Firm_id, Year_id, Period_id, Date_start, Date_end, Closed)
      SELECT 1, 1, n, printf('%04d-%02d-01 00:00:00', ${YEAR}, n),
             date(printf('%04d-%02d-01', ${YEAR}, n), '+1 month', '-1 day') || ' 00:00:00', 0 FROM m;
    INSERT INTO Acc_Periods (Firm_id, Year_id, Acc_id, Period_id)
      SELECT a.Firm_id, a.Year_id, a.Acc_id, p.Period_id FROM Accounts a
      JOIN Fiscal_Periods p ON p.Firm_id = a.Firm_id AND p.Year_id = a.Year_id;`);
}

before(async () => {
  assert.ok(BINARY, 'TALLORIX_BINARY must name the tallorix program');
  home = mkdtempSync(join(tmpdir(), 'tallorix-e2e-journals-'));
  writeFileSync(join(home, 'Tallorix.ini'), `[Port]\nHTTP=${await freePort()}\n`);
  ({ child: server, url: baseUrl, password } = await startProgram(BINARY, home));
  seedFiscalYear();
  profile = mkdtempSync(join(tmpdir(), 'tallorix-e2e-journals-profile-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 860 },
    args: CHROMIUM_ARGS,
  });
});

after(async () => {
  if (context) await context.close();
  await stopDemo(server);
  if (profile) rmSync(profile, { recursive: true, force: true });
  if (home) rmSync(home, { recursive: true, force: true });
});

const MAIN = '[data-form="TMainForm"]';
const LOGIN = '[data-form="TSecLogin"]';
const LIST = '[data-form="TJournalList"]';
const EDIT = '[data-form="TJournalEdit"]';
const FIRMYEAR = '[data-form="TUniFormAskForFirmYear"]';

async function logIn(page) {
  await page.click(`${MAIN} [data-name="btnLogin"]`);
  await page.waitForSelector(LOGIN);
  await page.fill(`${LOGIN} [data-name="XUserName"]`, 'Admin');
  await page.fill(`${LOGIN} [data-name="XPassword"]`, password);
  await page.click(`${LOGIN} [data-name="btnOk"]`);
  await page.waitForSelector(LOGIN, { state: 'detached' });
}

// Waits until the page has no request in flight (the busy mask is gone).
async function settle(page) {
  await page.waitForFunction(() => !document.querySelector('.w-busy:not([hidden])'), null, { timeout: 15000 })
    .catch(() => {});
  await page.waitForTimeout(150);
}

async function openJournalList(page) {
  await page.click(`${MAIN} [data-name="btnc_Transactions"]`);
  await page.click(`${MAIN} [data-name="tr_JournalList"]`);
  await page.waitForSelector(`${FIRMYEAR}, ${LIST}`);
  if (await page.$(FIRMYEAR)) {
    await page.click(`${FIRMYEAR} [data-name="btn_Ok"]`);  // the firm and the year the dialog proposes
    await page.waitForSelector(FIRMYEAR, { state: 'detached' });
  }
  await page.waitForSelector(`${LIST} [data-name="G1"]`);
}

// Types one line into the grid, cell by cell, with Enter after each cell.
async function typeLine(page, cells) {
  for (const text of cells) {
    if (text) await page.keyboard.type(text);
    await page.keyboard.press('Enter');
    await settle(page);
  }
}

test('a journal of two lines typed from the keyboard balances and moves the balances', async () => {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(baseUrl);
  await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  await logIn(page);
  await openJournalList(page);

  await page.focus(`${LIST} [data-name="btnAdd"]`);
  await page.keyboard.press('Enter');
  await page.waitForSelector(`${EDIT} [data-name="G2"]`);
  await page.keyboard.press('F6');  // to the lines
  await settle(page);
  await page.keyboard.press('ArrowDown');  // a new line in the empty grid
  await settle(page);
  // Acc. no., name, debits, credits, cost centre, remarks, doc. name, doc. serial.
  await typeLine(page, ['10201', '', '250', '', '', 'cash in', '', 'R-1']);
  await typeLine(page, ['20101', '', '', '250', '', 'capital', '', 'R-1']);
  assert.equal(sql(`SELECT COUNT(*) FROM Journals_2`), '2', 'both lines were saved');

  await page.click(`${EDIT} [data-name="btn_Close"]`);
  await page.waitForSelector(EDIT, { state: 'detached' });
  await settle(page);
  assert.equal(await page.textContent(`${LIST} [data-name="Count"]`), '1');
  const row = page.locator(`${LIST} [data-name="G1"] .w-grid-row[data-row="0"] .w-grid-cell`);
  assert.equal(await row.nth(4).textContent(), '250');
  assert.equal(await row.nth(5).textContent(), '250');
  assert.equal(await row.nth(6).locator('input').isChecked(), false, 'the journal is balanced');
  // SQLite keeps ten-thousandths.
  assert.equal(sql(`SELECT Debits FROM Acc_Periods WHERE Acc_id = 10201 AND Period_id = ${MONTH}`), '2500000');
  assert.equal(sql(`SELECT Credits_2 FROM Acc_Periods WHERE Acc_id = 20101 AND Period_id = 12`), '2500000');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the list and the editor read right to left in Arabic', async () => {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(baseUrl);
  await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  if (await page.evaluate(() => document.documentElement.dir !== 'rtl')) {
    await page.click(`${MAIN} [data-name="UniSpeedButton1"]`);
    await page.waitForFunction(() => document.documentElement.dir === 'rtl', null, { timeout: 20000 });
    await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  }
  await logIn(page);
  await openJournalList(page);
  assert.equal(await page.textContent(`${LIST} [data-name="Count"]`), '1');
  await page.dblclick(`${LIST} [data-name="G1"] .w-grid-row[data-row="0"] .w-grid-cell >> nth=0`);
  await page.waitForSelector(`${EDIT} [data-name="G2"]`);
  assert.equal(await page.textContent(`${EDIT} [data-name="StatusName"]`), 'تحت المراجعة');
  const debit = await page.locator(`${EDIT} [data-name="G2"] .w-grid-row[data-row="0"] .w-grid-cell`).nth(2).boundingBox();
  const account = await page.locator(`${EDIT} [data-name="G2"] .w-grid-row[data-row="0"] .w-grid-cell`).nth(0).boundingBox();
  assert.ok(account.x > debit.x, 'the account number column stands at the right');
  await page.click(`${EDIT} [data-name="btn_Close"]`);
  await page.waitForSelector(EDIT, { state: 'detached' });
  assert.deepEqual(errors, []);
  await page.close();
});
