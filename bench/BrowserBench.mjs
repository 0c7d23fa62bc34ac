// What the browser benchmarks share: Chromium through playwright-core (from
// tests/e2e), its flags, starting the benchmark's server, the checks that
// make a run fail, and the figures printed per measurement.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../tests/e2e/package.json'));
export const { chromium } = require('playwright-core');

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
export const FLAGS = ['--headless', '--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Starts `program` with `args` and resolves with { child, url, match } once
// its output matches `ready` (a RegExp whose first group is the URL).
export function startServer(program, args, ready) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    let started = false;
    const timer = setTimeout(() => reject(new Error('the benchmark server did not start')), 120000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = ready.exec(out);
      if (m && !started) {
        started = true;
        clearTimeout(timer);
        resolve({ child, url: m[1], match: m });
      }
    });
    child.on('error', (e) => { clearTimeout(timer); reject(e); });
    child.on('exit', (code) => { clearTimeout(timer); if (!started) reject(new Error('the benchmark server exited ' + code)); });
  });
}

export function check(ok, what) {
  if (!ok) throw new Error('check failed: ' + what);
}

export function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
  return { n: s.length, min: s[0], median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
}

const fmt = (ms) => ms.toFixed(1).padStart(7);

// Prints one measurement; with a target, judges its maximum against it.
export function line(label, xs, target) {
  const s = stats(xs);
  s.missed = target !== undefined && s.max >= target;
  const verdict = target === undefined ? '' : `   target < ${target} ms: ${s.missed ? 'MISSED (max)' : 'met (max)'}`;
  console.log(`${label.padEnd(44)} n=${String(s.n).padStart(3)}  min ${fmt(s.min)}  median ${fmt(s.median)}` +
    `  p95 ${fmt(s.p95)}  max ${fmt(s.max)} ms${verdict}`);
  return s;
}
