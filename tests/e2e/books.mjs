// What the browser roads through the program share: a fresh program and a
// browser for a test file, a logged-in session in either language, the books
// read beside the program, waiting for the page, typing as a keyboard does,
// the main form's menus, finding a row of a long grid, a user with one right,
// the fiscal year of the current calendar year, the firm and year dialog, the
// Transactions menu, the journal list and a journal by keyboard.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, logIn, startFreshTallorix, stopDemo } from './harness.mjs';

export const YEAR = new Date().getFullYear();
export const MONTH = new Date().getMonth() + 1;

export const MAIN = '[data-form="TMainForm"]';
export const FIRMYEAR = '[data-form="TUniFormAskForFirmYear"]';
export const FIRM = '[data-form="TFirmSelect"]';
export const YEARS = '[data-form="TYearList"]';
export const CALENDAR = '[data-form="TTUniFormCalendar"]';
export const LIST = '[data-form="TJournalList"]';
export const EDIT = '[data-form="TJournalEdit"]';
export const ACCOUNTS = '[data-form="TAccSelect"]';
export const ASK = '[data-form="TUniFormAskFor"]';
export const BOX = '.w-box';
export const SECURITY = '[data-form="TGroupsUsersSec"]';
export const GROUP = '[data-form="TGroupDetails"]';
export const USER = '[data-form="TUserDetails"]';

// A fresh program (a program folder of its own with the default database,
// started from `binary`) and a browser for the tests of one file: started
// before them, `ready(books)` run once they are, both stopped and the folder
// removed after them. Returns `books`, whose `program` and `browser` are set
// once started.
export function freshBooks(prefix, { binary = process.env.TALLORIX_BINARY, ready } = {}) {
  const books = { program: null, browser: null };
  books.session = (arabic, options) => sessionOf(books.browser, books.program, arabic, options);
  books.sql = (statement) => sql(books.program, statement);
  before(async () => {
    assert.ok(binary, 'TALLORIX_BINARY must name the tallorix program');
    books.program = await startFreshTallorix(binary, prefix);
    books.browser = await launchBrowser();
    if (ready) await ready(books);
  });
  after(async () => {
    if (books.browser) await books.browser.close();
    await stopProgram(books.program);
  });
  return books;
}

export function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// Stops a program startFreshTallorix started and removes its folder.
export async function stopProgram(program) {
  if (!program) return;
  await stopDemo(program.child);
  rmSync(program.home, { recursive: true, force: true });
}

// A page of a fresh browser session of `program`, in Arabic when asked (the
// switch restarts the session right to left), logged in as `user` (the
// administrator unless said).
export async function sessionOf(browser, program, arabic,
  { viewport = { width: 1280, height: 860 }, user = 'Admin', password = program.password } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(program.url);
  await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  // The program keeps the language last chosen from this address.
  if ((await page.evaluate(() => document.documentElement.dir === 'rtl')) !== arabic) {
    await page.click(`${MAIN} [data-name="UniSpeedButton1"]`);
    await page.waitForFunction((dir) => document.documentElement.dir === dir, arabic ? 'rtl' : 'ltr', { timeout: 20000 });
    await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  }
  await logIn(page, user, password);
  return page;
}

// One statement on a database file of the program's data folder (its books
// unless another file is named), read beside it (SQLite keeps money in
// ten-thousandths).
export function sql(program, statement, file = 'default.db') {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(program.home, 'files', file), statement],
    { encoding: 'utf8' }).trim();
}

// Waits until no request is in flight.
export async function settle(page) {
  await page.waitForFunction(() => !document.getElementById('w-mask')?.classList.contains('w-on'), null,
    { timeout: 30000 });
}

// A key, then the wait for what it asked of the server.
export async function press(page, key) {
  await page.keyboard.press(key);
  await settle(page);
}

// A key in the focused control, then the wait for the window it opens.
export async function pressFor(page, key, selector) {
  await page.keyboard.press(key);
  await page.waitForSelector(selector);
  await settle(page);
}

// A key that closes the window `selector`, then the wait for it to go.
export async function closeWith(page, key, selector) {
  await page.keyboard.press(key);
  await page.waitForSelector(selector, { state: 'detached' });
  await settle(page);
}

// Types `text` key by key, as a keyboard does; a letter the driver's US
// layout lacks comes as an Arabic layout's key does, a key event carrying
// the letter. Then waits for the page.
export async function typeText(page, text) {
  for (const ch of Array.from(text)) {
    if (ch > '\u007f') {
      page.cdp ??= await page.context().newCDPSession(page);
      await page.cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key: ch, text: ch, unmodifiedText: ch });
      await page.cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: ch });
    } else {
      await page.keyboard.press(ch);
    }
  }
  await settle(page);
}

// An item of a section of the main form's menu.
export async function openMenu(page, section, item) {
  await page.click(`${MAIN} [data-name="${section}"]`);
  await page.click(`${MAIN} [data-name="${item}"]`);
}

// Waits until the rows of a grid's view are drawn (asked of the server when
// the page did not hold them) and the page is settled.
export async function rowsDrawn(page, view) {
  await page.waitForFunction((sel) => {
    const body = document.querySelector(sel);
    const any = body.querySelector('.w-grid-row');
    if (!any) return false;
    const first = Math.floor(body.scrollTop / any.offsetHeight);
    return !!body.querySelector(`.w-grid-row[data-row="${first}"]`);
  }, view);
  await settle(page);
}

// Scrolls a grid until a row whose caption cell reads exactly `caption` is
// drawn in the middle of its view; returns that row. A row drawn past the
// view's edge is not clicked there: the click would scroll the grid itself,
// and the row element under it would be refilled with another row.
export async function gridRowWith(page, form, grid, caption) {
  const view = `${form} [data-name="${grid}"] .w-grid-body`;
  const exact = new RegExp(`^${caption.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
  const row = page.locator(`${form} [data-name="${grid}"] .w-grid-row`, {
    has: page.locator('.w-grid-cell', { hasText: exact }),
  });
  for (let top = 0; top < 40000; top += 200) {
    if (await row.count()) {
      await row.first().evaluate((r) => {
        const body = r.closest('.w-grid-body');
        body.scrollTop = Math.max(0, Number(r.dataset.row) * r.offsetHeight - body.clientHeight / 2);
      });
      await rowsDrawn(page, view);
      if (await row.count()) return row.first();
    }
    await page.$eval(view, (e, t) => { e.scrollTop = t; }, top);
    await rowsDrawn(page, view);
  }
  throw new Error('no grid row ' + caption);
}

// On the groups and users screen: a new group `group` and in it a new user
// whose only right is to open the screen the rights list calls `caption`
// (every "all" tick taken off, then that row's Open ticked). Leaves the
// screen closed.
export async function makeUserWithOneRight(page, { group, user, password, caption }) {
  await openMenu(page, 'btncbtn4', 'gn_ShowGroupSec');
  await page.waitForSelector(`${SECURITY} [data-name="Tree"] .w-tree-row`);
  await page.click(`${SECURITY} [data-name="btnAddGroup"]`);
  await page.waitForSelector(GROUP);
  await page.fill(`${GROUP} [data-name="xUser_name"]`, group);
  await page.click(`${GROUP} [data-name="btnSave"]`);
  await page.waitForSelector(GROUP, { state: 'detached' });

  await page.click(`${SECURITY} [data-name="Tree"] .w-tree-row:has-text("${group}")`);
  await page.click(`${SECURITY} [data-name="btnAddUser"]`);
  await page.waitForSelector(`${USER} [data-name="G"] .w-grid-row`);
  assert.equal(await page.textContent(`${USER} [data-name="lbgroupName"]`), group, 'the user joins the chosen group');
  await page.fill(`${USER} [data-name="xUser_name"]`, user);
  await page.fill(`${USER} [data-name="xUser_pass"]`, password);
  await page.fill(`${USER} [data-name="xpass"]`, password);
  for (const all of ['xOperateAll', 'xAddAll', 'xEditAll', 'xDeleteAll']) {
    await page.click(`${USER} [data-name="${all}"] input`);
    await page.waitForFunction((sel) => !document.querySelector(sel).checked, `${USER} [data-name="${all}"] input`);
  }
  const row = await gridRowWith(page, USER, 'G', caption);
  await row.locator('.w-grid-cell').nth(1).locator('input').click();
  // The row is found again by its caption: row elements are refilled with
  // other rows as the grid's window moves.
  await page.waitForFunction(([sel, text]) => [...document.querySelectorAll(sel)].some((r) => {
    const cells = r.querySelectorAll('.w-grid-cell');
    return cells[0]?.textContent === text && cells[1]?.querySelector('input')?.checked;
  }), [`${USER} [data-name="G"] .w-grid-row`, caption]);
  await page.click(`${USER} [data-name="btnSave"]`);
  await page.waitForSelector(USER, { state: 'detached' });
  await page.waitForSelector(`${SECURITY} [data-name="Tree"] .w-tree-row:has-text("${user}")`);
  await page.click(`${SECURITY} [data-name="btn_close"]`);
  await page.waitForSelector(SECURITY, { state: 'detached' });
}

// A day in a date cell of the fiscal years: a key in the cell opens the
// calendar, whose year, month and day are typed and the cell checked.
export async function typeDate(page, cell, day, month, year) {
  await cell.click();
  await settle(page);
  await page.keyboard.press(' ');
  await page.waitForSelector(CALENDAR);
  await settle(page);
  // Each part typed as keys and left with Tab, its answer awaited: parts set
  // at once (not typed) let a late answer for one overwrite the next (an end
  // of 12/12 instead of 31/12 was seen).
  for (const [part, text] of [['edtYear', year], ['edtMonth', month], ['edtDay', day]]) {
    await page.focus(`${CALENDAR} [data-name="${part}"]`);
    await page.keyboard.press('Control+A');
    await typeText(page, String(text));
    await press(page, 'Tab');
  }
  const chosen = `${String(day).padStart(2, '0')}/${String(month).padStart(2, '0')}/${year}`;
  await page.click(`${CALENDAR} [data-name="btnOk"]`);
  await page.waitForSelector(CALENDAR, { state: 'detached' });
  await settle(page);
  assert.equal((await cell.textContent()).trim(), chosen);
}

// The fiscal-years screen (the firm asked for first): Add, the year's dates
// from the calendar and Save; the save makes its twelve monthly periods.
export async function openFiscalYears(page) {
  if (!(await page.isVisible(`${MAIN} [data-name="st_YearList"]`))) await page.click(`${MAIN} [data-name="btnc_Setupdata"]`);
  await page.click(`${MAIN} [data-name="st_YearList"]`);
  await page.waitForSelector(FIRM);
  await page.click(`${FIRM} [data-name="btn_Ok"]`);
  await page.waitForSelector(FIRM, { state: 'detached' });
  await settle(page);
}

export async function addFiscalYear(page, year) {
  await page.click(`${YEARS} [data-name="btn_Add_db1"]`);
  await settle(page);
  const cells = page.locator(`${YEARS} [data-name="G1"] .w-grid-row.w-current .w-grid-cell`);
  await typeDate(page, cells.nth(1), 1, 1, year);
  await typeDate(page, cells.nth(2), 31, 12, year);
  await page.click(`${YEARS} [data-name="btn_Save_db1"]`);
  await page.waitForSelector(`${YEARS} [data-name="btn_Save_db1"][disabled]`);
  await settle(page);
}

// The fiscal year of the current calendar year, made on the fiscal-years
// screen when the books have none, its twelve periods checked.
export async function ensureFiscalYear(page, program) {
  if (sql(program, 'SELECT COUNT(*) FROM Fiscal_Years') !== '0') return false;
  await openFiscalYears(page);
  await addFiscalYear(page, YEAR);
  assert.equal(sql(program, 'SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 1'), '12');
  await page.click(`${YEARS} [data-name="btn_Close"]`);
  await page.waitForSelector(YEARS, { state: 'detached' });
  await settle(page);
  return true;
}

// Takes the firm and its first year when the firm and year dialog asks
// (ArrowDown chooses the firm, which brings its first year; Enter takes them).
export async function answerFirmYear(page) {
  if (!(await page.$(FIRMYEAR))) return;
  await page.focus(`${FIRMYEAR} select[data-name="Firm_id"]`);
  await press(page, 'ArrowDown');
  await press(page, 'Enter');
  await page.waitForSelector(FIRMYEAR, { state: 'detached' });
}

// Opens a screen of the main form's Transactions menu (the firm and year
// first when the session has none) and waits for `selector` in it.
export async function openTransaction(page, item, selector) {
  if (!(await page.isVisible(`${MAIN} [data-name="${item}"]`))) await page.click(`${MAIN} [data-name="btnc_Transactions"]`);
  await page.click(`${MAIN} [data-name="${item}"]`);
  await page.waitForSelector(`${FIRMYEAR}, ${selector}`);
  await answerFirmYear(page);
  await page.waitForSelector(selector);
  await settle(page);
}

// Opens the journal list on today's period: a year without journals opens
// on its first period (then Next is pressed up to today's month), one with
// journals on the latest period that has one.
export async function openJournalList(page, program) {
  const none = sql(program, 'SELECT COUNT(*) FROM Journals_1') === '0';
  await openTransaction(page, 'tr_JournalList', `${LIST} [data-name="G1"]`);
  if (!none) return;
  await page.focus(`${LIST} [data-name="btnNext"]`);
  for (let m = 1; m < MONTH; ++m) await press(page, 'Enter');
}

// One journal of two lines dated today from the keyboard: Add on the list,
// F6 to the lines, ArrowDown for the first line, the debit line and the
// credit line, then the editor's Close.
export async function keyInJournal(page, amount, debit, credit, remark, serial) {
  await page.focus(`${LIST} [data-name="btnAdd"]`);
  await press(page, 'Enter');
  await page.waitForSelector(`${EDIT} [data-name="G2"]`);
  await press(page, 'F6');
  await press(page, 'ArrowDown');  // a new line in the empty grid
  // After the account: debits, credits, remarks, doc. serial (the name, the
  // cost centre of an account that needs none and the doc. name are passed).
  await typeLine(page, debit, [amount, '', remark, serial]);
  await typeLine(page, credit, ['', amount, remark, serial]);
  const rows = page.locator(`${EDIT} [data-name="G2"] .w-grid-row`);
  const account = (r) => rows.nth(r).locator('.w-grid-cell').nth(0).textContent();
  assert.equal(await account(0), String(debit), 'the debit line comes first');
  assert.equal(await account(1), String(credit));
  assert.equal(await page.inputValue(`${EDIT} [data-name="xFDebits"]`), amount);
  assert.equal(await page.inputValue(`${EDIT} [data-name="xFCredits"]`), amount);
  await page.click(`${EDIT} [data-name="btn_Close"]`);
  await page.waitForSelector(EDIT, { state: 'detached' });
  await settle(page);
}

// In the account column: Space opens the picker, Tab reaches its Find
// button, the number is looked up and Enter on the tree takes the account.
export async function pickAccount(page, account) {
  await press(page, ' ');
  await page.waitForSelector(`${ACCOUNTS} [data-name="Tree"] .w-tree-row`);
  await page.keyboard.press('Tab');
  await press(page, 'Enter');  // Find
  await page.waitForSelector(ASK);
  await page.keyboard.type(String(account));
  await press(page, 'Enter');
  await page.waitForSelector(ASK, { state: 'detached' });
  await page.focus(`${ACCOUNTS} [data-name="Tree"]`);
  await press(page, 'Enter');
  await page.waitForSelector(ACCOUNTS, { state: 'detached' });
}

// A journal line from the keyboard: the account through the picker, then
// Enter and each further cell's text (blank: Enter only) with Enter after
// it. Enter passes the read-only cells (the account's name, the cost centre
// of an account that needs none, the document's name): the cells after the
// account are debits, credits, remarks and serial. Enter after the last
// saves the line and opens the next one.
export async function typeLine(page, account, cells) {
  await pickAccount(page, account);
  await press(page, 'Enter');
  for (const text of cells) {
    if (text) await page.keyboard.type(text);
    await press(page, 'Enter');
  }
}
