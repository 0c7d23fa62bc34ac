// A new user's road to a vendor of the stock system in Chromium against the
// real program, in English and then in Arabic: a fresh program folder with
// the default database and a stock database file in its data folder; the
// administrator makes the fiscal year, links the stock system to it on the
// backup and integration options (the link, the firm and year, an entry for
// the file), opens the stock vendors, connects the entry, adds a vendor,
// picks its account with the account picker, saves, moves away and finds the
// vendor again by name. The code and phone edits drop the characters a code
// or a phone cannot hold, typed or pasted.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/partyforms.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ACCOUNTS, ASK, BOX, MAIN, ensureFiscalYear, freshBooks, settle, sql } from './books.mjs';

const OPTIONS = '[data-form="TBackupDBOptions"]';
const VENDORS = '[data-form="TStockVendorEdit"]';

const books = freshBooks('tallorix-e2e-parties-', {
  // The stock system's database, a file in the data folder the link names.
  ready: () => {
    const fixture = readFileSync(new URL('../fixtures/sister/stock.sql', import.meta.url), 'utf8');
    execFileSync('sqlite3', [join(books.program.home, 'files', 'stock.db')], { input: fixture });
  },
});

function stock(statement) {
  return sql(books.program, statement, 'stock.db');
}

// Types `text` into a cell of the options' list grid through its editor.
async function typeInCell(page, grid, row, column, text) {
  const cell = page.locator(`${grid} .w-grid-row[data-row="${row}"] .w-grid-cell`).nth(column);
  await cell.click();
  await page.waitForSelector(`${grid} .w-grid-row[data-row="${row}"] .w-grid-cell.w-cur-cell >> nth=0`);
  await settle(page);
  await cell.click();  // a click on the current cell opens its editor
  await page.waitForSelector(`${grid} .w-grid-editor`);
  await page.fill(`${grid} .w-grid-editor`, text);
  await page.press(`${grid} .w-grid-editor`, 'Tab');
  await settle(page);
}

// The stock page of the options: the link on, the firm and its year, and
// one list entry for the file stock.db.
async function linkStock(page) {
  await page.click(`${MAIN} [data-name="btnc_Setupdata"]`);
  await page.click(`${MAIN} [data-name="st_ShowBackupOptions"]`);
  await page.waitForSelector(OPTIONS);
  await settle(page);
  await page.click(`${OPTIONS} [data-tab="Page_3"]`);
  await settle(page);
  await page.check(`${OPTIONS} [data-name="chLinkToStock"] input`);
  await settle(page);
  await page.selectOption(`${OPTIONS} select[data-name="AccStFirm_id"]`, { index: 1 });
  await settle(page);
  await page.waitForSelector(`${OPTIONS} select[data-name="AccStYear_id"] option >> nth=1`, { state: 'attached' });
  await page.selectOption(`${OPTIONS} select[data-name="AccStYear_id"]`, { index: 1 });
  await settle(page);
  await page.click(`${OPTIONS} [data-name="btn_Add_dbStockDBs"]`);
  await settle(page);
  const grid = `${OPTIONS} [data-name="GdbStockDBs"]`;
  await typeInCell(page, grid, 0, 1, 'Main store');
  await typeInCell(page, grid, 0, 3, 'stock.db');
  await page.click(`${OPTIONS} [data-name="btnSAve_dbStockDBs"]`);
  await settle(page);
  await page.click(`${OPTIONS} [data-name="btnOk"]`);
  await page.waitForSelector(OPTIONS, { state: 'detached' });
}

async function openVendors(page) {
  await page.click(`${MAIN} [data-name="btnImportAccount"]`);
  await page.click(`${MAIN} [data-name="im_StockVendorEdit"]`);
  await page.waitForSelector(`${VENDORS} select[data-name="DBList"]`);
  await settle(page);
}

// The account picker: Find with the number, then Enter on the tree.
async function pickAccount(page, account) {
  await page.click(`${VENDORS} [data-name="BtnAccVendor"]`);
  await page.waitForSelector(`${ACCOUNTS} [data-name="Tree"] .w-tree-row`);
  await page.click(`${ACCOUNTS} [data-name="btn_Find"]`);
  await page.waitForSelector(ASK);
  await page.fill(`${ASK} [data-name="F1"]`, String(account));
  await page.click(`${ASK} [data-name="btnOk"]`);
  await page.waitForSelector(ASK, { state: 'detached' });
  await settle(page);
  await page.click(`${ACCOUNTS} [data-name="btn_Ok"]`);
  await page.waitForSelector(ACCOUNTS, { state: 'detached' });
  await settle(page);
}

const value = (page, name) => page.inputValue(`${VENDORS} [data-name="${name}"]`);

const roads = [
  { label: 'English', arabic: false, name: 'Nile Traders', find: 'Nile', number: 3 },
  { label: 'Arabic', arabic: true, name: 'مورد الشرق', find: 'مورد', number: 4 },
];

test('a new user links a stock database, adds a vendor with its account and finds it by name', async () => {
  let first = true;
  for (const road of roads) {
    const page = await books.session(road.arabic);
    if (first) {
      await ensureFiscalYear(page, books.program);
      await linkStock(page);
    }
    first = false;
    await openVendors(page);
    // The list shows the entry's number and name, never its password.
    const items = await page.$$eval(`${VENDORS} select[data-name="DBList"] option`, (os) => os.map((o) => o.textContent));
    assert.ok(items.includes('1: Main store'), `${road.label}: ${items}`);
    await page.selectOption(`${VENDORS} select[data-name="DBList"]`, { label: '1: Main store' });
    await settle(page);
    await page.click(`${VENDORS} [data-name="x11SpeedButton1"]`);
    await settle(page);
    assert.equal(await page.$(BOX), null, `${road.label}: connected without a message`);

    await page.click(`${VENDORS} [data-name="btnAdd_db"]`);
    await settle(page);
    // The key filters drop what a code or a phone cannot hold, typed or pasted.
    const typeInto = async (name, text, paste = false) => {
      await page.fill(`${VENDORS} [data-name="${name}"]`, '');
      await settle(page);
      if (paste) await page.keyboard.insertText(text); else await page.keyboard.type(text);
      await settle(page);
      return value(page, name);
    };
    assert.equal(await typeInto('Vendor_Code', 'V 1%ب'), 'V1ب', road.label);
    assert.equal(await typeInto('Phone_1', '02-55x'), '02-55', road.label);
    assert.equal(await typeInto('Phone_1', '(03) 77', true), '0377', `${road.label}: a paste is cleaned too`);

    await page.fill(`${VENDORS} [data-name="Vendor_name"]`, road.name);
    await page.press(`${VENDORS} [data-name="Vendor_name"]`, 'Tab');
    await settle(page);
    await pickAccount(page, 20101);
    assert.equal(await value(page, 'Acc_Vendor_ID'), '20101', road.label);
    await page.click(`${VENDORS} [data-name="btnSave_db"]`);
    await settle(page);
    assert.equal(await page.$(BOX), null, `${road.label}: saved without a message`);
    assert.equal(stock(`SELECT Vendor_Code || '|' || Acc_Vendor_ID || '|' || Phone_1 FROM Vendors WHERE Vendor_name = '${road.name}'`),
      `${road.number}|20101|0377`, road.label);

    // Away to the last vendor (the new one stands where it was added), then
    // back by name.
    await page.click(`${VENDORS} [data-name="btnLast_db"]`);
    await settle(page);
    assert.notEqual(await value(page, 'Vendor_name'), road.name);
    await page.click(`${VENDORS} [data-name="mName"]`);
    await page.waitForSelector(ASK);
    await page.fill(`${ASK} [data-name="F1"]`, road.find);
    await page.click(`${ASK} [data-name="btnOk"]`);
    await page.waitForSelector(ASK, { state: 'detached' });
    await settle(page);
    assert.equal(await value(page, 'Vendor_name'), road.name, road.label);
    assert.equal(await value(page, 'Acc_Vendor_ID'), '20101', road.label);
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});
