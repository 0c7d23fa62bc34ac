// Browser test of report display: Debian's Chromium, driven by
// playwright-core, against the report demo (ReportDemoServer.cpp). A click
// prints the journal voucher; its PDF is framed in the report view, served
// inline to the session that printed it and refused to any other.
//
//   TALLORIX_E2E_REPORT_SERVER=<path to tallorix_e2e_report> node --test tests/e2e/report-frame.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, startDemo, stopDemo } from './harness.mjs';

const SERVER = process.env.TALLORIX_E2E_REPORT_SERVER;

let server = null;
let baseUrl = '';
let browser = null;
let scratch = '';

async function startServer() {
  const demo = await startDemo(SERVER, 'the report demo');
  server = demo.child;
  return demo.url;
}

before(async () => {
  assert.ok(SERVER, 'TALLORIX_E2E_REPORT_SERVER must name the report demo program');
  baseUrl = await startServer();
  scratch = mkdtempSync(join(tmpdir(), 'tallorix-e2e-report-'));
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
  });
});

after(async () => {
  if (browser) await browser.close();
  await stopDemo(server);
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// A page of a new browser context: a session of its own.
async function openSession() {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(baseUrl);
  await page.waitForSelector('[data-name="btnReport"]');
  return { context, page };
}

test('the printed voucher is framed and served inline to its own session only', async () => {
  const owner = await openSession();
  const { page } = owner;
  await page.click('[data-name="btnReport"]');
  const frame = await page.waitForSelector('iframe.w-urlframe[src]');
  const src = await frame.getAttribute('src');
  assert.match(src, /^\/_c\/.*\/R-\d{6}\.\d{3}\.pdf$/, `frame src ${src}`);
  // The file name the click reported is the one framed.
  const printed = await page.textContent('[data-name="lblStatus"]');
  assert.equal(src.slice(src.lastIndexOf('/') + 1), printed);

  // The view covers the browser window, so a page can be read.
  const view = await page.locator('[data-form="TFormUrlView"]').boundingBox();
  assert.ok(view.x <= 1 && view.y <= 1 && view.width >= 1099 && view.height >= 799,
    `report view ${JSON.stringify(view)} in a 1100 x 800 window`);
  const framed = await frame.boundingBox();
  assert.ok(framed.width >= 1090 && framed.height >= 700, `PDF frame ${JSON.stringify(framed)}`);

  const url = new URL(src, baseUrl).href;
  const mine = await page.request.get(url);
  assert.equal(mine.status(), 200);
  const headers = mine.headers();
  assert.equal(headers['content-type'], 'application/pdf');
  assert.match(headers['content-disposition'] || '', /^inline\b/);
  const body = await mine.body();
  assert.equal(body.subarray(0, 5).toString('latin1'), '%PDF-');

  const pdf = join(scratch, 'voucher.pdf');
  writeFileSync(pdf, body);
  const text = execFileSync('pdftotext', ['-layout', '-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8' })
    .replace(/[\u202A-\u202E]/g, '');
  for (const [label, want] of [
    ['journal number', '2741'],
    ['English account name', 'Harbour Supplies Payable'],
    ['Arabic account name', 'الصندوق الرئيسي'],
    ['line amount', '820.50'],
  ]) assert.ok(text.includes(want), `${label} "${want}" in:\n${text}`);

  // Another session, with its own cookie, is refused the same file.
  const other = await openSession();
  const theirs = await other.page.request.get(url);
  assert.ok([403, 404].includes(theirs.status()), `another session got ${theirs.status()}`);
  assert.notEqual((await theirs.body()).subarray(0, 5).toString('latin1'), '%PDF-');
  // So is a request with no session at all.
  const bare = await browser.newContext();
  const none = await bare.request.get(url);
  assert.ok([403, 404].includes(none.status()), `no session got ${none.status()}`);
  await bare.close();

  // The owner still has it after the refusals.
  assert.equal((await page.request.get(url)).status(), 200);
  assert.deepEqual(page.errors, []);
  assert.deepEqual(other.page.errors, []);
  await other.context.close();
  await owner.context.close();
});

// The report view is the front window: Escape closes it (and only it, the
// window it was printed from stays), and it has one close button, titled in
// the session's language.
test('Escape closes the report view, which has one close button in the session language', async () => {
  const { context, page } = await openSession();
  const view = '[data-form="TFormUrlView"]';
  for (let round = 0; round < 2; round++) {
    await page.click('[data-name="btnReport"]');
    await page.waitForSelector(`${view} iframe.w-urlframe[src]`);
    const closers = await page.$$eval(`${view} .w-close, ${view} [data-name="btnClose"]`,
      (els) => els.filter((e) => e.getClientRects().length > 0).map((e) => e.title));
    assert.deepEqual(closers, ['Close [ESC]']);
    await page.keyboard.press('Escape');
    await page.waitForSelector(view, { state: 'detached' });
    assert.ok(await page.isVisible('[data-name="btnReport"]'), 'the window underneath stays');
  }
  assert.deepEqual(page.errors, []);
  await context.close();
});
