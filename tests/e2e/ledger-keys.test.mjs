// The keys and window events of the journal editor and the voucher screens
// in Chromium against the real program, in English and then in Arabic:
// Space in a date edit opens the calendar (also when typed ahead of a busy
// page), entering the journal's cost-centre column on an account that needs
// a cost centre opens the cost-centre picker, a character typed in the
// voucher's cost centre opens it too, and the receipt screen reads its
// vouchers and cost centres again when the user comes back to it.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/ledger-keys.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ACCOUNTS, CALENDAR, EDIT, LIST, MONTH, YEAR, closeWith, ensureFiscalYear, freshBooks, openJournalList,
  openTransaction, press, pressFor, settle, typeText } from './books.mjs';

const CENTERS = '[data-form="TCentersSelect"]';
const RECEIPTS = '[data-form="TAccCredits"]';

const COST_ACCOUNT = 20103;  // made to need a cost centre

const books = freshBooks('tallorix-e2e-ledger-keys-', {
  ready: async () => {
    const page = await books.session(false);
    await ensureFiscalYear(page, books.program);
    await page.context().close();
    // The fixture the roads need, written beside the program as another
    // session would: one account that needs a cost centre, and a centre.
    books.sql(`UPDATE Accounts SET Acc_cost = 1 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = ${COST_ACCOUNT}`);
    books.sql("INSERT INTO Table_02 (Firm_id, Year_id, Cost_id, Name_a, Visible) VALUES (1, 1, 4, 'Head office', 1)");
  },
});
const sql = books.sql;

// The journal list on today's period, and a new journal in the editor.
async function newJournal(page) {
  await openJournalList(page, books.program);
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
  // Typed as keys and left with Tab, its answer awaited (a part set at once
  // could be overwritten by a late answer).
  await page.focus(`${CALENDAR} [data-name="edtDay"]`);
  await page.keyboard.press('Control+A');
  await typeText(page, String(day));
  await press(page, 'Tab');
  await page.focus(`${CALENDAR} [data-name="btnOk"]`);
  await closeWith(page, 'Enter', CALENDAR);
}

const roads = [
  { label: 'English', arabic: false, day: 2 },
  { label: 'Arabic', arabic: true, day: 5 },
];

test('Space in the journal date opens the calendar, also typed ahead of a busy page, in both languages', async () => {
  for (const road of roads) {
    const page = await books.session(road.arabic);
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
    const page = await books.session(road.arabic);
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
    const page = await books.session(road.arabic);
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
