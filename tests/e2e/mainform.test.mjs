// The newcomer's road in Chromium against the real program: a fresh program
// folder with the embedded default database, the printed administrator
// password, login, the user line, the switch to Arabic (right to left) and
// the about box.
//
//   TALLORIX_BINARY=<path to tallorix> node --test tests/e2e/mainform.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const BINARY = process.env.TALLORIX_BINARY;
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

let server = null;
let home = '';
let profile = '';
let context = null;
let baseUrl = '';
let password = '';

// A port that was free a moment ago (the program refuses port 0).
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function startProgram() {
  return new Promise((resolve, reject) => {
    const child = spawn(BINARY, ['--home', home, '--create-default'], { stdio: ['ignore', 'pipe', 'inherit'] });
    server = child;
    let out = '';
    const timer = setTimeout(() => reject(new Error('tallorix did not start: ' + out)), 60000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const pw = /^Password: (.*)$/m.exec(out);
      const url = /serving on (http:\/\/\S+)/.exec(out);
      if (url) {
        clearTimeout(timer);
        password = pw ? pw[1] : '';
        resolve(url[1]);
      }
    });
    child.on('exit', (code) => { clearTimeout(timer); if (!baseUrl) reject(new Error('tallorix exited ' + code + ': ' + out)); });
  });
}

before(async () => {
  assert.ok(BINARY, 'TALLORIX_BINARY must name the tallorix program');
  home = mkdtempSync(join(tmpdir(), 'tallorix-e2e-home-'));
  writeFileSync(join(home, 'Tallorix.ini'), `[Port]\nHTTP=${await freePort()}\n`);
  baseUrl = await startProgram();
  profile = mkdtempSync(join(tmpdir(), 'tallorix-e2e-main-profile-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1200, height: 800 },
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
});

after(async () => {
  if (context) await context.close();
  if (server && server.exitCode === null) {
    await new Promise((resolve) => { server.once('exit', resolve); server.kill('SIGTERM'); });
  }
  if (profile) rmSync(profile, { recursive: true, force: true });
  if (home) rmSync(home, { recursive: true, force: true });
});

const MAIN = '[data-form="TMainForm"]';
const LOGIN = '[data-form="TSecLogin"]';

async function logIn(page) {
  await page.click(`${MAIN} [data-name="btnLogin"]`);
  await page.waitForSelector(LOGIN);
  await page.fill(`${LOGIN} [data-name="XUserName"]`, 'Admin');
  await page.fill(`${LOGIN} [data-name="XPassword"]`, password);
  await page.click(`${LOGIN} [data-name="btnOk"]`);
  await page.waitForSelector(LOGIN, { state: 'detached' });
}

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
