// What the browser tests share: Debian's Chromium with the flags this machine
// needs (as root: no sandbox; no background traffic), and starting and
// stopping the demo program a test drives.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
export const CHROMIUM_ARGS = ['--no-sandbox', '--disable-dev-shm-usage', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

// Starts `program --port 0` and resolves with { child, url } once it prints
// "listening on <url>"; rejects when it exits first or takes too long.
export function startDemo(program, what, timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    let started = false;
    const timer = setTimeout(() => reject(new Error(what + ' did not start')), timeoutMs);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (\S+)/.exec(out);
      if (m && !started) {
        started = true;
        clearTimeout(timer);
        resolve({ child, url: m[1] });
      }
    });
    child.on('exit', (code) => { clearTimeout(timer); if (!started) reject(new Error(what + ' exited ' + code)); });
  });
}

// Stops a started program with SIGTERM and waits for it.
export async function stopDemo(child) {
  if (!child || child.exitCode !== null) return;
  await new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGTERM'); });
}

// Starts the real program on a fresh program folder `home` (its Tallorix.ini
// already names the port) with the embedded default database, and resolves
// with { child, url, password } once it serves: the administrator password is
// the one the first start prints.
export function startTallorix(binary, home, timeoutMs = 60000) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--home', home, '--create-default'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    let started = false;
    const timer = setTimeout(() => reject(new Error('tallorix did not start: ' + out)), timeoutMs);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const pw = /^Password: (.*)$/m.exec(out);
      const url = /serving on (http:\/\/\S+)/.exec(out);
      if (url && !started) {
        started = true;
        clearTimeout(timer);
        resolve({ child, url: url[1], password: pw ? pw[1] : '' });
      }
    });
    child.on('exit', (code) => { clearTimeout(timer); if (!started) reject(new Error('tallorix exited ' + code + ': ' + out)); });
  });
}

// Starts the real program on a new program folder (named from `prefix` in
// the temporary folder) whose Tallorix.ini names a free port; resolves with
// startTallorix's { child, url, password } and the folder as `home`, which
// the caller removes.
export async function startFreshTallorix(binary, prefix) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  writeFileSync(join(home, 'Tallorix.ini'), `[Port]\nHTTP=${await freePort()}\n`);
  return { ...(await startTallorix(binary, home)), home };
}

// Logs the page's session in as `user` through the main form's login form.
export async function logIn(page, user, password) {
  const login = '[data-form="TSecLogin"]';
  await page.click('[data-form="TMainForm"] [data-name="btnLogin"]');
  await page.waitForSelector(login);
  await page.fill(`${login} [data-name="XUserName"]`, user);
  await page.fill(`${login} [data-name="XPassword"]`, password);
  await page.click(`${login} [data-name="btnOk"]`);
  await page.waitForSelector(login, { state: 'detached' });
}

// A port that was free a moment ago (the program refuses port 0).
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}
