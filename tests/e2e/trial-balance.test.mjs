// The trial balance end to end in Chromium against the real program: on a
// fresh program folder the administrator makes the fiscal year of the current
// calendar year, keys in one journal (cash 250 against capital), makes a user
// whose only right is to open the trial balance and allows that user the
// firm; the new user logs in, opens the trial balance from the main form's
// reports, chooses the current month and prints it, in English and then in
// Arabic. The PDF's text shows the two accounts with their movement and
// closing balance and the totals, which agree.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/trial-balance.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { LIST, MAIN, MONTH, ensureFiscalYear, freshBooks, keyInJournal, makeUserWithOneRight, openJournalList,
  openMenu, settle } from './books.mjs';

const ALLOWED = '[data-form="TFirmAllowed"]';
const TRIAL = '[data-form="TRep407"]';
const VIEW = '[data-form="TFormUrlView"]';

const books = freshBooks('tallorix-e2e-trial-');
let scratch = '';

before(() => {
  scratch = mkdtempSync(join(tmpdir(), 'tallorix-e2e-trial-pdf-'));
});

after(() => {
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// ---- the administrator's part --------------------------------------------------------

// A group and a user in it whose only right is to open the trial balance
// ("Balance Sheet" in the rights list), then the firm allowed to that user.
async function makeTrialBalanceUser(page, user, password) {
  await makeUserWithOneRight(page, { group: 'Accountants', user, password, caption: 'Balance Sheet' });

  await openMenu(page, 'btnc_Setupdata', 'st_FirmAllowed');
  await page.waitForSelector(`${ALLOWED} [data-name="G1"] .w-grid-row`);
  await page.click(`${ALLOWED} [data-name="G1"] .w-grid-row:has-text("${user}")`);
  await page.waitForSelector(`${ALLOWED} [data-name="G2"] .w-grid-row`);
  await page.click(`${ALLOWED} [data-name="btn_AddAll"]`);
  await page.waitForSelector(`${ALLOWED} [data-name="G3"] .w-grid-row`);
  assert.equal(await page.locator(`${ALLOWED} [data-name="G2"] .w-grid-row`).count(), 0, 'every firm allowed');
  await page.click(`${ALLOWED} [data-name="btn_Close"]`);
  await page.waitForSelector(ALLOWED, { state: 'detached' });
}

// ---- the new user's part ---------------------------------------------------------------

function combo(name) {
  return `${TRIAL} select[data-name="${name}"], ${TRIAL} [data-name="${name}"] select`;
}

// Chooses item `index` of a combo (option 0 is the empty one) unless it is
// chosen already, and waits for what the choice asked of the server.
async function chooseItem(page, name, index) {
  const select = page.locator(combo(name));
  await page.waitForFunction((sel) => document.querySelector(sel)?.options.length > 1, combo(name));
  if ((await select.evaluate((s) => s.selectedIndex)) !== index + 1) {
    await select.selectOption({ index: index + 1 });
    await settle(page);
  }
}

// The trial balance of today's month from the main form's reports: the PDF's
// text, laid out as printed, with runs of blanks made one.
async function printTrialBalance(page) {
  await openMenu(page, 'btnc_Reports', 'rp_Rep407');
  await page.waitForSelector(`${TRIAL} [data-name="btn_Ok"]`);
  await settle(page);
  await chooseItem(page, 'Firm_id', 0);
  await chooseItem(page, 'Year_id', 0);
  await chooseItem(page, 'F1', MONTH - 1);
  await page.click(`${TRIAL} [data-name="btn_Ok"]`);
  const frame = await page.waitForSelector(`${VIEW} iframe.w-urlframe[src]`);
  const response = await page.request.get(new URL(await frame.getAttribute('src'), books.program.url).href);
  assert.equal(response.status(), 200);
  const pdf = join(scratch, `trial-${Date.now()}.pdf`);
  writeFileSync(pdf, await response.body());
  return execFileSync('pdftotext', ['-layout', '-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8' })
    .replace(/[\u202A-\u202E]/g, '')
    .split('\n')
    .map((line) => line.replace(/\s+/g, ' ').trim());
}

// The report view is the window in front of the report form: one close
// button, titled in the session's language. Escape closes the view and only
// it (the report form stays for the next print); a second Escape closes the
// report form.
async function closeWithEscape(page, hint) {
  const closers = await page.$$eval(`${VIEW} .w-close, ${VIEW} [data-name="btnClose"]`,
    (els) => els.filter((e) => e.getClientRects().length > 0).map((e) => e.title));
  assert.deepEqual(closers, [hint]);
  await page.keyboard.press('Escape');
  await page.waitForSelector(VIEW, { state: 'detached' });
  await settle(page);
  assert.ok(await page.isVisible(`${TRIAL} [data-name="btn_Ok"]`), 'the report form stays');
  await page.keyboard.press('Escape');
  await page.waitForSelector(TRIAL, { state: 'detached' });
}

// How often `word` stands alone among the blank-separated words of `line`.
function count(line, word) {
  return line.split(' ').filter((w) => w === word).length;
}

const roads = [
  { label: 'English', arabic: false, total: 'Total', close: 'Close [ESC]' },
  { label: 'Arabic', arabic: true, total: 'الإجمالي', close: 'خروج [ESC]' },
];

test('a new user with the trial-balance right prints it from the main form and sees its accounts and totals, '
  + 'in both languages', async () => {
  const admin = await books.session(false);
  await ensureFiscalYear(admin, books.program);
  await openJournalList(admin, books.program);
  await keyInJournal(admin, '250', 10201, 20101, 'opening cash', 'T-1');
  await admin.click(`${LIST} [data-name="btn_Close"]`);
  await admin.waitForSelector(LIST, { state: 'detached' });
  await makeTrialBalanceUser(admin, 'auditor1', 'Auditor-pw-1');
  assert.deepEqual(admin.errors, []);
  await admin.context().close();

  for (const road of roads) {
    const page = await books.session(road.arabic, { user: 'auditor1', password: 'Auditor-pw-1' });
    await page.waitForFunction((sel) => document.querySelector(sel)?.textContent.includes('auditor1'),
      `${MAIN} [data-name="lblUser"]`);
    const lines = await printTrialBalance(page);
    const text = lines.join('\n');
    // The two leaves with their movement and closing balance (zeros are not printed).
    for (const [code, name] of [['10201', 'الصندوق'], ['20101', 'رأس المال']]) {
      const row = lines.find((l) => l.split(' ').includes(code) && l.includes(name));
      assert.ok(row, `${road.label}: no row of ${code} in:\n${text}`);
      assert.equal(count(row, '250.00'), 2, `${road.label}: ${row}`);
    }
    // The totals: no opening, movement and closing 250 on both sides.
    const total = lines.find((l) => l.split(' ').includes(road.total));
    assert.ok(total, `${road.label}: no totals line in:\n${text}`);
    assert.equal(count(total, '250.00'), 4, `${road.label}: ${total}`);
    assert.equal(count(total, '0.00'), 2, `${road.label}: ${total}`);
    await closeWithEscape(page, road.close);
    assert.deepEqual(page.errors, [], road.label);
    await page.context().close();
  }
});
