// Typed values, panels and columns as a bookkeeper meets them, in Chromium
// against the real program, in English and in Arabic:
//  - a letter in an amount of a journal line and a date that is none in the
//    journal's header are refused with the field's message and stay on the
//    screen to be corrected; the corrected journal is saved exactly;
//  - the journal list's columns share its width 8 : 10 : 40 : 10 : 10 : 10 :
//    8 : 8 and its notes show their first 25 characters;
//  - a saved payment voucher switched to Cheque shows the cheque fields with
//    Save on, its window grows with them and nothing is cut off (in a short
//    page it scrolls inside), and the cheque voucher saves and posts.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/fields.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EDIT, LIST, YEAR, MONTH, ensureFiscalYear, freshBooks, openJournalList, openTransaction, pickAccount, press,
  settle } from './books.mjs';

const ERROR_BOX = '.w-box[data-box="error"]';

const books = freshBooks('tallorix-e2e-fields-');

// Waits for the refusal, checks its text and reads it with Enter.
async function readRefusal(page, message, label) {
  await page.waitForSelector(ERROR_BOX);
  assert.equal(await page.textContent(`${ERROR_BOX} .w-box-text`), message, label);
  await page.keyboard.press('Enter');
  await page.waitForSelector(ERROR_BOX, { state: 'detached' });
  await settle(page);
}

function boxTexts(page) {
  return page.$$eval('.w-box .w-box-text', (texts) => texts.map((t) => t.textContent));
}

function focusedName(page) {
  return page.evaluate(() => {
    const a = document.activeElement;
    return a && a.closest('[data-name]') ? a.closest('[data-name]').dataset.name : '';
  });
}

// The lines of the journal whose lines carry `serial`, by account.
function journalLinesOf(serial) {
  return books.sql(`SELECT Acc_id, FDebits / 10000.0, FCredits / 10000.0 FROM Journals_2
    WHERE Firm_id = 1 AND Year_id = 1 AND Doc_serial = '${serial}' ORDER BY Acc_id`);
}

const pad = (n) => String(n).padStart(2, '0');

const journalRoads = [
  { label: 'English', arabic: false, amount: "'11a500' is not a valid floating point value.",
    date: (t) => `'${t}' is not a valid date.`, notes: 'Rent of the main office for the first quarter', serial: 'F-1' },
  { label: 'Arabic', arabic: true, amount: "'11a500' ليست قيمة رقمية صحيحة.",
    date: (t) => `'${t}' ليس تاريخاً صحيحاً.`, notes: 'إيجار المكتب الرئيسي عن الربع الأول من العام', serial: 'F-2' },
];

test('a letter in an amount and a date that is none are refused and stay to be corrected; the list keeps its proportions, in both languages', async () => {
  for (const road of journalRoads) {
    const page = await books.session(road.arabic);
    await ensureFiscalYear(page, books.program);
    await openJournalList(page, books.program);
    await page.focus(`${LIST} [data-name="btnAdd"]`);
    await press(page, 'Enter');
    await page.waitForSelector(`${EDIT} [data-name="G2"]`);

    // The header: a date that is none stays in its edit, refused again by
    // Save, until it is corrected.
    const date = `${EDIT} [data-name="xJournal_date"]`;
    const today = await page.inputValue(date);
    assert.equal(today.slice(3), `${pad(MONTH)}/${YEAR}`, road.label);
    const wrong = `32/${pad(MONTH)}/${YEAR}`;
    await page.click(date);
    await page.keyboard.press('Control+A');
    await page.keyboard.type(wrong);
    await page.keyboard.press('Tab');
    await readRefusal(page, road.date(wrong), road.label);
    assert.equal(await page.inputValue(date), wrong, `${road.label}: the typed date stays`);
    assert.equal(await focusedName(page), 'xJournal_date', `${road.label}: the keyboard is back in the date`);
    await page.click(`${EDIT} [data-name="btn_Save_db1"]`);
    await readRefusal(page, road.date(wrong), `${road.label}: Save`);
    assert.equal(await page.inputValue(date), wrong, road.label);
    await page.keyboard.press('Control+A');
    await page.keyboard.type(today);
    await settle(page);
    await page.fill(`${EDIT} [data-name="xNotes"]`, road.notes);
    await settle(page);
    await page.click(`${EDIT} [data-name="btn_Save_db1"]`);
    await settle(page);
    assert.deepEqual(await boxTexts(page), [], road.label);
    assert.equal(await page.inputValue(date), today, road.label);

    // The lines: "11a500" in Debits is refused, the cell opens again on it.
    await page.focus(date);
    await press(page, 'F6');
    await press(page, 'ArrowDown');  // a new line in the empty grid
    await pickAccount(page, 10201);
    await press(page, 'Enter');  // past the account's name, into Debits
    await page.keyboard.type('11a500');
    await page.keyboard.press('Enter');
    await readRefusal(page, road.amount, road.label);
    const editor = `${EDIT} [data-name="G2"] input.w-grid-editor`;
    await page.waitForSelector(editor);
    assert.equal(await page.inputValue(editor), '11a500', `${road.label}: the typed amount stays`);
    assert.equal(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), editor), true);
    await page.keyboard.press('Control+A');
    await page.keyboard.type('11500');
    await press(page, 'Enter');
    for (const text of ['', '', road.serial]) {  // credits, remarks, serial
      if (text) await page.keyboard.type(text);
      await press(page, 'Enter');
    }
    await pickAccount(page, 20101);
    await press(page, 'Enter');
    for (const text of ['', '11500', '', road.serial]) {  // debits, credits, remarks, serial
      if (text) await page.keyboard.type(text);
      await press(page, 'Enter');
    }
    assert.equal(journalLinesOf(road.serial), '10201|11500.0|0.0\n20101|0.0|11500.0', road.label);
    await page.click(`${EDIT} [data-name="btn_Close"]`);
    await page.waitForSelector(EDIT, { state: 'detached' });
    await settle(page);

    // The list: the journal's notes cut to their first 25 characters, and the
    // columns sharing the grid's width in their proportions.
    const journal = books.sql(`SELECT Journal_id FROM Journals_2 WHERE Doc_serial = '${road.serial}' LIMIT 1`);
    const rowTexts = await page.$$eval(`${LIST} [data-name="G1"] .w-grid-row`, (rows) =>
      rows.map((r) => [...r.querySelectorAll('.w-grid-cell')].map((c) => c.textContent)));
    const row = rowTexts.find((cells) => cells[0] === journal);
    assert.ok(row, `${road.label}: journal ${journal} in ${JSON.stringify(rowTexts)}`);
    assert.equal(row[2], Array.from(road.notes).slice(0, 25).join(''), road.label);
    const fit = await page.$eval(`${LIST} [data-name="G1"]`, (g) => ({
      widths: [...g.querySelectorAll('.w-grid-head .w-grid-hcell')].map((h) => h.getBoundingClientRect().width),
      room: g.querySelector('.w-grid-body').clientWidth,
    }));
    const shares = [8, 10, 40, 10, 10, 10, 8, 8];
    assert.ok(Math.abs(fit.widths.reduce((a, b) => a + b, 0) - fit.room) <= 1, `${road.label}: ${fit.widths} in ${fit.room}`);
    shares.forEach((share, i) => assert.ok(Math.abs(fit.widths[i] - fit.room * share / 104) <= 2,
      `${road.label}: column ${i} is ${fit.widths[i]} px of ${fit.room}: ${fit.widths}`));
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});

const DEBITS = '[data-form="TAccDebits"]';

// The element is on the screen inside its window, not cut off nor covered:
// scrolled to (when the window scrolls) it lies wholly within the window and
// the page, and its middle is its own.
async function reachable(page, selector) {
  return page.$eval(selector, (e) => {
    e.scrollIntoView({ block: 'nearest' });
    const win = e.closest('.w-window').getBoundingClientRect();
    const r = e.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return r.height >= 20 && r.top >= win.top && r.bottom <= win.bottom + 0.5 && win.top >= 0 &&
      win.bottom <= window.innerHeight + 0.5 && hit && e.contains(hit) ? ''
      : `${JSON.stringify(r)} in ${JSON.stringify(win)}, page ${window.innerHeight}, covered by ${hit && hit.className}`;
  });
}

const voucherRoads = [
  { label: 'English', arabic: false, viewport: { width: 1280, height: 860 }, cheque: 'CH-17' },
  // A page shorter than the window with its cheque fields: it scrolls inside.
  { label: 'Arabic, in a short page', arabic: true, viewport: { width: 1100, height: 520 }, cheque: 'CH-18' },
];

test('a saved payment switched to Cheque shows the cheque fields with Save on, and nothing is cut off, in both languages', async () => {
  for (const road of voucherRoads) {
    const page = await books.session(road.arabic, { viewport: road.viewport });
    await ensureFiscalYear(page, books.program);
    await openTransaction(page, 'tr_AccDebits', `${DEBITS} [data-name="xAcc_id"]`);
    await page.click(`${DEBITS} [data-name="btn_Add_db"]`);
    await settle(page);
    // A field is filled once the page is ready: text put into a field while a
    // request runs waits, and goes where the keyboard is when it is played.
    for (const [name, value] of [['xAcc_id', '20101'], ['xAcc2_id', '10201'], ['xAmount', '40']]) {
      await page.fill(`${DEBITS} [data-name="${name}"]`, value);
      await settle(page);
    }
    await page.click(`${DEBITS} [data-name="btn_Save_db"]`);
    await settle(page);
    assert.deepEqual(await boxTexts(page), [], road.label);
    const number = await page.inputValue(`${DEBITS} [data-name="xTrans_id"]`);
    assert.equal(books.sql(`SELECT Pay_mode FROM Vouchers WHERE Trans_type = 1 AND Trans_id = ${number}`), '0');
    assert.equal(await page.isVisible(`${DEBITS} [data-name="pnlCheck"]`), false, road.label);
    assert.equal(await page.isDisabled(`${DEBITS} [data-name="btn_Save_db"]`), true, `${road.label}: saved`);

    const cheque = books.sql(`SELECT ${road.arabic ? 'Name_a' : 'Name_e'} FROM LPayMethod WHERE Item_id = 1`);
    await page.selectOption(`${DEBITS} [data-name="xPay_mode"]`, { label: cheque });
    await page.waitForSelector(`${DEBITS} [data-name="pnlCheck"]`, { state: 'visible' });
    await page.waitForSelector(`${DEBITS} [data-name="btn_Save_db"]:not([disabled])`);
    for (const name of ['xCheck_id', 'xCheck_bank', 'xRemarks', 'btn_Close'])
      assert.equal(await reachable(page, `${DEBITS} [data-name="${name}"]`), '', `${road.label}: ${name}`);

    await page.fill(`${DEBITS} [data-name="xCheck_id"]`, road.cheque);
    await settle(page);
    await page.fill(`${DEBITS} [data-name="xCheck_bank"]`, 'Harbour Bank');
    await settle(page);
    await page.click(`${DEBITS} [data-name="btn_Save_db"]`);
    await settle(page);
    assert.deepEqual(await boxTexts(page), [], road.label);
    assert.equal(books.sql(`SELECT Pay_mode, Check_id FROM Vouchers WHERE Trans_type = 1 AND Trans_id = ${number}`),
      `1|${road.cheque}`, road.label);
    await page.click(`${DEBITS} [data-name="btnPost"]`);
    await page.waitForSelector('.w-box[data-box="information"]');
    await page.keyboard.press('Enter');
    await settle(page);
    assert.equal(books.sql(`SELECT Posted FROM Vouchers WHERE Trans_type = 1 AND Trans_id = ${number}`), '1', road.label);
    assert.equal(await reachable(page, `${DEBITS} [data-name="btn_Close"]`), '', road.label);
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});
