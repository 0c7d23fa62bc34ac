// The trial balance end to end in Chromium against the real program: on a
// fresh program folder the administrator makes the fiscal year of the current
// calendar year, keys in one journal (cash 250 against capital), makes a user
// whose only right is to open the trial balance and allows that user the
// firm; the new user logs in, opens the trial balance from the main form's
// reports, chooses the current month and prints it, in English and then in
// Arabic. The PDF's text shows the two accounts with their movement and
// closing balance and the totals, which agree.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/trial-balance.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, logIn, startFreshTallorix, stopDemo } from './harness.mjs';

const BINARY = process.env.TALLORIX_BINARY;
const YEAR = new Date().getFullYear();
const MONTH = new Date().getMonth() + 1;

const MAIN = '[data-form="TMainForm"]';
const FIRMYEAR = '[data-form="TUniFormAskForFirmYear"]';
const FIRM = '[data-form="TFirmSelect"]';
const YEARS = '[data-form="TYearList"]';
const CALENDAR = '[data-form="TTUniFormCalendar"]';
const LIST = '[data-form="TJournalList"]';
const EDIT = '[data-form="TJournalEdit"]';
const ACCOUNTS = '[data-form="TAccSelect"]';
const ASK = '[data-form="TUniFormAskFor"]';
const ADMIN = '[data-form="TGroupsUsersSec"]';
const GROUP = '[data-form="TGroupDetails"]';
const USER = '[data-form="TUserDetails"]';
const ALLOWED = '[data-form="TFirmAllowed"]';
const TRIAL = '[data-form="TRep407"]';
const VIEW = '[data-form="TFormUrlView"]';

let program = null;
let browser = null;
let scratch = '';

before(async () => {
  assert.ok(BINARY, 'TALLORIX_BINARY must name the tallorix program');
  program = await startFreshTallorix(BINARY, 'tallorix-e2e-trial-');
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  scratch = mkdtempSync(join(tmpdir(), 'tallorix-e2e-trial-pdf-'));
});

after(async () => {
  if (browser) await browser.close();
  if (program) {
    await stopDemo(program.child);
    rmSync(program.home, { recursive: true, force: true });
  }
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// A page of a fresh browser session in the language asked for (the switch
// restarts the session in the other one), logged in as `user`.
async function sessionOf(arabic, user, password) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(program.url);
  await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  if ((await page.evaluate(() => document.documentElement.dir === 'rtl')) !== arabic) {
    await page.click(`${MAIN} [data-name="UniSpeedButton1"]`);
    await page.waitForFunction((dir) => document.documentElement.dir === dir, arabic ? 'rtl' : 'ltr', { timeout: 20000 });
    await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  }
  await logIn(page, user, password);
  return page;
}

// Waits until no request is in flight.
async function settle(page) {
  await page.waitForFunction(() => !document.getElementById('w-mask')?.classList.contains('w-on'), null,
    { timeout: 15000 });
}

async function press(page, key) {
  await page.keyboard.press(key);
  await settle(page);
}

async function openMenu(page, section, item) {
  await page.click(`${MAIN} [data-name="${section}"]`);
  await page.click(`${MAIN} [data-name="${item}"]`);
}

// ---- the administrator's part --------------------------------------------------------

// The fiscal year of the current calendar year on the fiscal-years screen.
async function makeFiscalYear(page) {
  await openMenu(page, 'btnc_Setupdata', 'st_YearList');
  await page.waitForSelector(FIRM);
  await page.click(`${FIRM} [data-name="btn_Ok"]`);
  await page.waitForSelector(FIRM, { state: 'detached' });
  await page.click(`${YEARS} [data-name="btn_Add_db1"]`);
  await settle(page);
  const cells = page.locator(`${YEARS} [data-name="G1"] .w-grid-row[data-row="0"] .w-grid-cell`);
  for (const [column, day, month] of [[1, 1, 1], [2, 31, 12]]) {
    await cells.nth(column).click();
    await press(page, ' ');  // any key in a date column opens the calendar
    await page.waitForSelector(CALENDAR);
    await page.fill(`${CALENDAR} [data-name="edtYear"]`, String(YEAR));
    await page.fill(`${CALENDAR} [data-name="edtMonth"]`, String(month));
    await page.fill(`${CALENDAR} [data-name="edtDay"]`, String(day));
    await page.keyboard.press('Tab');
    await settle(page);
    await page.click(`${CALENDAR} [data-name="btnOk"]`);
    await page.waitForSelector(CALENDAR, { state: 'detached' });
  }
  await page.click(`${YEARS} [data-name="btn_Save_db1"]`);
  await page.waitForSelector(`${YEARS} [data-name="G2"] .w-grid-row[data-row="11"]`);
  await page.click(`${YEARS} [data-name="btn_Close"]`);
  await page.waitForSelector(YEARS, { state: 'detached' });
}

// The journal list on today's month (the firm and year dialog first while
// the administrator has no current firm and year).
async function openJournalList(page) {
  await openMenu(page, 'btnc_Transactions', 'tr_JournalList');
  await page.waitForSelector(`${FIRMYEAR}, ${LIST}`);
  if (await page.$(FIRMYEAR)) {
    await page.focus(`${FIRMYEAR} [data-name="Firm_id"] select, ${FIRMYEAR} select[data-name="Firm_id"]`);
    await press(page, 'ArrowDown');
    await press(page, 'Enter');
    await page.waitForSelector(FIRMYEAR, { state: 'detached' });
  }
  await page.waitForSelector(`${LIST} [data-name="G1"]`);
  await settle(page);
  // A year without journals opens on its first period: on to today's.
  await page.focus(`${LIST} [data-name="btnNext"]`);
  for (let m = 1; m < MONTH; ++m) await press(page, 'Enter');
}

// The account picker from the grid's account column: Space, Tab to Find, the
// number, Enter on the tree.
async function pickAccount(page, account) {
  await press(page, ' ');
  await page.waitForSelector(`${ACCOUNTS} [data-name="Tree"] .w-tree-row`);
  await page.keyboard.press('Tab');
  await press(page, 'Enter');
  await page.waitForSelector(ASK);
  await page.keyboard.type(String(account));
  await press(page, 'Enter');
  await page.waitForSelector(ASK, { state: 'detached' });
  await page.focus(`${ACCOUNTS} [data-name="Tree"]`);
  await press(page, 'Enter');
  await page.waitForSelector(ACCOUNTS, { state: 'detached' });
}

async function typeLine(page, account, cells) {
  await pickAccount(page, account);
  await press(page, 'Enter');
  for (const text of cells) {
    if (text) await page.keyboard.type(text);
    await press(page, 'Enter');
  }
}

// One journal of two lines dated today, then the editor's Close.
async function keyInJournal(page, amount, debit, credit) {
  await page.focus(`${LIST} [data-name="btnAdd"]`);
  await press(page, 'Enter');
  await page.waitForSelector(`${EDIT} [data-name="G2"]`);
  await press(page, 'F6');
  await press(page, 'ArrowDown');
  // After the account: debits, credits, remarks, doc. serial (the read-only
  // cells are passed).
  await typeLine(page, debit, [amount, '', 'opening cash', 'T-1']);
  await typeLine(page, credit, ['', amount, 'opening cash', 'T-1']);
  assert.equal(await page.inputValue(`${EDIT} [data-name="xFDebits"]`), amount);
  assert.equal(await page.inputValue(`${EDIT} [data-name="xFCredits"]`), amount);
  await page.click(`${EDIT} [data-name="btn_Close"]`);
  await page.waitForSelector(EDIT, { state: 'detached' });
  await settle(page);
}

// Scrolls a grid until a row whose caption cell reads exactly `caption` is
// drawn; returns that row.
async function gridRowWith(page, form, grid, caption) {
  const body = page.locator(`${form} [data-name="${grid}"] .w-grid-body`);
  const exact = new RegExp(`^${caption.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
  for (let top = 0; top < 40000; top += 200) {
    const row = page.locator(`${form} [data-name="${grid}"] .w-grid-row`, {
      has: page.locator('.w-grid-cell', { hasText: exact }),
    });
    if (await row.count()) return row.first();
    await body.evaluate((e, t) => { e.scrollTop = t; }, top);
    await page.waitForTimeout(100);
  }
  throw new Error('no grid row ' + caption);
}

// A group and a user in it whose only right is to open the trial balance
// ("Balance Sheet" in the rights list), then the firm allowed to that user.
async function makeTrialBalanceUser(page, user, password) {
  await openMenu(page, 'btncbtn4', 'gn_ShowGroupSec');
  await page.waitForSelector(`${ADMIN} [data-name="Tree"] .w-tree-row`);
  await page.click(`${ADMIN} [data-name="btnAddGroup"]`);
  await page.waitForSelector(GROUP);
  await page.fill(`${GROUP} [data-name="xUser_name"]`, 'Accountants');
  await page.click(`${GROUP} [data-name="btnSave"]`);
  await page.waitForSelector(GROUP, { state: 'detached' });

  await page.click(`${ADMIN} [data-name="Tree"] .w-tree-row:has-text("Accountants")`);
  await page.click(`${ADMIN} [data-name="btnAddUser"]`);
  await page.waitForSelector(`${USER} [data-name="G"] .w-grid-row`);
  await page.fill(`${USER} [data-name="xUser_name"]`, user);
  await page.fill(`${USER} [data-name="xUser_pass"]`, password);
  await page.fill(`${USER} [data-name="xpass"]`, password);
  for (const all of ['xOperateAll', 'xAddAll', 'xEditAll', 'xDeleteAll']) {
    await page.click(`${USER} [data-name="${all}"] input`);
    await page.waitForFunction((sel) => !document.querySelector(sel).checked, `${USER} [data-name="${all}"] input`);
  }
  const trial = await gridRowWith(page, USER, 'G', 'Balance Sheet');
  const operate = trial.locator('.w-grid-cell').nth(1).locator('input');
  await operate.click();
  await page.waitForFunction((e) => e.checked, await operate.elementHandle());
  await page.click(`${USER} [data-name="btnSave"]`);
  await page.waitForSelector(USER, { state: 'detached' });
  await page.waitForSelector(`${ADMIN} [data-name="Tree"] .w-tree-row:has-text("${user}")`);
  await page.click(`${ADMIN} [data-name="btn_close"]`);
  await page.waitForSelector(ADMIN, { state: 'detached' });

  await openMenu(page, 'btnc_Setupdata', 'st_FirmAllowed');
  await page.waitForSelector(`${ALLOWED} [data-name="G1"] .w-grid-row`);
  await page.click(`${ALLOWED} [data-name="G1"] .w-grid-row:has-text("${user}")`);
  await page.waitForSelector(`${ALLOWED} [data-name="G2"] .w-grid-row`);
  await page.click(`${ALLOWED} [data-name="btn_AddAll"]`);
  await page.waitForSelector(`${ALLOWED} [data-name="G3"] .w-grid-row`);
  assert.equal(await page.locator(`${ALLOWED} [data-name="G2"] .w-grid-row`).count(), 0, 'every firm allowed');
  await page.click(`${ALLOWED} [data-name="btn_Close"]`);
  await page.waitForSelector(ALLOWED, { state: 'detached' });
}

// ---- the new user's part ---------------------------------------------------------------

function combo(name) {
  return `${TRIAL} select[data-name="${name}"], ${TRIAL} [data-name="${name}"] select`;
}

// Chooses item `index` of a combo (option 0 is the empty one) unless it is
// chosen already, and waits for what the choice asked of the server.
async function chooseItem(page, name, index) {
  const select = page.locator(combo(name));
  await page.waitForFunction((sel) => document.querySelector(sel)?.options.length > 1, combo(name));
  if ((await select.evaluate((s) => s.selectedIndex)) !== index + 1) {
    await select.selectOption({ index: index + 1 });
    await settle(page);
  }
}

// The trial balance of today's month from the main form's reports: the PDF's
// text, laid out as printed, with runs of blanks made one.
async function printTrialBalance(page) {
  await openMenu(page, 'btnc_Reports', 'rp_Rep407');
  await page.waitForSelector(`${TRIAL} [data-name="btn_Ok"]`);
  await settle(page);
  await chooseItem(page, 'Firm_id', 0);
  await chooseItem(page, 'Year_id', 0);
  await chooseItem(page, 'F1', MONTH - 1);
  await page.click(`${TRIAL} [data-name="btn_Ok"]`);
  const frame = await page.waitForSelector(`${VIEW} iframe.w-urlframe[src]`);
  const response = await page.request.get(new URL(await frame.getAttribute('src'), program.url).href);
  assert.equal(response.status(), 200);
  const pdf = join(scratch, `trial-${Date.now()}.pdf`);
  writeFileSync(pdf, await response.body());
  return execFileSync('pdftotext', ['-layout', '-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8' })
    .replace(/[\u202A-\u202E]/g, '')
    .split('\n')
    .map((line) => line.replace(/\s+/g, ' ').trim());
}

// The report view is the window in front of the report form: one close
// button, titled in the session's language. Escape closes the view and only
// it (the report form stays for the next print); a second Escape closes the
// report form.
async function closeWithEscape(page, hint) {
  const closers = await page.$$eval(`${VIEW} .w-close, ${VIEW} [data-name="btnClose"]`,
    (els) => els.filter((e) => e.getClientRects().length > 0).map((e) => e.title));
  assert.deepEqual(closers, [hint]);
  await page.keyboard.press('Escape');
  await page.waitForSelector(VIEW, { state: 'detached' });
  await settle(page);
  assert.ok(await page.isVisible(`${TRIAL} [data-name="btn_Ok"]`), 'the report form stays');
  await page.keyboard.press('Escape');
  await page.waitForSelector(TRIAL, { state: 'detached' });
}

// How often `word` stands alone among the blank-separated words of `line`.
function count(line, word) {
  return line.split(' ').filter((w) => w === word).length;
}

const roads = [
  { label: 'English', arabic: false, total: 'Total', close: 'Close [ESC]' },
  { label: 'Arabic', arabic: true, total: 'الإجمالي', close: 'خروج [ESC]' },
];

test('a new user with the trial-balance right prints it from the main form and sees its accounts and totals, '
  + 'in both languages', async () => {
  const admin = await sessionOf(false, 'Admin', program.password);
  await makeFiscalYear(admin);
  await openJournalList(admin);
  await keyInJournal(admin, '250', 10201, 20101);
  await admin.click(`${LIST} [data-name="btn_Close"]`);
  await admin.waitForSelector(LIST, { state: 'detached' });
  await makeTrialBalanceUser(admin, 'auditor1', 'Auditor-pw-1');
  assert.deepEqual(admin.errors, []);
  await admin.context().close();

  for (const road of roads) {
    const page = await sessionOf(road.arabic, 'auditor1', 'Auditor-pw-1');
    await page.waitForFunction((sel) => document.querySelector(sel)?.textContent.includes('auditor1'),
      `${MAIN} [data-name="lblUser"]`);
    const lines = await printTrialBalance(page);
    const text = lines.join('\n');
    // The two leaves with their movement and closing balance (zeros are not printed).
    for (const [code, name] of [['10201', 'الصندوق'], ['20101', 'رأس المال']]) {
      const row = lines.find((l) => l.split(' ').includes(code) && l.includes(name));
      assert.ok(row, `${road.label}: no row of ${code} in:\n${text}`);
      assert.equal(count(row, '250.00'), 2, `${road.label}: ${row}`);
    }
    // The totals: no opening, movement and closing 250 on both sides.
    const total = lines.find((l) => l.split(' ').includes(road.total));
    assert.ok(total, `${road.label}: no totals line in:\n${text}`);
    assert.equal(count(total, '250.00'), 4, `${road.label}: ${total}`);
    assert.equal(count(total, '0.00'), 2, `${road.label}: ${total}`);
    await closeWithEscape(page, road.close);
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});
