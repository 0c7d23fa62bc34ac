// The bookkeeper's day in Chromium against the real program, in English and
// then in Arabic: a fresh program folder with the default database, the
// administrator makes the fiscal year of the current calendar year on the
// fiscal-years screen, opens "Journals", and types a journal of two lines
// entirely from the keyboard (the account picker, the amounts, Enter from
// cell to cell, a new line after the last); the list shows it balanced with
// its totals and the accounts' balances in the books moved by its amounts.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/journals.test.mjs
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
const ASK = '[data-form="TUniFormAskFor"]';

let program = null;
let browser = null;

before(async () => {
  assert.ok(BINARY, 'TALLORIX_BINARY must name the tallorix program');
  program = await startFreshTallorix(BINARY, 'tallorix-e2e-journals-');
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
});

after(async () => {
  if (browser) await browser.close();
  if (program) {
    await stopDemo(program.child);
    rmSync(program.home, { recursive: true, force: true });
  }
});

// A page of a fresh browser session, in Arabic when asked (the switch
// restarts the session right to left), logged in as the administrator.
async function sessionOf(arabic) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(program.url);
  await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  // The program keeps the language last chosen from this address; the switch
  // restarts the session in the other one.
  if ((await page.evaluate(() => document.documentElement.dir === 'rtl')) !== arabic) {
    await page.click(`${MAIN} [data-name="UniSpeedButton1"]`);
    await page.waitForFunction((dir) => document.documentElement.dir === dir, arabic ? 'rtl' : 'ltr', { timeout: 20000 });
    await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  }
  await logIn(page, 'Admin', program.password);
  return page;
}

// The books read beside the program (read only): SQLite keeps money in
// ten-thousandths.
function sql(statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(program.home, 'files', 'default.db'), statement],
    { encoding: 'utf8' }).trim();
}

function periodMovement(account) {
  const [debits, credits] = sql(`SELECT COALESCE(Debits, 0), COALESCE(Credits, 0) FROM Acc_Periods
    WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = ${account} AND Period_id = ${MONTH}`).split('|').map(Number);
  return { debits: debits / 10000, credits: credits / 10000 };
}

// Waits until no request is in flight.
async function settle(page) {
  await page.waitForFunction(() => !document.getElementById('w-mask')?.classList.contains('w-on'), null,
    { timeout: 15000 });
}

// A key, then the wait for what it asked of the server.
async function press(page, key) {
  await page.keyboard.press(key);
  await settle(page);
}

// The fiscal year of the current calendar year, made on the fiscal-years
// screen: its dates come from the calendar, its monthly periods with the save.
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

// Opens the journal list; while the user has no current firm and year the
// firm and year dialog comes first: ArrowDown chooses the firm, which brings
// its first year, and Enter takes them.
async function openJournalList(page) {
  await page.click(`${MAIN} [data-name="btnc_Transactions"]`);
  await page.click(`${MAIN} [data-name="tr_JournalList"]`);
  await page.waitForSelector(`${FIRMYEAR}, ${LIST}`);
  if (await page.$(FIRMYEAR)) {
    await page.focus(`${FIRMYEAR} [data-name="Firm_id"] select, ${FIRMYEAR} select[data-name="Firm_id"]`);
    await press(page, 'ArrowDown');
    await press(page, 'Enter');
    await page.waitForSelector(FIRMYEAR, { state: 'detached' });
  }
  await page.waitForSelector(`${LIST} [data-name="G1"]`);
  await settle(page);
}

// In the account column: Space opens the picker, Tab reaches its Find
// button, the number is looked up and Enter on the tree takes the account.
async function pickAccount(page, account) {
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

// Types one line: the account through the picker, then each further cell's
// text (blank: Enter only) with Enter after it; Enter passes the read-only
// cells, and after the last cell it saves the line and opens the next one.
async function typeLine(page, account, cells) {
  await pickAccount(page, account);
  await press(page, 'Enter');
  for (const text of cells) {
    if (text) await page.keyboard.type(text);
    await press(page, 'Enter');
  }
}

function listCell(page, row, column) {
  return page.locator(`${LIST} [data-name="G1"] .w-grid-row[data-row="${row}"] .w-grid-cell`).nth(column);
}

// One journal from the keyboard: Add on the list, F6 to the lines, ArrowDown
// for the first line, two lines, then the editor's Close.
async function keyInJournal(page, amount, debit, credit, remark) {
  await page.focus(`${LIST} [data-name="btnAdd"]`);
  await press(page, 'Enter');
  await page.waitForSelector(`${EDIT} [data-name="G2"]`);
  await press(page, 'F6');
  await press(page, 'ArrowDown');  // a new line in the empty grid
  // After the account: debits, credits, remarks, doc. serial (the name, the
  // cost centre of an account that needs none and the doc. name are passed).
  await typeLine(page, debit, [amount, '', remark, 'R-1']);
  await typeLine(page, credit, ['', amount, remark, 'R-1']);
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

const roads = [
  { label: 'English', arabic: false, amount: '250', remark: 'cash in', count: 1, ub: 'U.B.' },
  { label: 'Arabic', arabic: true, amount: '75', remark: 'إيداع', count: 2, ub: 'غ.م.' },
];

test('a journal of two lines typed from the keyboard balances and moves the balances, in both languages', async () => {
  let first = true;
  for (const road of roads) {
    const page = await sessionOf(road.arabic);
    if (first) await makeFiscalYear(page);
    const cashBefore = periodMovement(10201);
    const capitalBefore = periodMovement(20101);

    await openJournalList(page);
    // A year without journals opens on its first period; once the month has a
    // journal, the list opens on it. Today's month takes the new journal's date.
    const info = await page.textContent(`${LIST} [data-name="Info"]`);
    if (first) {
      await page.focus(`${LIST} [data-name="btnNext"]`);
      for (let m = 1; m < MONTH; ++m) await press(page, 'Enter');
      if (MONTH > 1) assert.notEqual(await page.textContent(`${LIST} [data-name="Info"]`), info);
    }
    first = false;
    await keyInJournal(page, road.amount, 10201, 20101, road.remark);

    assert.equal(await page.textContent(`${LIST} [data-name="Count"]`), String(road.count), road.label);
    const row = road.count - 1;
    assert.equal(await listCell(page, row, 4).textContent(), road.amount, road.label);
    assert.equal(await listCell(page, row, 5).textContent(), road.amount, road.label);
    const header = page.locator(`${LIST} [data-name="G1"] .w-grid-head .w-grid-hcell`).nth(6);
    assert.equal(await header.textContent(), road.ub, road.label);
    assert.equal(await listCell(page, row, 6).locator('input').isChecked(), false, `${road.label}: balanced`);
    // The columns fill the list's width, keeping their proportions (the
    // number and the date stand 8 to 10).
    const fit = await page.$eval(`${LIST} [data-name="G1"]`, (g) => {
      const cells = [...g.querySelectorAll('.w-grid-head .w-grid-hcell')].filter((h) => !h.hidden);
      const widths = cells.map((h) => h.getBoundingClientRect().width);
      return { sum: widths.reduce((a, b) => a + b, 0), room: g.querySelector('.w-grid-body').clientWidth, widths };
    });
    assert.ok(Math.abs(fit.sum - fit.room) <= 1, `${road.label}: columns ${fit.sum} px in a grid of ${fit.room} px`);
    assert.ok(Math.abs(fit.widths[0] / fit.widths[1] - 0.8) < 0.02, `${road.label}: widths ${fit.widths}`);
    // The list's marks cannot be flipped here, yet are drawn as clearly as
    // marks that can (not as faint disabled boxes), and a click leaves them.
    const mark = listCell(page, row, 6).locator('input');
    assert.equal(await mark.isDisabled(), false, `${road.label}: the read-only mark is not drawn disabled`);
    await mark.click();
    await settle(page);
    assert.equal(await mark.isChecked(), false, `${road.label}: a click does not flip a read-only mark`);

    const cash = periodMovement(10201);
    const capital = periodMovement(20101);
    assert.equal(cash.debits - cashBefore.debits, Number(road.amount), `${road.label}: the cash account was debited`);
    assert.equal(cash.credits, cashBefore.credits, road.label);
    assert.equal(capital.credits - capitalBefore.credits, Number(road.amount), `${road.label}: the capital credited`);
    assert.equal(capital.debits, capitalBefore.debits, road.label);
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});

// ---- type-ahead -------------------------------------------------------------
// A bookkeeper who knows the screens types ahead: keys typed while a request
// runs are played back in order once the page is ready. The only waits are
// for a window the keys themselves open (a key typed before a window came to
// the front never reaches it); nothing waits for the page to settle.

// Every character through its own key press (as a keyboard types it); a
// letter the driver's US layout lacks comes as an Arabic layout's key does,
// a key event carrying the letter.
async function typeAhead(page, keys) {
  for (const key of keys) {
    if (key.length === 1 && key > '\u007f') {
      page.cdp ??= await page.context().newCDPSession(page);
      await page.cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key, text: key, unmodifiedText: key });
      await page.cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key });
    } else {
      await page.keyboard.press(key);
    }
  }
}

function chars(text) { return Array.from(text); }

// The account picker reached from the grid's account column by Space: Tab to
// Find, the number in the prompt, Shift+Tab back to the tree, Enter takes it;
// then Enter to the next column. Waits only for the picker and the prompt to
// show.
async function pickAhead(page, account) {
  await pressForNew(page, ' ', ACCOUNTS);
  await page.waitForSelector(`${ACCOUNTS}:not([data-seen]) [data-name="Tree"] .w-tree-row`);
  await page.keyboard.press('Tab');
  await pressForNew(page, 'Enter', ASK);
  await typeAhead(page, [...chars(String(account)), 'Enter', 'Shift+Tab', 'Enter', 'Enter']);
}

// Presses `key`, which opens the window `selector`, and waits for that window:
// one still on the screen, whose closing keys wait in the queue, is not it.
async function pressForNew(page, key, selector) {
  await page.$$eval(selector, (wins) => wins.forEach((w) => { w.dataset.seen = '1'; }));
  await page.keyboard.press(key);
  await page.waitForSelector(`${selector}:not([data-seen])`);
}

// A line: the account, then each further column's text (blank: Enter only).
async function lineAhead(page, account, cells) {
  await pickAhead(page, account);
  for (const text of cells) await typeAhead(page, [...chars(text), 'Enter']);
}

// The lines of the journal whose lines carry `serial`, by account.
function journalLinesOf(serial) {
  const [period, journal] = sql(`SELECT DISTINCT Period_id, Journal_id FROM Journals_2
    WHERE Firm_id = 1 AND Year_id = 1 AND Doc_serial = '${serial}'`).split('|');
  return sql(`SELECT Acc_id, FDebits / 10000.0, FCredits / 10000.0, COALESCE(Remarks, ''), COALESCE(Doc_serial, '')
    FROM Journals_2 WHERE Firm_id = 1 AND Year_id = 1 AND Period_id = ${period} AND Journal_id = ${journal}
    ORDER BY Acc_id`);
}

const typedAhead = [
  { label: 'English', arabic: false, remark: 'typed ahead', serial: 'TA-7' },
  { label: 'Arabic', arabic: true, remark: 'مقدما', serial: 'TA-8' },
];

test('a journal typed at full speed, never waiting for the page, is saved exactly as typed, in both languages', async () => {
  for (const road of typedAhead) {
    const page = await sessionOf(road.arabic);
    const fresh = sql('SELECT COUNT(*) FROM Fiscal_Years') === '0';
    if (fresh) await makeFiscalYear(page);
    await openJournalList(page);
    if (fresh) {  // a year without journals opens on its first period: on to today's
      await page.focus(`${LIST} [data-name="btnNext"]`);
      for (let m = 1; m < MONTH; ++m) await press(page, 'Enter');
    }
    await page.focus(`${LIST} [data-name="btnAdd"]`);
    await page.keyboard.press('Enter');
    await page.waitForSelector(`${EDIT} [data-name="G2"]`);
    await typeAhead(page, ['F6', 'ArrowDown']);
    // After the account: debits, credits, remarks, doc. serial.
    await lineAhead(page, 10201, ['300', '', road.remark, road.serial]);
    await lineAhead(page, 20101, ['', '200', road.remark, road.serial]);
    await lineAhead(page, 20103, ['', '100', '', '']);

    await page.waitForFunction((sel) => document.querySelector(sel).value === '300', `${EDIT} [data-name="xFCredits"]`);
    assert.equal(await page.inputValue(`${EDIT} [data-name="xFDebits"]`), '300', road.label);
    assert.equal(journalLinesOf(road.serial), [
      `10201|300.0|0.0|${road.remark}|${road.serial}`,
      `20101|0.0|200.0|${road.remark}|${road.serial}`,
      '20103|0.0|100.0||',
    ].join('\n'), road.label);
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});

// The receipt form's fields, each a single control or an edit with its
// button, all start at their column's edge, in both languages.
test('the receipt form lines its fields up on the column edge, in both languages', async () => {
  for (const arabic of [false, true]) {
    const page = await sessionOf(arabic);
    if (sql('SELECT COUNT(*) FROM Fiscal_Years') === '0') await makeFiscalYear(page);
    await page.click(`${MAIN} [data-name="btnc_Transactions"]`);
    await page.click(`${MAIN} [data-name="tr_AccCredits"]`);
    await page.waitForSelector(`${FIRMYEAR}, [data-form="TAccCredits"] .w-fieldgrid`);
    if (await page.$(FIRMYEAR)) {
      await page.focus(`${FIRMYEAR} select[data-name="Firm_id"]`);
      await press(page, 'ArrowDown');
      await press(page, 'Enter');
    }
    const grid = '[data-form="TAccCredits"] .w-fieldgrid';
    await page.waitForSelector(grid);
    const edges = await page.$eval(grid, (g, rtl) => [...g.children].filter((c, i) => i % 2 === 1 && c.getClientRects().length)
      .map((c) => {
        const first = c.matches('input, select, textarea') ? c : c.querySelector('input:not([tabindex="-1"]), select, textarea');
        const r = first.getBoundingClientRect();
        return Math.round(rtl ? r.right : r.left);
      }), arabic);
    assert.ok(edges.length >= 5, `fields: ${edges}`);
    assert.ok(Math.max(...edges) - Math.min(...edges) <= 1, `${arabic ? 'Arabic' : 'English'}: field edges ${edges}`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});
