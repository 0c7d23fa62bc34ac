// Browser tests of the web client runtime: Debian's Chromium, driven by
// playwright-core, against the demo application (DemoServer.cpp).
//
//   TALLORIX_E2E_SERVER=<path to tallorix_e2e_demo> node --test tests/e2e/
//
// Chromium runs headless with a new empty profile; as root it needs
// --no-sandbox and --disable-dev-shm-usage.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const SERVER = process.env.TALLORIX_E2E_SERVER;
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const TITLE = 'Quorvane  Accounting Web  System ';

let server = null;
let baseUrl = '';
let context = null;
let profile = '';

// Starts the demo server (on `port`, 0 for any) and resolves with its URL.
function startServer(port) {
  return new Promise((resolve, reject) => {
    const child = spawn(SERVER, ['--port', String(port)], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('the demo server did not start')), 15000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        server = child;
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => { clearTimeout(timer); if (!baseUrl) reject(new Error('demo server exited ' + code)); });
  });
}

function stopServer() {
  return new Promise((resolve) => {
    if (!server || server.exitCode !== null) return resolve();
    server.once('exit', () => resolve());
    server.kill('SIGTERM');
  });
}

before(async () => {
  assert.ok(SERVER, 'TALLORIX_E2E_SERVER must name the demo server program');
  baseUrl = await startServer(0);
  profile = mkdtempSync(join(tmpdir(), 'tallorix-e2e-profile-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
});

after(async () => {
  if (context) await context.close();
  await stopServer();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

async function openPage() {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(baseUrl);
  await page.waitForSelector('[data-form="TDemoForm"]');
  return page;
}

const text = (page, name) => page.textContent(`[data-name="${name}"]`);

test('the page title is the configured one, byte for byte, and the main form fills the page', async () => {
  const page = await openPage();
  assert.equal(await page.evaluate(() => document.querySelector('title').textContent), TITLE);
  assert.ok(await page.isVisible('[data-form="TDemoForm"][data-name="DemoForm"]'));
  for (const name of ['lblTitle', 'btnArabic', 'cbTheme', 'edtName', 'edtPass', 'btnGreet', 'chkFlag'])
    assert.equal(await page.locator(`[data-name="${name}"]`).count(), 1, name);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('typed values reach the server; Enter clicks the default button; filters and passwords hold', async () => {
  const page = await openPage();
  assert.equal(await page.inputValue('[data-name="edtPass"]'), '', 'a password never reaches the page');
  await page.fill('[data-name="edtName"]', 'Sam');
  await page.click('[data-name="edtDigits"]');
  await page.keyboard.type('1a2-3');
  assert.equal(await page.inputValue('[data-name="edtDigits"]'), '123');
  await page.focus('[data-name="edtName"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('[data-name="lblGreeting"]').textContent !== '');
  assert.equal(await text(page, 'lblGreeting'), 'Hello, Sam (123, 13)');
  await page.close();
});

test('a question parks the handler until the answer; Enter gives the default button', async () => {
  const page = await openPage();
  await page.click('[data-name="btnDelete"]');
  await page.waitForSelector('.w-box[data-box="question"]');
  assert.equal(await page.textContent('.w-box .w-box-text'), 'Delete the record?');
  await page.keyboard.press('Enter');  // default: No
  await page.waitForFunction(() => document.querySelector('[data-name="lblAnswer"]').textContent === 'no');
  await page.click('[data-name="btnDelete"]');
  await page.click('.w-box button[data-result="6"]');
  await page.waitForFunction(() => document.querySelector('[data-name="lblAnswer"]').textContent === 'yes');
  assert.equal(await page.locator('.w-box').count(), 0);
  await page.close();
});

test('a modal dialog returns OK with its value or Cancel through Escape', async () => {
  const page = await openPage();
  await page.click('[data-name="btnDialog"]');
  await page.waitForSelector('[data-form="TDemoDialog"]');
  await page.fill('[data-form="TDemoDialog"] [data-name="edtValue"]', '42');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-form="TDemoDialog"]', { state: 'detached' });
  assert.equal(await text(page, 'lblDialog'), 'ok:42');
  await page.click('[data-name="btnDialog"]');
  await page.waitForSelector('[data-form="TDemoDialog"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-form="TDemoDialog"]', { state: 'detached' });
  assert.equal(await text(page, 'lblDialog'), 'cancel');
  await page.close();
});

test('the keyboard comes back to the control that opened a dialog or a question when it closes', async () => {
  const page = await openPage();
  const focused = () => page.evaluate(() => document.activeElement && document.activeElement.dataset.name);
  await page.focus('[data-name="btnDialog"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-form="TDemoDialog"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-form="TDemoDialog"]', { state: 'detached' });
  assert.equal(await focused(), 'btnDialog');
  await page.keyboard.press('Enter');  // so a second Enter opens it again
  await page.waitForSelector('[data-form="TDemoDialog"]');
  await page.keyboard.type('5');
  await page.keyboard.press('Enter');
  await page.waitForSelector('[data-form="TDemoDialog"]', { state: 'detached' });
  assert.equal(await text(page, 'lblDialog'), 'ok:5');
  assert.equal(await focused(), 'btnDialog');

  await page.focus('[data-name="btnDelete"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.w-box[data-box="question"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.w-box', { state: 'detached' });
  assert.equal(await focused(), 'btnDelete');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a modal over a modal hands its result to the outer one, and each closes once', async () => {
  const page = await openPage();
  await page.click('[data-name="btnDialog"]');
  await page.waitForSelector('[data-form="TDemoDialog"]');
  await page.click('[data-form="TDemoDialog"] [data-name="btnInner"]');
  await page.waitForSelector('[data-form="TDemoInner"]');
  await page.fill('[data-form="TDemoInner"] [data-name="edtInner"]', '7');
  await page.click('[data-form="TDemoInner"] [data-name="btnInnerOk"]');
  await page.waitForSelector('[data-form="TDemoInner"]', { state: 'detached' });
  await page.waitForFunction(() =>
    document.querySelector('[data-form="TDemoDialog"] [data-name="edtValue"]').value === 'inner:7');
  await page.click('[data-form="TDemoDialog"] [data-name="btnOk"]');
  await page.waitForSelector('[data-form="TDemoDialog"]', { state: 'detached' });
  assert.equal(await text(page, 'lblDialog'), 'ok:inner:7');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('in Arabic the page runs right to left and a question still parks its handler', async () => {
  const page = await openPage();
  await page.click('[data-name="btnArabic"]');
  await page.waitForFunction(() => document.documentElement.dir === 'rtl');
  await page.waitForSelector('[data-form="TDemoForm"]');
  await page.click('[data-name="btnDelete"]');
  await page.waitForSelector('.w-box[data-box="question"]');
  await page.click('.w-box button[data-result="6"]');
  await page.waitForFunction(() => document.querySelector('[data-name="lblAnswer"]').textContent === 'yes');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'ar');
  await page.close();
});

test('check boxes, form keys with modifiers, language and theme', async () => {
  const page = await openPage();
  await page.check('[data-name="chkFlag"] input');
  await page.waitForFunction(() => document.querySelector('[data-name="lblFlag"]').textContent === 'on');
  await page.keyboard.press('Control+F3');
  await page.waitForFunction(() => document.querySelector('[data-name="lblKey"]').textContent === 'ctrl+F3');
  await page.click('[data-name="btnArabic"]');
  await page.waitForFunction(() => document.documentElement.dir === 'rtl');
  await page.selectOption('[data-name="cbTheme"]', { label: 'dark' });
  await page.waitForFunction(() => document.getElementById('w-theme').getAttribute('href') === '/_r/theme-dark.css');
  await page.close();
});

test('a mask covers the page while a request runs', async () => {
  const page = await openPage();
  await page.click('[data-name="btnSlow"]');
  assert.ok(await page.isVisible('#w-mask.w-on'));
  await page.waitForFunction(() => document.querySelector('[data-name="lblSlow"]').textContent === 'done');
  assert.equal(await page.locator('#w-mask.w-on').count(), 0);
  await page.close();
});

test('a lost server shows Connection Error, retries, and a new server starts a fresh session', async () => {
  const page = await openPage();
  const port = new URL(baseUrl).port;
  await stopServer();
  await page.click('[data-name="btnGreet"]');
  await page.waitForFunction(() => document.querySelector('#w-mask .w-conn-title')?.textContent === 'Connection Error');
  await page.waitForFunction(() => document.querySelector('#w-mask .w-conn-text')?.textContent === 'Retrying...');
  // The retried event finds no session there: the page reloads into a new one.
  const reloaded = page.waitForEvent('load', { timeout: 30000 });
  await startServer(Number(port));
  await reloaded;
  await page.waitForSelector('[data-form="TDemoForm"]');
  assert.equal(await text(page, 'lblGreeting'), '');
  await page.close();
});
