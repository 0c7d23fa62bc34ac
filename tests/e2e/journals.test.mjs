// The bookkeeper's day in Chromium against the real program, in English and
// then in Arabic: a fresh program folder with the default database, the
// administrator makes the fiscal year of the current calendar year on the
// fiscal-years screen, opens "Journals", and types a journal of two lines
// entirely from the keyboard (the account picker, the amounts, Enter from
// cell to cell, a new line after the last); the list shows it balanced with
// its totals and the accounts' balances in the books moved by its amounts.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/journals.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ACCOUNTS, ASK, EDIT, LIST, MONTH, ensureFiscalYear, freshBooks, keyInJournal, openJournalList,
  openTransaction, press, settle } from './books.mjs';

const books = freshBooks('tallorix-e2e-journals-');
const sql = books.sql;

function periodMovement(account) {
  const [debits, credits] = sql(`SELECT COALESCE(Debits, 0), COALESCE(Credits, 0) FROM Acc_Periods
    WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = ${account} AND Period_id = ${MONTH}`).split('|').map(Number);
  return { debits: debits / 10000, credits: credits / 10000 };
}

function listCell(page, row, column) {
  return page.locator(`${LIST} [data-name="G1"] .w-grid-row[data-row="${row}"] .w-grid-cell`).nth(column);
}

const roads = [
  { label: 'English', arabic: false, amount: '250', remark: 'cash in', count: 1, ub: 'U.B.' },
  { label: 'Arabic', arabic: true, amount: '75', remark: 'إيداع', count: 2, ub: 'غ.م.' },
];

test('a journal of two lines typed from the keyboard balances and moves the balances, in both languages', async () => {
  let first = true;
  for (const road of roads) {
    const page = await books.session(road.arabic);
    if (first) await ensureFiscalYear(page, books.program);
    const cashBefore = periodMovement(10201);
    const capitalBefore = periodMovement(20101);

    await openTransaction(page, 'tr_JournalList', `${LIST} [data-name="G1"]`);
    // A year without journals opens on its first period; once the month has a
    // journal, the list opens on it. Today's month takes the new journal's date.
    const info = await page.textContent(`${LIST} [data-name="Info"]`);
    if (first) {
      await page.focus(`${LIST} [data-name="btnNext"]`);
      for (let m = 1; m < MONTH; ++m) await press(page, 'Enter');
      if (MONTH > 1) assert.notEqual(await page.textContent(`${LIST} [data-name="Info"]`), info);
    }
    first = false;
    await keyInJournal(page, road.amount, 10201, 20101, road.remark, 'R-1');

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
    const page = await books.session(road.arabic);
    await ensureFiscalYear(page, books.program);
    await openJournalList(page, books.program);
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
    const page = await books.session(arabic);
    await ensureFiscalYear(page, books.program);
    const grid = '[data-form="TAccCredits"] .w-fieldgrid';
    await openTransaction(page, 'tr_AccCredits', grid);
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
