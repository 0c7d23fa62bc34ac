// What the browser roads through the program share: a logged-in session in
// either language, the books read beside the program, waiting for the page,
// the fiscal year of the current calendar year, the journal list and the
// account picker.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { logIn } from './harness.mjs';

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

// A page of a fresh browser session of `program`, in Arabic when asked (the
// switch restarts the session right to left), logged in as the administrator.
export async function sessionOf(browser, program, arabic, viewport = { width: 1280, height: 860 }) {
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
  await logIn(page, 'Admin', program.password);
  return page;
}

// One statement on the program's books, read beside it (SQLite keeps money
// in ten-thousandths).
export function sql(program, statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(program.home, 'files', 'default.db'), statement],
    { encoding: 'utf8' }).trim();
}

// Waits until no request is in flight.
export async function settle(page) {
  await page.waitForFunction(() => !document.getElementById('w-mask')?.classList.contains('w-on'), null,
    { timeout: 15000 });
}

// A key, then the wait for what it asked of the server.
export async function press(page, key) {
  await page.keyboard.press(key);
  await settle(page);
}

// The fiscal year of the current calendar year, made on the fiscal-years
// screen when the books have none: its dates come from the calendar, its
// monthly periods with the save.
export async function ensureFiscalYear(page, program) {
  if (sql(program, 'SELECT COUNT(*) FROM Fiscal_Years') !== '0') return false;
  await page.click(`${MAIN} [data-name="btnc_Setupdata"]`);
  await page.click(`${MAIN} [data-name="st_YearList"]`);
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
  return true;
}

// Takes the firm and its first year when the firm and year dialog asks.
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
  await page.click(`${MAIN} [data-name="btnc_Transactions"]`);
  await page.click(`${MAIN} [data-name="${item}"]`);
  await page.waitForSelector(`${FIRMYEAR}, ${selector}`);
  await answerFirmYear(page);
  await page.waitForSelector(selector);
  await settle(page);
}

// Opens the journal list on today's period: a year without journals opens
// on its first period, one with journals on the latest period that has one.
export async function openJournalList(page, program) {
  const none = sql(program, 'SELECT COUNT(*) FROM Journals_1') === '0';
  await openTransaction(page, 'tr_JournalList', `${LIST} [data-name="G1"]`);
  if (!none) return;
  await page.focus(`${LIST} [data-name="btnNext"]`);
  for (let m = 1; m < MONTH; ++m) await press(page, 'Enter');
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
