// The newcomer's road in Chromium against the real program: a fresh program
// folder with the embedded default database, the printed administrator
// password, login, the user line, the switch to Arabic (right to left) and
// the about box.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/mainform.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { settle } from './books.mjs';
import { CHROMIUM, CHROMIUM_ARGS, logIn as logInAs, startFreshTallorix, stopDemo } from './harness.mjs';

const BINARY = process.env.TALLORIX_BINARY;

let server = null;
let home = '';
let profile = '';
let context = null;
let baseUrl = '';
let password = '';

before(async () => {
  assert.ok(BINARY, 'TALLORIX_BINARY must name the tallorix program');
  const started = await startFreshTallorix(BINARY, 'tallorix-e2e-home-');
  home = started.home;
  server = started.child;
  baseUrl = started.url;
  password = started.password;
  profile = mkdtempSync(join(tmpdir(), 'tallorix-e2e-main-profile-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1200, height: 800 },
    args: CHROMIUM_ARGS,
  });
});

after(async () => {
  if (context) await context.close();
  await stopDemo(server);
  if (profile) rmSync(profile, { recursive: true, force: true });
  if (home) rmSync(home, { recursive: true, force: true });
});

const MAIN = '[data-form="TMainForm"]';
const LOGIN = '[data-form="TSecLogin"]';

const logIn = (page) => logInAs(page, 'Admin', password);

test('the default administrator logs in, switches to Arabic and opens the about box', async () => {
  assert.ok(password, 'the first start printed the administrator password');
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(baseUrl);
  await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  assert.equal(await page.isVisible(`${MAIN} [data-name="pnlSections"]`), false, 'no section bar before login');

  await logIn(page);
  await page.waitForFunction((sel) => document.querySelector(sel)?.textContent.includes('User logged in :'),
    `${MAIN} [data-name="lblUser"]`);
  assert.equal(await page.textContent(`${MAIN} [data-name="lblUser"]`), 'User logged in :Admin');
  assert.ok(await page.isVisible(`${MAIN} [data-name="sc_AccTree"]`), 'the shortcuts show after login');

  // The language switch restarts the session; the page comes back right to left.
  await page.click(`${MAIN} [data-name="UniSpeedButton1"]`);
  await page.waitForFunction(() => document.documentElement.dir === 'rtl', null, { timeout: 20000 });
  await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  assert.equal(await page.textContent(`${MAIN} [data-name="UniSpeedButton1"]`), 'English');

  await logIn(page);
  await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === 'تم دخول المستخدم :Admin',
    `${MAIN} [data-name="lblUser"]`);
  await page.click(`${MAIN} [data-name="btncbtn4"]`);
  await page.click(`${MAIN} [data-name="N24"]`);
  await page.waitForSelector('[data-form="TAppAbout"]');
  assert.equal(await page.textContent('[data-form="TAppAbout"] [data-name="lblVersion"]'), 'Ver: 5.0.5');
  await page.click('[data-form="TAppAbout"] [data-name="btnOk"]');
  await page.waitForSelector('[data-form="TAppAbout"]', { state: 'detached' });
  assert.deepEqual(errors, []);
  await page.close();
});

// Where the login form's captions and edits stand: the two edits start at one
// edge, and each caption sits on its edit's row, before it in reading order.
async function loginLayout(page) {
  const box = async (name) => page.locator(`${LOGIN} [data-name="${name}"]`).boundingBox();
  return { user: await box('xuser'), userEdit: await box('XUserName'),
    pass: await box('xpassword'), passEdit: await box('XPassword') };
}

function onRowOf(label, edit) {
  const middle = label.y + label.height / 2;
  return middle > edit.y && middle < edit.y + edit.height;
}

// Every visible text of the page that still shows an access-letter "&".
function ampersands(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('.w-control, .w-caption, .w-panel-caption'))
    .filter((e) => e.offsetParent !== null && /&/.test(e.childNodes.length === 1 ? e.textContent : ''))
    .map((e) => e.dataset.name || e.className));
}

test('the screens are laid out as designed in both directions and both themes', async () => {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(baseUrl);
  await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  const rtl = await page.evaluate(() => document.documentElement.dir === 'rtl');

  for (const direction of rtl ? ['rtl', 'ltr'] : ['ltr', 'rtl']) {
    await page.click(`${MAIN} [data-name="btnLogin"]`);
    await page.waitForSelector(LOGIN);
    const l = await loginLayout(page);
    if (direction === 'ltr') {
      assert.ok(Math.abs(l.userEdit.x - l.passEdit.x) < 1, 'the edits start at one left edge');
      assert.ok(l.user.x + l.user.width <= l.userEdit.x && l.pass.x + l.pass.width <= l.passEdit.x,
        'captions stand left of their edits');
    } else {
      assert.ok(Math.abs(l.userEdit.x + l.userEdit.width - (l.passEdit.x + l.passEdit.width)) < 1,
        'the edits end at one right edge');
      assert.ok(l.user.x >= l.userEdit.x + l.userEdit.width && l.pass.x >= l.passEdit.x + l.passEdit.width,
        'captions stand right of their edits');
    }
    assert.ok(onRowOf(l.user, l.userEdit) && onRowOf(l.pass, l.passEdit), 'each caption is on its edit\'s row');
    await page.fill(`${LOGIN} [data-name="XUserName"]`, 'Admin');
    await page.fill(`${LOGIN} [data-name="XPassword"]`, password);
    await page.click(`${LOGIN} [data-name="btnOk"]`);
    await page.waitForSelector(LOGIN, { state: 'detached' });

    for (const theme of ['dark', 'light']) {
      await page.selectOption(`${MAIN} [data-name="ThemeComboBox"]`, theme);
      await page.waitForFunction((t) => document.getElementById('w-theme')?.href.includes('theme-' + t), theme);
      for (const section of ['btnc_Setupdata', 'btnc_Reports', 'btnc_Transactions', 'btncbtn4', 'btnImportAccount']) {
        await page.click(`${MAIN} [data-name="${section}"]`);
        assert.ok(await page.isVisible(`${MAIN} [data-name="pnlSections"]`));
      }
      assert.deepEqual(await ampersands(page), [], 'no caption shows an access-letter "&"');
      const header = await page.locator(`${MAIN} [data-name="UniPanel1"]`).boundingBox();
      assert.ok(header.height > 20 && header.width > 600, 'the header spans the page');
    }
    // The reference screen opens from the shortcuts and shows its grid.
    await page.click(`${MAIN} [data-name="btnc_Setupdata"]`);
    await page.click(`${MAIN} [data-name="st_CurrencyList"]`);
    await page.waitForSelector('[data-form="TCurrencyList"] [data-name="G1"]');
    await page.click('[data-form="TCurrencyList"] [data-name="btn_Close"]');
    await page.waitForSelector('[data-form="TCurrencyList"]', { state: 'detached' });

    // The other language for the next round.
    await page.click(`${MAIN} [data-name="UniSpeedButton1"]`);
    await page.waitForFunction((d) => document.documentElement.dir === d, direction === 'ltr' ? 'rtl' : 'ltr',
      { timeout: 20000 });
    await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('the Firm/year shortcut opens the firm and fiscal-year dialog of the user\'s firms', async () => {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(baseUrl);
  await page.waitForSelector(`${MAIN} [data-name="btnLogin"]`);
  await logIn(page);
  await page.click(`${MAIN} [data-name="sc_SelectFirmYear"]`);
  const DIALOG = '[data-form="TUniFormAskForFirmYear"]';
  await page.waitForSelector(`${DIALOG} [data-name="Firm_id"]`);
  // A new database allows its firm to its administrator, who has no current
  // firm yet: nothing is chosen and OK is refused; the firm chosen, OK is
  // refused again, as a new database has no fiscal year.
  const firms = await page.$$eval(`${DIALOG} [data-name="Firm_id"] option`,
    (options) => options.map((o) => o.textContent).filter((t) => t !== ''));
  assert.deepEqual(firms, ['1: اسم المنشأة']);
  const refusal = async (texts) => {
    await page.click(`${DIALOG} [data-name="btn_Ok"]`);
    await page.waitForSelector('.w-box');
    assert.ok(texts.includes(await page.textContent('.w-box .w-box-text')));
    await page.keyboard.press('Enter');
    await page.waitForSelector('.w-box', { state: 'detached' });
  };
  await refusal(['Incorrect firm.', 'بيانات الشركة أو المنشأة غير صحيحة.']);
  await page.selectOption(`${DIALOG} select[data-name="Firm_id"], ${DIALOG} [data-name="Firm_id"] select`, { index: 1 });
  await settle(page);
  await refusal(['Incorrect fiscal year.', 'بيانات العام المالي غير صحيحة.']);
  await page.keyboard.press('Escape');
  await page.waitForSelector(DIALOG, { state: 'detached' });
  assert.deepEqual(errors, []);
  await page.close();
});
