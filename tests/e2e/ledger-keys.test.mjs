// The keys and window events of the journal editor and the voucher screens
// in Chromium against the real program, in English and then in Arabic:
// Space in a date edit opens the calendar (also when typed ahead of a busy
// page), entering the journal's cost-centre column on an account that needs
// a cost centre opens the cost-centre picker, a character typed in the
// voucher's cost centre opens it too, and the receipt screen reads its
// vouchers and cost centres again when the user comes back to it.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/ledger-keys.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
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
const CENTERS = '[data-form="TCentersSelect"]';
const ASK = '[data-form="TUniFormAskFor"]';
const RECEIPTS = '[data-form="TAccCredits"]';

const COST_ACCOUNT = 20103;  // made to need a cost centre

let program = null;
let browser = null;

before(async () => {
  assert.ok(BINARY, 'TALLORIX_BINARY must name the tallorix program');
  program = await startFreshTallorix(BINARY, 'tallorix-e2e-ledger-keys-');
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  const page = await sessionOf(false);
  await makeFiscalYear(page);
  await page.context().close();
  // The fixture the roads need, written beside the program as another
  // session would: one account that needs a cost centre, and a centre.
  sql(`UPDATE Accounts SET Acc_cost = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = ${COST_ACCOUNT}`);
  sql("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES (1, 1, 4, 'Head office', 1)");
});

after(async () => {
  if (browser) await browser.close();
  if (program) {
    await stopDemo(program.child);
    rmSync(program.home, { recursive: true, force: true });
  }
});

// A page of a fresh browser session, in Arabic when asked, logged in as the
// administrator.
async function sessionOf(arabic) {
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
  await logIn(page, 'Admin', program.password);
  return page;
}

// The books beside the program (SQLite keeps money in ten-thousandths).
function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(program.home, 'files', 'default.db'), statement],
    { encoding: 'utf8' }).trim();
}

async function settle(page) {
  await page.waitForFunction(() => !document.getElementById('w-mask')?.classList.contains('w-on'), null,
    { timeout: 15000 });
}

async function press(page, key) {
  await page.keyboard.press(key);
  await settle(page);
}

// Presses `key` in the focused control and waits for the window it opens.
async function pressFor(page, key, selector) {
  await page.keyboard.press(key);
  await page.waitForSelector(selector);
  await settle(page);
}

async function closeWith(page, key, selector) {
  await page.keyboard.press(key);
  await page.waitForSelector(selector, { state: 'detached' });
  await settle(page);
}

// The fiscal year of the current calendar year, made on the fiscal-years
// screen (its dates from the calendar, its periods with the save).
async function makeFiscalYear(page) {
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
    await pressFor(page, ' ', CALENDAR);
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

// A screen of the Transactions menu; the firm and year dialog first while
// the session has none (ArrowDown chooses the firm, Enter takes it).
async function openTransaction(page, item, ready) {
  if (!(await page.isVisible(`${MAIN} [data-name="${item}"]`))) await page.click(`${MAIN} [data-name="btnc_Transactions"]`);
  await page.click(`${MAIN} [data-name="${item}"]`);
  await page.waitForSelector(`${FIRMYEAR}, ${ready}`);
  if (await page.$(FIRMYEAR)) {
    await page.focus(`${FIRMYEAR} select[data-name="Firm_id"]`);
    await press(page, 'ArrowDown');
    await press(page, 'Enter');
    await page.waitForSelector(FIRMYEAR, { state: 'detached' });
  }
  await page.waitForSelector(ready);
  await settle(page);
}

// The journal list on today's period, and a new journal in the editor.
async function newJournal(page) {
  await openTransaction(page, 'tr_JournalList', `${LIST} [data-name="G1"]`);
  // A year without journals opens on its first period: on to today's.
  if (sql('SELECT COUNT(*) FROM Journals_1') === '0') {
    await page.focus(`${LIST} [data-name="btnNext"]`);
    for (let m = 1; m < MONTH; ++m) await press(page, 'Enter');
  }
  await page.focus(`${LIST} [data-name="btnAdd"]`);
  await press(page, 'Enter');
  await page.waitForSelector(`${EDIT} [data-name="G2"]`);
  await settle(page);
}

function dateText(day, month) {
  return `${String(day).padStart(2, '0')}/${String(month).padStart(2, '0')}/${YEAR}`;
}

// In the calendar: the day of today's month, then Ok from the keyboard.
async function chooseDay(page, day) {
  await page.fill(`${CALENDAR} [data-name="edtDay"]`, String(day));
  await page.keyboard.press('Tab');
  await settle(page);
  await page.focus(`${CALENDAR} [data-name="btnOk"]`);
  await closeWith(page, 'Enter', CALENDAR);
}

const roads = [
  { label: 'English', arabic: false, day: 2 },
  { label: 'Arabic', arabic: true, day: 5 },
];

test('Space in the journal date opens the calendar, also typed ahead of a busy page, in both languages', async () => {
  for (const road of roads) {
    const page = await sessionOf(road.arabic);
    await newJournal(page);
    const date = `${EDIT} [data-name="xJournal_date"]`;
    await page.focus(date);
    await pressFor(page, ' ', CALENDAR);
    await chooseDay(page, road.day);
    assert.equal(await page.inputValue(date), dateText(road.day, MONTH), road.label);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.name), 'xJournal_date',
      `${road.label}: the keyboard is back in the date`);

    // Typed without waiting: the first digit of the number asks the server
    // (the header goes into edit), Tab and Space wait their turn, and Space
    // played back in the date edit opens the calendar.
    await page.focus(`${EDIT} [data-name="xJournal_id"]`);
    await page.keyboard.press('End');
    const number = await page.inputValue(`${EDIT} [data-name="xJournal_id"]`);
    for (const key of ['7', 'Tab', ' ']) await page.keyboard.press(key);
    await page.waitForSelector(CALENDAR);
    await settle(page);
    assert.equal(await page.inputValue(`${EDIT} [data-name="xJournal_id"]`), number + '7', road.label);
    assert.equal(await page.inputValue(date), dateText(road.day, MONTH), `${road.label}: Space typed no blank`);
    await closeWith(page, 'Escape', CALENDAR);
    await page.click(`${EDIT} [data-name="btn_Cancel_db1"]`);
    await settle(page);
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});

test('entering the cost-centre column opens its picker for an account that needs one, in both languages', async () => {
  for (const road of roads) {
    const page = await sessionOf(road.arabic);
    await newJournal(page);
    await press(page, 'F6');
    await press(page, 'ArrowDown');  // a new line in the empty grid
    const row = (r) => page.locator(`${EDIT} [data-name="G2"] .w-grid-row[data-row="${r}"] .w-grid-cell`);
    // The cell the cursor is in (the grid's current cell).
    const at = () => page.$eval(`${EDIT} [data-name="G2"] .w-cur-cell`, (c) => Number(c.dataset.col));
    // The account typed into its cell; Enter walks debits and credits, past
    // the read-only account name.
    await page.keyboard.type('10201');
    for (const text of ['40', '']) {
      await press(page, 'Enter');
      if (text) await page.keyboard.type(text);
    }
    // An account that needs no cost centre: Enter passes the cost column
    // (no picker) into the remarks, and then the hidden document type and
    // the read-only document name into the serial.
    await press(page, 'Enter');
    assert.equal(await page.$(CENTERS), null, `${road.label}: no picker for an account without cost centres`);
    assert.equal(await at(), 5, `${road.label}: in the remarks`);
    await press(page, 'Enter');
    assert.equal(await at(), 8, `${road.label}: in the serial`);
    await press(page, 'Enter');  // saved
    assert.equal(await at(), 0, `${road.label}: the next line's account`);
    // The account that needs one: entering its cost column opens the picker,
    // and Enter takes the centre.
    await page.keyboard.type(String(COST_ACCOUNT));
    for (const text of ['', '40']) {
      await press(page, 'Enter');
      if (text) await page.keyboard.type(text);
    }
    await pressFor(page, 'Enter', `${CENTERS} [data-name="G"] .w-grid-row`);
    await page.focus(`${CENTERS} [data-name="G"]`);
    await closeWith(page, 'Enter', CENTERS);
    assert.equal(await row(1).nth(4).textContent(), 'Head office', road.label);
    assert.equal(await at(), 4, `${road.label}: back in the cost column`);
    for (let i = 0; i < 3; ++i) await press(page, 'Enter');  // remarks, serial, saved
    assert.equal(sql(`SELECT COUNT(*) FROM Journals_2 WHERE Acc_id = ${COST_ACCOUNT} AND Cost_id = 4`),
      String(roads.indexOf(road) + 1), road.label);
    await page.click(`${EDIT} [data-name="btn_Close"]`);
    await page.waitForSelector(EDIT, { state: 'detached' });
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});

test('the receipt screen: Space in the date, a key in the cost centre, and reading again on coming back, in both languages', async () => {
  for (const road of roads) {
    const page = await sessionOf(road.arabic);
    await openTransaction(page, 'tr_AccCredits', `${RECEIPTS} [data-name="xTrans_id"]`);
    const field = (name) => `${RECEIPTS} [data-name="${name}"]`;
    await page.click(field('btn_Add_db'));
    await settle(page);
    await page.focus(field('xTrans_date'));
    await pressFor(page, ' ', CALENDAR);
    await chooseDay(page, road.day);
    assert.equal(await page.inputValue(field('xTrans_date')), dateText(road.day, MONTH), road.label);
    // A character in the cost centre's number or name opens the picker.
    for (const [edit, key] of [['xCost_id', '4'], ['xCostName', road.arabic ? 'م' : 'h']]) {
      await page.focus(field(edit));
      if (key > '\u007f') {
        const cdp = await page.context().newCDPSession(page);
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key, text: key, unmodifiedText: key });
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key });
        await page.waitForSelector(`${CENTERS} [data-name="G"] .w-grid-row`);
      } else {
        await pressFor(page, key, `${CENTERS} [data-name="G"] .w-grid-row`);
      }
      await settle(page);
      await page.focus(`${CENTERS} [data-name="G"]`);
      await closeWith(page, 'Enter', CENTERS);
      assert.equal(await page.inputValue(field('xCost_id')), '4', `${road.label} ${edit}`);
      assert.equal(await page.inputValue(field('xCostName')), 'Head office', `${road.label} ${edit}`);
    }
    await page.click(field('btn_Cancel_db'));
    await settle(page);

    // Another session adds a voucher and a cost centre meanwhile.
    const next = Number(sql('SELECT COALESCE(MAX(Trans_id), 0) + 1 FROM Vouchers WHERE Trans_type = 0'));
    const centre = 10 + roads.indexOf(road);
    sql(`INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES (1, 1, ${centre}, 'Branch ${centre}', 1)`);
    sql(`INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Credits, Debits, Acc_id, Acc2_id, Cost_id, Pay_mode,
      Deleted, Posted) VALUES (0, ${next}, ${YEAR * 10000 + MONTH * 100 + 1}, 100000, 0, 10201, 20101, ${centre}, 0, 0, 0)`);
    // Until the screen comes back to the front it has not read them (with no
    // voucher known yet, Last is off).
    if (await page.isEnabled(field('btnLast_db'))) {
      await page.click(field('btnLast_db'));
      await settle(page);
    }
    assert.notEqual(await page.inputValue(field('xTrans_id')), String(next), `${road.label}: not read yet`);

    // Back from a window that closed (the account picker, cancelled): the
    // list is read again.
    await page.click(field('btnAcc_id'));
    await page.waitForSelector(`${ACCOUNTS} [data-name="Tree"] .w-tree-row`);
    await closeWith(page, 'Escape', ACCOUNTS);
    await page.click(field('btnLast_db'));
    await settle(page);
    assert.equal(await page.inputValue(field('xTrans_id')), String(next), `${road.label}: read again`);
    assert.equal(await page.inputValue(field('xCostName')), `Branch ${centre}`, road.label);

    // Back from another screen the user worked in: the journal list, opened
    // from the menu over it and closed, then a click on the receipts' title.
    sql(`INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Credits, Debits, Acc_id, Acc2_id, Cost_id, Pay_mode,
      Deleted, Posted) VALUES (0, ${next + 1}, ${YEAR * 10000 + MONTH * 100 + 1}, 100000, 0, 10201, 20101, 0, 0, 0, 0)`);
    await openTransaction(page, 'tr_JournalList', `${LIST} [data-name="G1"]`);
    await page.click(`${LIST} [data-name="btn_Close"]`);
    await page.waitForSelector(LIST, { state: 'detached' });
    await settle(page);
    await page.click(`${RECEIPTS} .w-titlebar .w-caption`);
    await settle(page);
    await page.click(field('btnLast_db'));
    await settle(page);
    assert.equal(await page.inputValue(field('xTrans_id')), String(next + 1), `${road.label}: read again`);
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});
