// A year of books in Chromium, as a new bookkeeper keeps them, in English and
// then in Arabic, each on a fresh program folder: the fiscal year of this
// calendar year and the next one, accounts added under the chart's roots, a
// currency and a cost centre, five journals typed from the keyboard (one of
// three lines, one in the foreign currency, one on a cost centre), a receipt
// and a payment voucher posted and printed (the PDF's text read back), the
// journals finalized, every period closed, the closing accounts set, the
// year closed into the next one, and the carried balances read on the new
// year's opening balances screen against what the journals make.
//
// It runs the release program when a release build is there (named by
// TALLORIX_RELEASE_BINARY, else build/release/app/tallorix, as `make run`
// starts it), else the program named by TALLORIX_BINARY, and says which. It prints what the page took to open a
// screen, save a journal line and print a receipt beside their targets; the
// figures never fail it (speed targets live in bench/).
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/year-road.test.mjs
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFreshTallorix } from './harness.mjs';
import { BOX, CALENDAR, EDIT, FIRMYEAR, LIST, MAIN, MONTH, YEAR, YEARS, addFiscalYear, launchBrowser, openFiscalYears,
  press, sessionOf, settle, sql as programSql, stopProgram, typeText } from './books.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const RELEASE = process.env.TALLORIX_RELEASE_BINARY || resolve(HERE, '../../build/release/app/tallorix');
const BINARY = existsSync(RELEASE) ? RELEASE : process.env.TALLORIX_BINARY;

const TREE = '[data-form="TAccTree"]';
const CENTERS = '[data-form="TCentersList"]';
const CENTER_PICKER = '[data-form="TCentersSelect"]';
const CURRENCIES = '[data-form="TCurrencyList"]';
const POST = '[data-form="TJournalPost"]';
const PERIOD_CLOSE = '[data-form="TPeriodClose"]';
const ACC_CLOSE = '[data-form="TAccClose"]';
const YEAR_CLOSE = '[data-form="TYearClose"]';
const STARTING = '[data-form="TAccStarting"]';
const RECEIPTS = '[data-form="TAccCredits"]';
const PAYMENTS = '[data-form="TAccDebits"]';

// The sanitizer build's leak check would report fontconfig's configuration,
// kept for the life of the process, when the program stops.
process.env.LSAN_OPTIONS ??= `suppressions=${join(HERE, 'lsan.supp')}:print_suppressions=0`;

// Each road runs on a fresh program of its own.
let program = null;
let browser = null;
let scratch = '';

after(async () => {
  if (browser) await browser.close();
  await stopProgram(program);
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The books beside the program (read only; SQLite keeps money in
// ten-thousandths).
const sql = (statement) => programSql(program, statement);

// ---- figures from the page's side ---------------------------------------------
// The clock starts at the click or key (in the page, in capture) and stops
// when the page first sees the state asked for with no request in flight.

const figures = { open: [], line: [], print: [] };

async function armClock(page) {
  await page.evaluate(() => {
    window.roadStart = null;
    window.roadEnd = null;
    const start = () => { window.roadStart ??= performance.now(); };
    window.addEventListener('pointerdown', start, { capture: true, once: true });
    window.addEventListener('keydown', start, { capture: true, once: true });
  });
}

async function readClock(page, selector) {
  await page.waitForFunction((sel) => {
    if (document.getElementById('w-mask')?.classList.contains('w-on') || !document.querySelector(sel)) return false;
    window.roadEnd ??= performance.now();
    return true;
  }, selector, { polling: 'raf', timeout: 30000 });
  return page.evaluate(() => window.roadEnd - window.roadStart);
}

// ---- the menu ------------------------------------------------------------------

async function menu(page, section, item, ready, figure = true) {
  if (!(await page.isVisible(`${MAIN} [data-name="${item}"]`))) await page.click(`${MAIN} [data-name="${section}"]`);
  if (figure) await armClock(page);
  await page.click(`${MAIN} [data-name="${item}"]`);
  await page.waitForSelector(`${FIRMYEAR}, ${ready}`);
  if (await page.$(FIRMYEAR)) {
    await chooseFirmYear(page, 1);
    figure = false;  // the dialog's time is the user's
  }
  const ms = await readClock(page, ready);
  if (figure) figures.open.push(ms);
}

// The firm and year dialog: the firm, then the year in the list's `year`-th place.
async function chooseFirmYear(page, year) {
  await settle(page);
  await page.selectOption(`${FIRMYEAR} select[data-name="Firm_id"]`, { index: 1 });
  await page.waitForSelector(`${FIRMYEAR} select[data-name="Year_id"] option:nth-child(${year + 1})`, { state: 'attached' });
  await page.selectOption(`${FIRMYEAR} select[data-name="Year_id"]`, { index: year });
  await settle(page);
  await page.click(`${FIRMYEAR} [data-name="btn_Ok"]`);
  await page.waitForSelector(FIRMYEAR, { state: 'detached' });
  await settle(page);
}

async function selectFirmYear(page, year) {
  await page.click(`${MAIN} [data-name="sc_SelectFirmYear"]`);
  await page.waitForSelector(FIRMYEAR);
  await chooseFirmYear(page, year);
}

async function closeScreen(page, form, button = 'btn_Close') {
  await page.click(`${form} [data-name="${button}"]`);
  await page.waitForSelector(form, { state: 'detached' });
  await settle(page);
}

// Answers the question on the front with Yes, or an information with Ok.
async function answer(page, kind, result) {
  await page.waitForSelector(`${BOX}[data-box="${kind}"]`);
  const text = await page.textContent(`${BOX} .w-box-text`);
  await page.click(`${BOX} button[data-result="${result}"]`);
  await page.waitForSelector(BOX, { state: 'detached' });
  await settle(page);
  return text;
}

// ---- fiscal years ----------------------------------------------------------------

async function makeYears(page) {
  await openFiscalYears(page);
  for (const year of [YEAR, YEAR + 1]) {
    await addFiscalYear(page, year);
    // The save made the year's twelve monthly periods.
    assert.equal(sql(`SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id =
      (SELECT MAX(Year_id) FROM Fiscal_Years WHERE Firm_id = 1)`), '12', `the periods of ${year}`);
  }
  // The years keep their order after the saves.
  const rows = page.locator(`${YEARS} [data-name="G1"] .w-grid-row`);
  assert.equal(await rows.count(), 2);
  assert.match(await rows.nth(0).locator('.w-grid-cell').nth(1).textContent(), new RegExp(String(YEAR)));
  assert.match(await rows.nth(1).locator('.w-grid-cell').nth(1).textContent(), new RegExp(String(YEAR + 1)));
  await closeScreen(page, YEARS);
}

// ---- the chart ---------------------------------------------------------------------

// Adds a child under the root `root` from the keyboard (Insert, the name,
// Enter); ticks "Use cost center in journals" when asked. Returns its number.
async function addAccount(page, root, name, cost = false) {
  const parent = page.locator(`${TREE} .w-tree-row`, { hasText: new RegExp(`^${root}:`) }).first();
  await parent.click();
  await page.waitForFunction(([t, no]) => document.querySelector(`${t} [data-name="xAcc_id"]`).value === no, [TREE, String(root)]);
  await settle(page);
  await page.keyboard.press('Insert');
  await page.waitForFunction((t) => document.activeElement === document.querySelector(`${t} [data-name="xName_a"]`), TREE);
  const number = await page.inputValue(`${TREE} [data-name="xAcc_id"]`);
  await typeText(page, name);
  await press(page, 'Enter');
  await page.locator(`${TREE} .w-tree-row.w-selected`, { hasText: `${number}:${name}` }).waitFor();
  if (cost) {
    await page.click(`${TREE} [data-name="xAcc_cost"] input`);
    await page.waitForSelector(`${TREE} [data-name="btn_Save_db"]:not([disabled])`);
    await page.click(`${TREE} [data-name="btn_Save_db"]`);
    await page.waitForSelector(`${TREE} [data-name="btn_Save_db"][disabled]`);
    await settle(page);
  }
  return Number(number);
}

// ---- journals ----------------------------------------------------------------------

// A line typed into the grid: the account's number in its cell, then Enter
// through debits, credits, the cost centre only when the account needs one
// (its picker opens: Enter takes the first centre), remarks and serial; the
// read-only name and doc. name are passed. Enter after the last saves the
// line and opens the next. The figure is the last Enter's.
async function typeLine(page, line) {
  const rows = page.locator(`${EDIT} [data-name="G2"] .w-grid-row`);
  const before = await rows.count();
  await typeText(page, String(line.account));
  await press(page, 'Enter');  // debits
  if (line.debit) await typeText(page, line.debit);
  await press(page, 'Enter');  // credits
  if (line.credit) await typeText(page, line.credit);
  if (line.center) {
    await page.keyboard.press('Enter');  // cost centre
    await page.waitForSelector(`${CENTER_PICKER} [data-name="G"] .w-grid-row`);
    await settle(page);
    await page.focus(`${CENTER_PICKER} [data-name="G"]`);
    await page.keyboard.press('Enter');
    await page.waitForSelector(CENTER_PICKER, { state: 'detached' });
    await settle(page);
  }
  await press(page, 'Enter');  // remarks
  if (line.remark) await typeText(page, line.remark);
  await press(page, 'Enter');  // doc. serial
  await typeText(page, line.serial);
  await armClock(page);
  await page.keyboard.press('Enter');  // saved, a new line opens
  figures.line.push(await readClock(page, `${EDIT} [data-name="G2"] .w-grid-row[data-row="${before}"]`));
}

// A journal from the keyboard: Add on the list, the header (the currency and
// its rate when foreign), F6 to the lines, ArrowDown for the first line.
async function keyInJournal(page, journal) {
  await page.focus(`${LIST} [data-name="btnAdd"]`);
  await press(page, 'Enter');
  await page.waitForSelector(`${EDIT} [data-name="G2"]`);
  await settle(page);
  if (journal.currency) {
    await page.focus(`${EDIT} select[data-name="xCurr_id"]`);
    await press(page, 'ArrowDown');
    await page.focus(`${EDIT} [data-name="xFactor"]`);
    await page.keyboard.press('Control+A');
    await typeText(page, journal.factor);
    await press(page, 'Tab');
  }
  await press(page, 'F6');
  await press(page, 'ArrowDown');
  for (const line of journal.lines) await typeLine(page, { ...line, serial: journal.serial });
  const total = journal.lines.reduce((s, l) => s + Number(l.debit || 0), 0);
  await page.waitForFunction(([sel, v]) => document.querySelector(sel).value.replace(/,/g, '') === v,
    [`${EDIT} [data-name="xFCredits"]`, String(total)]);
  assert.equal((await page.inputValue(`${EDIT} [data-name="xFDebits"]`)).replace(/,/g, ''), String(total));
  await closeScreen(page, EDIT);
}

// ---- vouchers -------------------------------------------------------------------

// A voucher typed on its screen, saved, posted and printed; returns the
// printed PDF's text.
async function keyInVoucher(page, form, item, voucher) {
  await menu(page, 'btnc_Transactions', item, `${form} [data-name="xTrans_id"]`);
  const field = (name) => `${form} [data-name="${name}"]`;
  await page.click(field('btn_Add_db'));
  await settle(page);
  for (const [name, value] of [['xAcc_id', voucher.account], ['xAcc2_id', voucher.account2], ['xAmount', voucher.amount]]) {
    await page.focus(field(name));
    await page.keyboard.press('Control+A');
    await typeText(page, String(value));
    await press(page, 'Tab');
  }
  await page.click(field('btn_Save_db'));
  await page.waitForSelector(`${field('btn_Save_db')}[disabled]`);
  await settle(page);
  await page.click(field('btnPost'));
  await answer(page, 'information', 1);
  const number = await page.inputValue(field('xTrans_id'));
  await armClock(page);
  await page.click(field('btnPrint'));
  const frame = 'iframe.w-urlframe[src]';
  figures.print.push(await readClock(page, frame));
  const src = await page.getAttribute(frame, 'src');
  const body = await (await page.request.get(new URL(src, program.url).href)).body();
  const pdf = join(scratch, `voucher-${item}.pdf`);
  writeFileSync(pdf, body);
  const text = execFileSync('pdftotext', ['-layout', '-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8' });
  await page.keyboard.press('Escape');  // the report view, the front window
  await page.waitForSelector(frame, { state: 'detached' });
  await settle(page);
  await closeScreen(page, form);
  return { number, text };
}


// ---- the year's end -----------------------------------------------------------------

// Chooses in a list the first entry whose text holds `part` (the lists of
// years and periods show their dates).
async function chooseByText(page, select, part) {
  const index = await page.$eval(select, (s, p) => [...s.options].findIndex((o) => o.text.includes(p)), part);
  assert.ok(index >= 0, `no entry with ${part} in ${select}: ${await page.$eval(select, (s) => [...s.options].map((o) => o.text).join(" | "))}`);
  await page.selectOption(select, { index });
  await settle(page);
}

// The journals of year 1 finalized: state "Finalized", scope all journals.
async function finalizeJournals(page) {
  await page.click(`${MAIN} [data-name="tr_JournalPost"]`).catch(async () => {
    await page.click(`${MAIN} [data-name="btnc_Transactions"]`);
    await page.click(`${MAIN} [data-name="tr_JournalPost"]`);
  });
  await page.waitForSelector(FIRMYEAR);
  await chooseFirmYear(page, 1);
  await page.check(`${POST} [data-name="rgState"] input[type="radio"] >> nth=1`);
  await settle(page);
  await closeScreen(page, POST, 'btnOk');
}

async function openGeneral(page, item, ready) {
  if (!(await page.isVisible(`${MAIN} [data-name="${item}"]`))) await page.click(`${MAIN} [data-name="btncbtn4"]`);
  await armClock(page);
  await page.click(`${MAIN} [data-name="${item}"]`);
  figures.open.push(await readClock(page, ready));
}

// Every period of year 1 closed in turn, each with its question answered Yes.
async function closePeriods(page) {
  for (let month = 1; month <= 12; ++month) {
    await openGeneral(page, 'gn_PeriodClose', `${PERIOD_CLOSE} select[data-name="Period_id"] option`);
    await chooseByText(page, `${PERIOD_CLOSE} select[data-name="Year_id"]`, `(01-01-${YEAR})`);
    const first = `${month}: (01-${String(month).padStart(2, '0')}-${YEAR})`;
    assert.equal(await page.$eval(`${PERIOD_CLOSE} select[data-name="Period_id"]`,
      (s) => [...s.options].filter((o) => o.text).map((o) => o.text)[0]), first, 'the first period still open');
    await chooseByText(page, `${PERIOD_CLOSE} select[data-name="Period_id"]`, first);
    await page.click(`${PERIOD_CLOSE} [data-name="btn_Ok"]`);
    await answer(page, 'question', 6);
    await page.waitForSelector(PERIOD_CLOSE, { state: 'detached' });
  }
  assert.equal(sql('SELECT COUNT(*) FROM Fiscal_Periods WHERE Firm_id = 1 AND Year_id = 1 AND Closed = 1'), '12');
}

// Every result account of year 1 closes into the carried profits (20102):
// the number typed in its row's closing column; Enter saves the row, shows
// the closing account's name and moves on to the next row's closing column.
async function setClosingAccounts(page) {
  await page.click(`${MAIN} [data-name="btnc_Setupdata"]`);
  await armClock(page);
  await page.click(`${MAIN} [data-name="st_AccClose"]`);
  figures.open.push(await readClock(page, `${ACC_CLOSE} [data-name="G"] .w-grid-row`));
  const rows = page.locator(`${ACC_CLOSE} [data-name="G"] .w-grid-row`);
  const count = await rows.count();
  await rows.nth(0).locator('.w-grid-cell').nth(2).click();
  await settle(page);
  for (let r = 0; r < count; ++r) {
    await typeText(page, '20102');
    await press(page, 'Enter');
    await page.waitForFunction(([sel, row]) => document.querySelectorAll(sel)[row]?.querySelectorAll('.w-grid-cell')[3]
      .textContent.trim() !== '', [`${ACC_CLOSE} [data-name="G"] .w-grid-row`, r]);
    const code = (await rows.nth(r).locator('.w-grid-cell').nth(0).textContent()).trim();
    assert.equal(sql(`SELECT Acc_close FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_code = '${code}'`),
      '20102', `row ${r} (${code}) saved by its Enter`);
  }
  // Enter saved the last row too: nothing is left to save.
  await page.waitForSelector(`${ACC_CLOSE} [data-name="btn_Save_db"][disabled]`);
  await closeScreen(page, ACC_CLOSE);
  assert.equal(sql(`SELECT COUNT(*) FROM Accounts WHERE Firm_id = 1 AND Year_id = 1 AND Acc_type > 2 AND Acc_main = 0
    AND COALESCE(Acc_close, 0) <> 20102`), '0', 'every result account closes into 20102');
  return count;
}

async function closeYear(page) {
  await openGeneral(page, 'gn_YearClose', `${YEAR_CLOSE} select[data-name="Year1"] option`);
  await chooseByText(page, `${YEAR_CLOSE} select[data-name="Year1"]`, `(01-01-${YEAR})`);
  await chooseByText(page, `${YEAR_CLOSE} select[data-name="Year2"]`, `(01-01-${YEAR + 1})`);
  await page.click(`${YEAR_CLOSE} [data-name="btn_Ok"]`);
  await answer(page, 'question', 6);
  await page.waitForSelector(YEAR_CLOSE, { state: 'detached' });
  assert.equal(sql('SELECT Closed FROM Fiscal_Years WHERE Firm_id = 1 AND Year_id = 1'), '1');
}

// The balance-sheet accounts' net end balances of year 1 as the journals
// make them, the result accounts' net added to their closing account.
function balancesFromJournals() {
  const net = new Map();
  for (const line of sql(`SELECT j.Acc_id, a.Acc_type, SUM(j.Debits) - SUM(j.Credits) FROM Journals_2 j
    JOIN Accounts a ON a.Firm_id = j.Firm_id AND a.Year_id = j.Year_id AND a.Acc_id = j.Acc_id
    WHERE j.Firm_id = 1 AND j.Year_id = 1 GROUP BY j.Acc_id, a.Acc_type`).split('\n')) {
    const [account, type, amount] = line.split('|').map(Number);
    const key = type > 2 ? 20102 : account;
    net.set(key, (net.get(key) ?? 0) + amount / 10000);
  }
  for (const [k, v] of net) if (v === 0) net.delete(k);
  return net;
}

// The leaf rows of the opening balances screen with an amount, as nets.
async function openingBalances(page) {
  return page.$$eval(`${STARTING} [data-name="G1"] .w-grid-row`, (rows) => {
    const amount = (t) => Number(t.replace(/,/g, '') || 0);
    const seen = new Map();
    for (const r of rows) {
      const cells = [...r.querySelectorAll('.w-grid-cell')].map((c) => c.textContent.trim());
      const v = amount(cells[2]) - amount(cells[3]);
      if (v !== 0) seen.set(Number(cells[0]), v);
    }
    return [...seen];
  });
}

// ---- the road ----------------------------------------------------------------------

const roads = [
  { label: 'English', arabic: false, names: ['Petty cash', 'Rent', 'Fees'], center: 'Head office', currency: 'Dollar',
    remark: 'rent', words: ['The sum of: Only Six Hundreds Only', 'The sum of: Only Two Hundreds And Fifty Only'],
    cash: 'الصندوق' },
  { label: 'Arabic', arabic: true, names: ['عهدة نقدية', 'إيجار', 'رسوم'], center: 'المركز الرئيسي', currency: 'دولار',
    remark: 'إيجار', words: ['فقط ستمائة ريال لاغير', 'فقط مائتان وخمسون ريالاً لاغير'], cash: 'الصندوق' },
];

function median(list) {
  const s = [...list].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
}

function printFigures(label) {
  const row = (what, list, target) => `  ${what}: median ${median(list).toFixed(0)} ms, worst ${Math.max(...list).toFixed(0)} ms` +
    ` over ${list.length} (target ${target} ms)`;
  console.log(`${label}, seen from the page (load ${execFileSync('uptime', { encoding: 'utf8' }).trim().replace(/.*load/, 'load')}):`);
  console.log(row('opening a screen', figures.open, 300));
  console.log(row('saving a journal line', figures.line, 250));
  console.log(row('printing a receipt', figures.print, 500));
  for (const k of Object.keys(figures)) figures[k] = [];
}

for (const road of roads) {
  test(`a year of books from the first year to the next year's openings (${road.label})`, async () => {
    assert.ok(BINARY, 'TALLORIX_BINARY must name the tallorix program');
    console.log(`${road.label}: running ${BINARY === RELEASE ? 'the release program' : 'the test build\'s program'} ${BINARY}`);
    scratch ||= mkdtempSync(join(tmpdir(), 'tallorix-e2e-year-road-'));
    program = await startFreshTallorix(BINARY, 'tallorix-e2e-year-road-');
    browser ??= await launchBrowser();
    const page = await sessionOf(browser, program, road.arabic);
    try {
      await yearOfBooks(page, road);
    } catch (e) {
      // What the page showed when the road stopped, kept beside the report.
      const shot = join(tmpdir(), `tallorix-year-road-${road.label}.png`);
      await page.screenshot({ path: shot }).catch(() => {});
      console.log(`${road.label}: the page as the road stopped: ${shot}`);
      throw e;
    } finally {
      printFigures(road.label);
      await page.context().close();
      await stopProgram(program);
      program = null;
    }
  });
}

async function yearOfBooks(page, road) {
  await makeYears(page);
  await selectFirmYear(page, 1);

  // The chart: an asset, an expense on cost centres and a revenue under the roots.
  await menu(page, 'btnc_Setupdata', 'st_AccTree', `${TREE} .w-tree-row`);
  const petty = await addAccount(page, 1, road.names[0]);
  const rent = await addAccount(page, 3, road.names[1], true);
  const fees = await addAccount(page, 4, road.names[2]);
  await closeScreen(page, TREE);

  // A cost centre and a currency.
  await menu(page, 'btnc_Setupdata', 'st_CentersList', `${CENTERS} [data-name="btn_Add_db"]:not([disabled])`);
  await page.click(`${CENTERS} [data-name="btn_Add_db"]`);
  await settle(page);
  await typeText(page, '7');
  await press(page, 'Enter');
  await typeText(page, road.center);
  await press(page, 'Enter');  // the Show mark
  await press(page, 'Enter');  // the row's last stop: saved, and a new row after it
  await page.waitForSelector(`${CENTERS} [data-name="G"] .w-grid-row[data-row="1"].w-current`);
  await closeScreen(page, CENTERS);
  assert.equal(sql('SELECT Cost_id, Name_a FROM Table_02 WHERE Firm_id = 1 AND Year_id = 1'), `7|${road.center}`);

  await menu(page, 'btnc_Setupdata', 'st_CurrencyList', `${CURRENCIES} [data-name="btn_Add_db"]:not([disabled])`);
  await page.click(`${CURRENCIES} [data-name="btn_Add_db"]`);
  await settle(page);
  await typeText(page, '2');
  await press(page, 'Enter');
  await typeText(page, road.currency);
  await press(page, 'Enter');
  await typeText(page, '3.75');
  await press(page, 'Enter');
  await page.waitForSelector(`${CURRENCIES} [data-name="btn_Save_db"][disabled]`);
  await closeScreen(page, CURRENCIES);
  assert.equal(sql('SELECT Curr_id, Name_a, Factor FROM Table_01 WHERE Curr_id = 2'), `2|${road.currency}|37500`);

  // Five journals in today's period.
  await menu(page, 'btnc_Transactions', 'tr_JournalList', `${LIST} [data-name="G1"]`);
  await page.focus(`${LIST} [data-name="btnNext"]`);
  for (let m = 1; m < MONTH; ++m) await press(page, 'Enter');
  const journals = [
    { serial: 'J-1', lines: [{ account: 10201, debit: '5000' }, { account: 20101, credit: '5000' }] },
    { serial: 'J-2', lines: [{ account: petty, debit: '300' }, { account: 10202, debit: '1200' },
      { account: 10201, credit: '1500' }] },
    { serial: 'J-3', currency: true, factor: '3.75', lines: [{ account: 10202, debit: '100' },
      { account: 20101, credit: '100' }] },
    { serial: 'J-4', lines: [{ account: rent, debit: '450', center: true, remark: road.remark },
      { account: 10201, credit: '450' }] },
    { serial: 'J-5', lines: [{ account: 10204, debit: '900' }, { account: fees, credit: '900' }] },
  ];
  for (const journal of journals) await keyInJournal(page, journal);
  assert.equal(await page.textContent(`${LIST} [data-name="Count"]`), '5');
  await closeScreen(page, LIST);
  assert.equal(sql(`SELECT Cost_id FROM Journals_2 WHERE Acc_id = ${rent}`), '7', 'the rent line is on the centre');
  assert.equal(sql("SELECT Debits / 10000, FDebits / 10000 FROM Journals_2 WHERE Doc_serial = 'J-3' AND Acc_id = 10202"),
    '375|100', 'the foreign journal is carried at its rate');

  // A receipt (cash from a customer) and a payment (rent from cash).
  const receipt = await keyInVoucher(page, RECEIPTS, 'tr_AccCredits', { account: 10201, account2: 10204, amount: 600 });
  const payment = await keyInVoucher(page, PAYMENTS, 'tr_AccDebits', { account: rent, account2: 10201, amount: 250 });
  // The printed vouchers: number, amount, amount in words and both accounts
  // (the marks that set the direction of Arabic runs are left out).
  const printed = [[receipt, '600.00', road.words[0], ['10201', road.cash, '10204']],
    [payment, '250.00', road.words[1], [String(rent), road.names[1], '10201', road.cash]]];
  for (const [voucher, amount, words, accounts] of printed) {
    const text = voucher.text.replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '');
    assert.equal(voucher.number, '1');
    for (const part of [amount, words, ...accounts]) assert.ok(text.includes(part), `${road.label}: "${part}" in\n${text}`);
  }
  assert.equal(sql(`SELECT COUNT(*) FROM Vouchers WHERE Posted = 1`), '2', 'both vouchers posted');

  // The journals finalized, the periods closed, the closing accounts set.
  await finalizeJournals(page);
  assert.equal(sql('SELECT COUNT(*) FROM Journals_1 WHERE Firm_id = 1 AND Year_id = 1 AND COALESCE(Posted, 0) = 0'), '0',
    'every journal finalized');
  await closePeriods(page);
  const closing = await setClosingAccounts(page);
  assert.equal(closing, 6, 'four result accounts of the new chart and the two added');

  // The next year's chart: its roots come with the first opening, then the
  // chart of this year is imported.
  await selectFirmYear(page, 2);
  await menu(page, 'btnc_Setupdata', 'st_AccTree', `${TREE} .w-tree-row`);
  await page.click(`${TREE} [data-name="btn_Import"]`);
  await page.waitForSelector(FIRMYEAR);
  await chooseFirmYear(page, 1);
  await page.locator(`${TREE} .w-tree-row`, { hasText: `${petty}:${road.names[0]}` }).first().waitFor({ state: 'attached' });
  await closeScreen(page, TREE);

  await closeYear(page);

  // The new year's openings, on its screen, are what the journals made.
  await armClock(page);
  await page.click(`${MAIN} [data-name="tr_AccStarting"]`).catch(async () => {
    await page.click(`${MAIN} [data-name="btnc_Transactions"]`);
    await page.click(`${MAIN} [data-name="tr_AccStarting"]`);
  });
  figures.open.push(await readClock(page, `${STARTING} [data-name="G1"] .w-grid-row`));
  const seen = new Map(await openingBalances(page));
  const made = balancesFromJournals();
  assert.deepEqual(Object.fromEntries(seen), Object.fromEntries(made), 'the openings are the journals\' end balances');
  // And by hand: cash 5000 - 1500 - 450 + 600 received - 250 paid; the bank
  // 1200 + 100 dollars at 3.75; the customer 900 - 600; the capital 5000 +
  // 375; the carried profit 900 fees - 450 - 250 rent.
  assert.deepEqual(Object.fromEntries(seen), { [petty]: 300, 10201: 3400, 10202: 1575, 10204: 300, 20101: -5375,
    20102: -200 });
  console.log(`${road.label} openings of ${YEAR + 1}: ${JSON.stringify(Object.fromEntries(seen))}`);
  await closeScreen(page, STARTING);
  assert.deepEqual(page.errors, []);
}
