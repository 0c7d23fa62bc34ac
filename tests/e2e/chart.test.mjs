// The chart of accounts end to end in Chromium against the real program: the
// administrator makes the new database's first fiscal year through the
// program, then, in English and in Arabic, opens the account
// tree, adds a child account with the keyboard alone (Insert in the tree,
// the name, Enter) and finds it in the tree one level below its parent.
// Last, with 10,000 accounts written into the books beside the program, the
// tree opens, expands the main account that holds them and scrolls down and
// back up, holding only a window of the rows in the page.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/chart.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FIRMYEAR as ASK, MAIN, YEAR, YEARS, addFiscalYear, ensureFiscalYear, freshBooks, openFiscalYears, settle }
  from './books.mjs';

const TREE = '[data-form="TAccTree"]';

// The new database's firm, which a new database allows its administrator,
// gets the year of the current calendar year.
const books = freshBooks('tallorix-e2e-chart-', {
  ready: async (b) => {
    const page = await b.session(false);
    await ensureFiscalYear(page, b.program);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  },
});

// Chooses the firm and its year, then opens the account tree.
async function openAccountTree(page) {
  await page.click(`${MAIN} [data-name="sc_SelectFirmYear"]`);
  await page.selectOption(`${ASK} select[data-name="Firm_id"]`, { index: 1 });
  await page.waitForSelector(`${ASK} select[data-name="Year_id"] option:nth-child(2)`, { state: 'attached' });
  await page.selectOption(`${ASK} select[data-name="Year_id"]`, { index: 1 });
  await page.click(`${ASK} [data-name="btn_Ok"]`);
  await page.waitForSelector(ASK, { state: 'detached' });
  await page.click(`${MAIN} [data-name="sc_AccTree"]`);
}

const cases = [
  { label: 'English, left to right', arabic: false, parent: '1:', name: 'Prepaid rent' },
  { label: 'Arabic, right to left', arabic: true, parent: '2:', name: 'قروض طويلة الأجل' },
];

for (const c of cases) {
  test(`a child account added from the keyboard shows in the tree (${c.label})`, async () => {
    const page = await books.session(c.arabic);
    await openAccountTree(page);
    const parent = page.locator(`${TREE} .w-tree-row`, { hasText: new RegExp('^' + c.parent) }).first();
    await parent.click();
    await page.waitForFunction((p) => document.querySelector(`${p.tree} [data-name="xAcc_id"]`).value === p.no,
      { tree: TREE, no: c.parent.slice(0, -1) });
    const depth = Number(await parent.getAttribute('data-depth'));

    await page.keyboard.press('Insert');
    await page.waitForFunction((tree) => document.activeElement === document.querySelector(`${tree} [data-name="xName_a"]`), TREE);
    const number = await page.inputValue(`${TREE} [data-name="xAcc_id"]`);
    assert.match(number, new RegExp('^' + c.parent.slice(0, -1) + '\\d+$'), 'a number under the parent is proposed');
    await page.keyboard.type(c.name);
    await page.keyboard.press('Enter');

    const added = page.locator(`${TREE} .w-tree-row.w-selected`, { hasText: `${number}:${c.name}` });
    await added.waitFor();
    assert.equal(Number(await added.getAttribute('data-depth')), depth + 1, 'one level below its parent');
    await page.waitForFunction((tree) => document.activeElement === document.querySelector(`${tree} [data-name="Tree"]`), TREE);
    assert.equal(await page.isEnabled(`${TREE} [data-name="btn_Save_db"]`), false, 'nothing left pending');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}

// A change in a bound control puts the record into edit at once: Save and
// Cancel come on while the user is still in the control, not when he leaves
// it; Cancel puts the record back.
const pendingChanges = [
  { label: 'a tick in "Use cost center in journals"', account: '401',
    change: (page) => page.click(`${TREE} [data-name="xAcc_cost"] input`) },
  { label: 'a letter typed in the name', account: '10202', change: async (page) => {
    await page.click(`${TREE} [data-name="xName_a"]`);
    await page.keyboard.press('End');
    await page.keyboard.press('x');
  } },
];
for (const arabic of [false, true]) {
  for (const p of pendingChanges) {
    test(`${p.label} of an existing account turns Save and Cancel on at once (${arabic ? 'Arabic' : 'English'})`, async () => {
      const page = await books.session(arabic);
      await openAccountTree(page);
      await page.locator(`${TREE} .w-tree-row`, { hasText: new RegExp(`^${p.account}:`) }).first().click();
      await page.waitForFunction(([t, a]) => document.querySelector(`${t} [data-name="xAcc_id"]`).value === a,
        [TREE, p.account]);
      await settle(page);
      assert.equal(await page.isEnabled(`${TREE} [data-name="btn_Save_db"]`), false, 'a browsed record');
      const name = await page.inputValue(`${TREE} [data-name="xName_a"]`);
      const cost = await page.isChecked(`${TREE} [data-name="xAcc_cost"] input`);
      await p.change(page);
      await page.waitForSelector(`${TREE} [data-name="btn_Save_db"]:not([disabled])`);
      assert.equal(await page.isEnabled(`${TREE} [data-name="btn_Cancel_db"]`), true);
      await page.click(`${TREE} [data-name="btn_Cancel_db"]`);
      await page.waitForSelector(`${TREE} [data-name="btn_Save_db"][disabled]`);
      assert.equal(await page.inputValue(`${TREE} [data-name="xName_a"]`), name, 'Cancel put the name back');
      assert.equal(await page.isChecked(`${TREE} [data-name="xAcc_cost"] input`), cost, 'and the tick');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
}

// After Add the keyboard is on the new record, ready for typing, not on the
// page.
for (const arabic of [false, true]) {
  test(`Add on the cost centres puts the keyboard on the new row (${arabic ? 'Arabic' : 'English'})`, async () => {
    const page = await books.session(arabic);
    await openAccountTree(page);  // chooses the firm and year on the way
    await page.click(`${TREE} [data-name="btn_Close"]`);
    await page.waitForSelector(TREE, { state: 'detached' });
    const centers = '[data-form="TCentersList"]';
    await page.click(`${MAIN} [data-name="sc_CentersList"]`);
    await page.waitForSelector(`${centers} [data-name="btn_Add_db"]:not([disabled])`);
    await page.click(`${centers} [data-name="btn_Add_db"]`);
    await page.waitForSelector(`${centers} [data-name="G"] .w-grid-row.w-editing`);
    await page.waitForFunction((c) => !!document.activeElement?.closest(`${c} [data-name="G"]`), centers);
    await page.keyboard.press('Escape');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}

// 10,000 leaves under the seeded main account 103, numbered 10310000 on.
function writeLargeChart() {
  books.sql(`INSERT INTO Accounts (Firm_id, Year_id, Acc_id, Acc_code, Parent_id, Name_a, Acc_main, Acc_cost, Acc_type,
       Acc_count, Acc_level, Debits, Credits, Item_id)
     WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999)
     SELECT 1, 1, 10310000 + i, CAST(10310000 + i AS TEXT), 103, 'Leaf ' || i, 0, 0, 1, 0, 3, 0, 0, 0 FROM n;
     UPDATE Accounts SET Acc_count = Acc_count + 10000 WHERE Firm_id = 1 AND Year_id = 1 AND Acc_id = 103;`);
}

test('a chart of 10,000 accounts opens, expands and scrolls both ways, in English and Arabic', async () => {
  writeLargeChart();
  for (const arabic of [false, true]) {
    const page = await books.session(arabic);
    await openAccountTree(page);
    const rows = `${TREE} .w-tree-row`;
    const row = (pattern) => page.locator(rows, { hasText: pattern }).first();
    // A branch opens by its twisty; the earlier tests left the tree showing
    // the accounts they added.
    const expand = async (pattern) => {
      const twisty = row(pattern).locator('.w-tree-twisty');
      if (await twisty.evaluate((t) => t.classList.contains('w-closed'))) await twisty.click();
      await settle(page);
    };
    await expand(/^1:/);
    await expand(/^103:/);
    await row(/^10310000:/).waitFor();
    assert.ok(await page.locator(rows).count() < 250, 'a window of the 10,000 rows is in the page');

    const scroll = (where) => page.$eval(`${TREE} [data-name="Tree"]`, (el, w) => {
      el.scrollTop = w === 'middle' ? el.scrollHeight / 2 : w === 'end' ? el.scrollHeight : 0;
    }, where);
    const shownNumbers = () => page.$$eval(rows, (rs) => rs.map((r) => Number.parseInt(r.textContent, 10)));
    await scroll('middle');
    await page.waitForFunction((sel) => [...document.querySelectorAll(sel)]
      .some((r) => /^1031[2-7]\d{3}:/.test(r.textContent)), rows);
    await scroll('end');
    await row(/^5:/).waitFor();
    assert.ok((await shownNumbers()).every((n) => n < 10310000 || n > 10319000), 'the middle rows left the page');
    await scroll('top');
    await row(/^1:/).waitFor();
    assert.ok(await page.locator(rows).count() < 250, 'still a window of the rows after scrolling');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});

// A year added on the fiscal-years screen takes its place in the years'
// order when it is saved, not where the cursor stood when Add was pressed.
for (const [arabic, year] of [[false, YEAR + 1], [true, YEAR + 2]]) {
  test(`a new fiscal year is listed after the older ones once saved (${arabic ? 'Arabic' : 'English'})`, async () => {
    const page = await books.session(arabic);
    await openFiscalYears(page);
    const years = `${YEARS} [data-name="G1"] .w-grid-row`;
    await page.waitForSelector(`${years}.w-current`);
    const before = await page.locator(years).count();
    await page.click(`${years}[data-row="0"] .w-grid-cell >> nth=0`);  // the cursor on the oldest year
    await settle(page);
    await addFiscalYear(page, year);
    await page.waitForSelector(`${years}:not(.w-editing) >> nth=${before}`);
    const ids = await page.$$eval(years, (rs) => rs.map((r) => Number(r.querySelector('.w-grid-cell').textContent)));
    assert.deepEqual(ids, [...ids].sort((a, b) => a - b), `years in their order: ${ids}`);
    assert.equal(ids.length, before + 1);
    const last = page.locator(`${years}[data-row="${before}"] .w-grid-cell[data-col="1"]`);
    assert.match(await last.textContent(), new RegExp(String(year)), 'the new year comes last');
    await page.click(`${YEARS} [data-name="btn_Close"]`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}
