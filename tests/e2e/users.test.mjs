// Rights end to end in Chromium against the real program: the administrator
// makes a group and a user that may only open the currencies, then that user
// logs in in a fresh session: the currencies open read-only and the firms
// list does not open.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/users.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BOX, MAIN, freshBooks, makeUserWithOneRight, settle } from './books.mjs';

const CURRENCIES = '[data-form="TCurrencyList"]';

const books = freshBooks('tallorix-e2e-users-');

test('a user with only the Open right of the currencies sees them read-only and no firms list', async () => {
  const admin = await books.session(false);
  await makeUserWithOneRight(admin,
    { group: 'Tellers', user: 'teller1', password: 'Teller-pw-1', caption: 'Setup currencies and rates' });
  assert.deepEqual(admin.errors, []);

  const teller = await books.session(false, { user: 'teller1', password: 'Teller-pw-1' });
  await teller.waitForFunction((sel) => document.querySelector(sel)?.textContent.includes('teller1'),
    `${MAIN} [data-name="lblUser"]`);
  await teller.click(`${MAIN} [data-name="sc_CurrencyList"]`);
  await teller.waitForSelector(`${CURRENCIES} [data-name="G1"]`);
  assert.equal(await teller.isEnabled(`${CURRENCIES} [data-name="btn_Add_db"]`), false,
    'no Add right: the add button is off');
  assert.equal(await teller.isEnabled(`${CURRENCIES} [data-name="btn_Del_db"]`), false,
    'no Delete right: the delete button is off');
  await teller.click(`${CURRENCIES} [data-name="btn_Close"]`);
  await teller.waitForSelector(CURRENCIES, { state: 'detached' });

  // The firms list is refused without a word: once the server has answered
  // the menu's click and the page has taken the answer, no list is there.
  await teller.click(`${MAIN} [data-name="btnc_Setupdata"]`);
  await teller.waitForSelector(`${MAIN} [data-name="st_FirmList"]`);
  await settle(teller);
  const answered = teller.waitForResponse((r) => r.url().endsWith('/_e')
    && (r.request().postData() || '').includes('"type":"click"'));
  await teller.click(`${MAIN} [data-name="st_FirmList"]`);
  assert.equal((await answered).status(), 200);
  await settle(teller);
  assert.equal(await teller.locator('[data-form="TFirmList"]').count(), 0, 'the firms list stays shut');
  assert.equal(await teller.locator(BOX).count(), 0, 'and nothing is said');
  assert.deepEqual(teller.errors, []);
});
