// Posting a stock system's documents in Chromium against the real program,
// as a new bookkeeper would, in English and then in Arabic: on a fresh program
// folder the administrator makes the fiscal year of the current calendar
// year, links a stock database (an SQLite file in the data folder, made from
// the stock fixture) on the backup and integration options screen with the
// link's firm, year, user and default accounts, posts every kind from the
// stock posting screen, follows the bar to the closing text, and finds the
// posted journals on the journal list. The Arabic road links a second stock
// file beside the first: only its documents are booked, the first file's
// stay booked once.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/sisterpost.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { BOX, LIST, MAIN, ensureFiscalYear, freshBooks, openTransaction, press, settle, sql as programSql }
  from './books.mjs';

const NOW = new Date();
const YEAR = NOW.getFullYear();
const TODAY = YEAR * 10000 + (NOW.getMonth() + 1) * 100 + NOW.getDate();
const STOCK_DDL = readFileSync(fileURLToPath(new URL('../fixtures/sister/stock.sql', import.meta.url)), 'utf8');

const OPTIONS = '[data-form="TBackupDBOptions"]';
const POST = '[data-form="TAccStockPost"]';

const books = freshBooks('tallorix-e2e-sisterpost-');
// The books read beside the program (read only). SQLite keeps money in
// ten-thousandths, in the books and in the stock file alike.
const sql = books.sql;

// A stock system's database in the data folder: the fixture's tables and
// parties and the given statements (the stock system writing its documents).
function stockFile(name, statements) {
  execFileSync('sqlite3', [join(books.program.home, 'files', name)], { input: STOCK_DDL + statements.join(';\n') + ';\n' });
}

function money(units) { return units * 10000; }

function stockSql(name, statement) {
  return programSql(books.program, statement, name);
}

// With TALLORIX_E2E_SHOTS=DIR the road leaves a picture of each screen it
// passes in DIR, for looking the screens over.
const SHOTS = process.env.TALLORIX_E2E_SHOTS;
let shotNo = 0;
async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, `${String(++shotNo).padStart(2, '0')}-${name}.png`) });
}

// Types `text` into a cell of the stock list's current row: a click makes
// the cell current, a second one opens its editor, Enter takes the text.
async function typeInCell(page, column, text) {
  const cell = page.locator(`${OPTIONS} [data-name="GdbStockDBs"] .w-grid-row.w-current .w-grid-cell`).nth(column);
  await cell.click();
  await settle(page);
  await cell.click();
  const editor = `${OPTIONS} [data-name="GdbStockDBs"] .w-grid-editor`;
  await page.waitForSelector(editor);
  await page.fill(editor, text);
  await press(page, 'Enter');
}

// The options screen's stock page: the link ticked, the firm, year and user
// chosen (the year combo fills once the firm is chosen), the default accounts
// typed, and one more list row naming `file`.
async function linkStock(page, file, name, row, fresh) {
  await page.click(`${MAIN} [data-name="btnc_Setupdata"]`);
  await page.click(`${MAIN} [data-name="st_ShowBackupOptions"]`);
  await page.waitForSelector(`${OPTIONS} [data-name="Pgcnr1"] .w-tab`);
  await page.click(`${OPTIONS} .w-tab[data-tab="Page_3"]`);
  await settle(page);
  const box = `${OPTIONS} [data-name="chLinkToStock"] input`;
  if (fresh) {
    assert.equal(await page.isChecked(box), false, 'a fresh program links nothing');
    await page.check(box);
    await settle(page);
    await page.selectOption(`${OPTIONS} select[data-name="AccStFirm_id"]`, { index: 1 });
    await settle(page);
    await page.waitForSelector(`${OPTIONS} select[data-name="AccStYear_id"] option:nth-child(2)`, { state: 'attached' });
    await page.selectOption(`${OPTIONS} select[data-name="AccStYear_id"]`, { index: 1 });
    await settle(page);
    await page.selectOption(`${OPTIONS} select[data-name="AccStUser"]`, { index: 1 });
    await settle(page);
    for (const [edit, account] of [['AccStCust', 10204], ['AccStSales', 401], ['AccStCash', 10201],
      ['AccStBank', 10202], ['AccStVendor', 20201], ['AccStPurchase', 301]]) {
      await page.fill(`${OPTIONS} [data-name="${edit}"]`, String(account));
    }
  } else {
    assert.equal(await page.isChecked(box), true, 'the link made before is shown');
    assert.equal(await page.inputValue(`${OPTIONS} [data-name="AccStSales"]`), '401');
  }
  await shot(page, 'options-before-add');
  await page.click(`${OPTIONS} [data-name="btn_Add_dbStockDBs"]`);
  await settle(page);
  await shot(page, 'options-after-add');
  // The new row comes before the current one, numbered after the highest.
  const current = `${OPTIONS} [data-name="GdbStockDBs"] .w-grid-row.w-current`;
  await page.waitForFunction(([sel, id]) => document.querySelector(sel)?.querySelector('.w-grid-cell')?.textContent === id,
    [current, String(row + 1)]);
  // Columns: ID, name, file?, file name, server?, server, database, user.
  await typeInCell(page, 1, name);
  await typeInCell(page, 3, file);
  await page.click(`${OPTIONS} [data-name="btnSAve_dbStockDBs"]`);
  await settle(page);
  const ids = await page.locator(`${OPTIONS} [data-name="GdbStockDBs"] .w-grid-row .w-grid-cell:first-child`).allTextContents();
  assert.deepEqual(ids.sort(), Array.from({ length: row + 1 }, (_, i) => String(i + 1)), 'rows are numbered from 1');
  await shot(page, 'options-before-ok');
  if (SHOTS) {
    for (const tab of ['Pg_Page_1', 'Page_2', 'Page_4']) {
      await page.click(`${OPTIONS} .w-tab[data-tab="${tab}"]`);
      await settle(page);
      await shot(page, `options-${tab}`);
    }
  }
  await page.click(`${OPTIONS} [data-name="btnOk"]`);
  await page.waitForSelector(OPTIONS, { state: 'detached' });
}

// The stock posting screen: every kind, Ok, the bar to its end and the
// closing text; returns the text and the bar's last state.
async function postStock(page) {
  await page.click(`${MAIN} [data-name="btnImportAccount"]`);
  await page.click(`${MAIN} [data-name="im_PostStockAccountTransActions"]`);
  await page.waitForSelector(`${POST} [data-name="CAll"] input`);
  await page.check(`${POST} [data-name="CAll"] input`);
  await settle(page);
  assert.equal(await page.isChecked(`${POST} [data-name="c6"] input`), true, '"Select all" ticks every kind');
  await shot(page, 'post-ready');
  if (SHOTS) {
    await page.click(`${POST} [data-name="C0"] input`);
    await settle(page);
    await shot(page, 'post-dates');
    await page.click(`${POST} [data-name="C0"] input`);
    await settle(page);
  }
  await page.click(`${POST} [data-name="btnOk"]`);
  await page.waitForSelector(`${BOX} .w-box-text`, { timeout: 60000 });
  await shot(page, 'post-closing');
  const closing = await page.textContent(`${BOX} .w-box-text`);
  const bar = await page.$eval(`${POST} progress[data-name="Bar"]`, (b) => ({ value: b.value, max: b.max }));
  const ok = await page.isDisabled(`${POST} [data-name="btnOk"]`);
  await page.click(`${BOX} button`);
  await page.waitForSelector(BOX, { state: 'detached' });
  await page.click(`${POST} [data-name="btnCancel"]`);
  await page.waitForSelector(POST, { state: 'detached' });
  return { closing, bar, okDisabled: ok };
}

// The journal list of the link's firm and year, on today's period; the
// firm and year dialog comes first while the user has no current ones.
async function journalAmounts(page) {
  await openTransaction(page, 'tr_JournalList', `${LIST} [data-name="G1"]`);
  // On to today's period (the list opens on the year's first period until
  // one of its months holds a journal of the session's own).
  const month = NOW.getMonth() + 1;
  for (let m = 1; m < month && Number(await page.textContent(`${LIST} [data-name="Count"]`)) === 0; ++m) {
    await page.focus(`${LIST} [data-name="btnNext"]`);
    await press(page, 'Enter');
  }
  await shot(page, 'journal-list');
  const rows = page.locator(`${LIST} [data-name="G1"] .w-grid-row`);
  const out = [];
  for (let r = 0; r < await rows.count(); ++r) {
    const cells = rows.nth(r).locator('.w-grid-cell');
    out.push([await cells.nth(4).textContent(), await cells.nth(5).textContent(),
      await cells.nth(6).locator('input').isChecked()]);
  }
  return { count: await page.textContent(`${LIST} [data-name="Count"]`), rows: out };
}

const roads = [
  {
    label: 'English', arabic: false, file: 'stock.db', name: 'Main store', row: 0,
    // A sales invoice of two lines to customer 1 (an account of its own), a
    // purchase invoice of vendor 2 (the default account) and a cash receipt
    // of customer 2.
    documents: [
      `INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Vendor_id, Net_cost) VALUES
        (7, 1, 1, ${TODAY}, 1, 0, ${money(100)}), (7, 1, 2, ${TODAY}, 1, 0, ${money(50)}),
        (5, 2, 1, ${TODAY}, 0, 2, ${money(80)})`,
      `INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Cust_id, Vendor_id, bank_id, Debits, Credits, Pay_mode)
        VALUES (0, 3, ${TODAY}, 2, 0, 0, 0, ${money(30)}, 0)`,
    ],
    booked: [['10203', '401', 150], ['301', '20201', 80], ['10201', '10204', 30]],
    closing: 'تمت العمليةProcess finished\nRecords posted successfully',
    amounts: ['150', '30', '80'],
  },
  {
    label: 'Arabic', arabic: true, file: 'stock-branch.db', name: 'فرع المخازن', row: 1,
    // A sales return of customer 1 and a purchase return to vendor 1.
    documents: [
      `INSERT INTO Trans_a (Trans_type, Trans_id, Line_no, Trans_date, Cust_id, Vendor_id, Net_cost) VALUES
        (8, 1, 1, ${TODAY}, 1, 0, ${money(20)}), (6, 2, 1, ${TODAY}, 0, 1, ${money(15)})`,
    ],
    booked: [['401', '10203', 20], ['20102', '301', 15]],
    closing: 'تمت العمليةProcess finished\nتم ترحيل السجلات بنجاح',
    amounts: ['15', '150', '20', '30', '80'],
  },
];

test('a stock file linked on the options screen is posted from the stock posting screen and its journals are listed, in both languages', async () => {
  let first = true;
  for (const road of roads) {
    const page = await books.session(road.arabic);
    if (first) await ensureFiscalYear(page, books.program);
    stockFile(road.file, road.documents);
    await linkStock(page, road.file, road.name, road.row, first);
    first = false;

    const run = await postStock(page);
    assert.equal(run.closing, road.closing, road.label);
    assert.ok(run.bar.max >= road.booked.length && run.bar.value === run.bar.max,
      `${road.label}: the bar ends full (${run.bar.value} of ${run.bar.max})`);
    assert.equal(run.okDisabled, true, `${road.label}: a finished run needs a new screen`);

    // Each document booked once, debit and credit as its kind says, and
    // marked posted in its own file.
    for (const [debit, credit, amount] of road.booked) {
      assert.equal(sql(`SELECT COUNT(*) FROM Journals_1 h WHERE h.Debits = ${amount * 10000}
        AND EXISTS (SELECT 1 FROM Journals_2 d WHERE d.Firm_id = h.Firm_id AND d.Year_id = h.Year_id
          AND d.Period_id = h.Period_id AND d.Journal_id = h.Journal_id AND d.Acc_id = ${debit} AND d.Debits = h.Debits)
        AND EXISTS (SELECT 1 FROM Journals_2 c WHERE c.Firm_id = h.Firm_id AND c.Year_id = h.Year_id
          AND c.Period_id = h.Period_id AND c.Journal_id = h.Journal_id AND c.Acc_id = ${credit} AND c.Credits = h.Debits)`),
      '1', `${road.label}: ${amount} booked ${debit}/${credit}`);
    }
    assert.equal(stockSql(road.file, 'SELECT COUNT(*) FROM Trans_a WHERE Posted = 0') +
      stockSql(road.file, 'SELECT COUNT(*) FROM Vouchers WHERE Posted = 0'), '00', `${road.label}: all marked`);

    const list = await journalAmounts(page);
    assert.equal(list.count, String(road.amounts.length), road.label);
    assert.deepEqual(list.rows.map((r) => r[0]).sort(), road.amounts, road.label);
    assert.deepEqual(list.rows.map((r) => r[1]).sort(), road.amounts, road.label);
    assert.ok(list.rows.every((r) => r[2] === false), `${road.label}: every posted journal balances`);
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});
