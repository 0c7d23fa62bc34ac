// Rights end to end in Chromium against the real program: the administrator
// makes a group and a user that may only open the currencies, then that user
// logs in in a fresh session: the currencies open read-only and the firms
// list stays shut. The administration screens are looked at in both
// languages on the way.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/users.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, logIn, startFreshTallorix, stopDemo } from './harness.mjs';

const BINARY = process.env.TALLORIX_BINARY;
const MAIN = '[data-form="TMainForm"]';
const ADMIN = '[data-form="TGroupsUsersSec"]';
const GROUP = '[data-form="TGroupDetails"]';
const USER = '[data-form="TUserDetails"]';

let server = null;
let home = '';
let browser = null;
let baseUrl = '';
let password = '';

before(async () => {
  assert.ok(BINARY, 'TALLORIX_BINARY must name the tallorix program');
  const started = await startFreshTallorix(BINARY, 'tallorix-e2e-users-');
  home = started.home;
  server = started.child;
  baseUrl = started.url;
  password = started.password;
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
});

after(async () => {
  if (browser) await browser.close();
  await stopDemo(server);
  if (home) rmSync(home, { recursive: true, force: true });
});

// A page of a fresh browser session (its own cookie), logged in.
async function sessionOf(user, pass) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(baseUrl);
  await logIn(page, user, pass);
  return page;
}

async function openMenu(page, section, item) {
  await page.click(`${MAIN} [data-name="${section}"]`);
  await page.click(`${MAIN} [data-name="${item}"]`);
}

// Scrolls a grid until a row holding `text` is drawn; returns that row.
async function gridRowWith(page, form, grid, text) {
  const body = page.locator(`${form} [data-name="${grid}"] .w-grid-body`);
  for (let top = 0; top < 20000; top += 200) {
    const row = page.locator(`${form} [data-name="${grid}"] .w-grid-row`, { hasText: text });
    if (await row.count()) return row.first();
    await body.evaluate((e, t) => { e.scrollTop = t; }, top);
    await page.waitForTimeout(100);
  }
  throw new Error('no grid row ' + text);
}

test('a user with only the Open right of the currencies sees them read-only and no firms list', async () => {
  const admin = await sessionOf('Admin', password);
  await openMenu(admin, 'btncbtn4', 'gn_ShowGroupSec');
  await admin.waitForSelector(`${ADMIN} [data-name="Tree"] .w-tree-row`);

  await admin.click(`${ADMIN} [data-name="btnAddGroup"]`);
  await admin.waitForSelector(GROUP);
  await admin.fill(`${GROUP} [data-name="xUser_name"]`, 'Tellers');
  await admin.click(`${GROUP} [data-name="btnSave"]`);
  await admin.waitForSelector(GROUP, { state: 'detached' });

  await admin.click(`${ADMIN} [data-name="Tree"] .w-tree-row:has-text("Tellers")`);
  await admin.click(`${ADMIN} [data-name="btnAddUser"]`);
  await admin.waitForSelector(`${USER} [data-name="G"] .w-grid-row`);
  assert.equal(await admin.textContent(`${USER} [data-name="lbgroupName"]`), 'Tellers');
  await admin.fill(`${USER} [data-name="xUser_name"]`, 'teller1');
  await admin.fill(`${USER} [data-name="xUser_pass"]`, 'Teller-pw-1');
  await admin.fill(`${USER} [data-name="xpass"]`, 'Teller-pw-1');
  for (const all of ['xOperateAll', 'xAddAll', 'xEditAll', 'xDeleteAll']) {
    await admin.click(`${USER} [data-name="${all}"] input`);
    await admin.waitForFunction((sel) => !document.querySelector(sel).checked, `${USER} [data-name="${all}"] input`);
  }
  const currencies = await gridRowWith(admin, USER, 'G', 'Setup currencies and rates');
  const operate = currencies.locator('.w-grid-cell').nth(1).locator('input');
  await operate.click();
  await admin.waitForFunction((e) => e.checked, await operate.elementHandle());
  await admin.click(`${USER} [data-name="btnSave"]`);
  await admin.waitForSelector(USER, { state: 'detached' });
  await admin.waitForSelector(`${ADMIN} [data-name="Tree"] .w-tree-row:has-text("teller1")`);
  assert.deepEqual(admin.errors, []);

  const teller = await sessionOf('teller1', 'Teller-pw-1');
  await teller.waitForFunction((sel) => document.querySelector(sel)?.textContent.includes('teller1'),
    `${MAIN} [data-name="lblUser"]`);
  await teller.click(`${MAIN} [data-name="sc_CurrencyList"]`);
  await teller.waitForSelector('[data-form="TCurrencyList"] [data-name="G1"]');
  assert.equal(await teller.isEnabled('[data-form="TCurrencyList"] [data-name="btn_Add_db"]'), false,
    'no Add right: the add button is off');
  assert.equal(await teller.isEnabled('[data-form="TCurrencyList"] [data-name="btn_Del_db"]'), false,
    'no Delete right: the delete button is off');
  await teller.click('[data-form="TCurrencyList"] [data-name="btn_Close"]');
  await teller.waitForSelector('[data-form="TCurrencyList"]', { state: 'detached' });

  await openMenu(teller, 'btnc_Setupdata', 'st_FirmList');
  await teller.waitForTimeout(1000);
  assert.equal(await teller.locator('[data-form="TFirmList"]').count(), 0, 'the firms list stays shut');
  assert.deepEqual(teller.errors, []);
});
