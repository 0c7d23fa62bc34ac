// What the browser tests share: Debian's Chromium with the flags this machine
// needs (as root: no sandbox; no background traffic), and starting and
// stopping the demo program a test drives.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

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

// A port that was free a moment ago (the real program refuses port 0).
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

// Starts the real program on a program folder with --create-default and
// resolves with { child, url, password } once it serves (the password is
// printed on the first start only, else "").
export function startProgram(binary, home, timeoutMs = 60000) {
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
