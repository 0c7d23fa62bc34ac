// Browser tests of the dataset grid: Debian's Chromium, driven by
// playwright-core, against the grid demo (GridDemoServer.cpp): 100,000 rows,
// scrolled to the end, a cell edited and posted there, in English (left to
// right) and in Arabic (right to left).
//
//   TALLORIX_E2E_GRID_SERVER=<path to tallorix_e2e_grid_demo> node --test tests/e2e/grid.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { settle } from './books.mjs';
import { CHROMIUM, CHROMIUM_ARGS, startDemo, stopDemo } from './harness.mjs';

const SERVER = process.env.TALLORIX_E2E_GRID_SERVER;
const ROWS = 100000;

let server = null;
let baseUrl = '';
let context = null;
let profile = '';

async function startServer() {
  const demo = await startDemo(SERVER, 'the grid demo');
  server = demo.child;
  return demo.url;
}

before(async () => {
  assert.ok(SERVER, 'TALLORIX_E2E_GRID_SERVER must name the grid demo program');
  baseUrl = await startServer();
  profile = mkdtempSync(join(tmpdir(), 'tallorix-e2e-grid-profile-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1000, height: 700 },
    args: CHROMIUM_ARGS,
  });
});

after(async () => {
  if (context) await context.close();
  await stopDemo(server);
  if (profile) rmSync(profile, { recursive: true, force: true });
});

const GRID = '[data-name="grdLines"]';
const row = (d) => `${GRID} .w-grid-row[data-row="${d}"]`;
const cell = (d, c) => `${row(d)} .w-grid-cell[data-col="${c}"]`;

async function openPage(arabic) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(baseUrl);
  await page.waitForSelector(row(0));
  if (arabic) {
    await page.click('[data-name="btnArabic"]');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await page.waitForFunction((g) => document.querySelector(g + ' .w-grid-hcell').textContent === 'الرقم', GRID);
  }
  return page;
}

async function editLastRows(page, d, text) {
  // The page holds a window of rows, never the table.
  const shown = await page.$$eval(`${GRID} .w-grid-row`, (rows) => rows.length);
  assert.ok(shown > 0 && shown <= 200, `rows in the page: ${shown}`);

  await page.$eval(`${GRID} .w-grid-body`, (b) => { b.scrollTop = b.scrollHeight; });
  await page.waitForSelector(row(ROWS - 1));
  assert.equal(await page.textContent(cell(ROWS - 1, 0)), String(ROWS));
  assert.ok((await page.$$eval(`${GRID} .w-grid-row`, (rows) => rows.length)) <= 200);

  await page.click(cell(d, 1));
  await page.waitForSelector(`${row(d)}.w-current`);
  await page.click(cell(d, 1));  // a click on the current cell opens its editor
  const editor = `${GRID} .w-grid-editor`;
  await page.waitForSelector(editor);
  await page.fill(editor, text);
  await page.press(editor, 'Enter');
  await page.waitForSelector(`${row(d)}.w-editing`);
  // Enter walks on through the row's cells; from the last one it posts the
  // row and moves on to the next row's first cell that takes input, past
  // the read-only number (the last row stays).
  await page.waitForSelector(`${cell(d, 2)}.w-cur-cell`);
  await page.keyboard.press('Enter');
  await page.waitForSelector(`${cell(d, 3)}.w-cur-cell`);
  await page.keyboard.press('Enter');
  await page.waitForSelector(`${row(d)}:not(.w-editing)`);
  await page.waitForSelector(`${cell(Math.min(d + 1, ROWS - 1), 1)}.w-cur-cell`);
  assert.equal(await page.textContent(cell(d, 1)), text);

  await page.click(cell(d, 0));  // back to the edited row, which the check reads
  await page.waitForSelector(`${row(d)}.w-current`);
  await page.click('[data-name="btnCheck"]');
  await page.waitForFunction((want) => document.querySelector('[data-name="lblStored"]').textContent === want,
    `${d + 1}:${text}`);
}

test('a grid of 100,000 rows scrolled to the end takes an edit there (left to right)', async () => {
  const page = await openPage(false);
  assert.equal(await page.textContent(`${GRID} .w-grid-hcell`), 'No.');
  await editLastRows(page, ROWS - 1, 'Edited at the end');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the same in Arabic, right to left', async () => {
  const page = await openPage(true);
  // Columns run from the right: the first column's cell is right of the second's.
  const first = await page.$eval(cell(0, 0), (e) => e.getBoundingClientRect().left);
  const second = await page.$eval(cell(0, 1), (e) => e.getBoundingClientRect().left);
  assert.ok(first > second, `first column at ${first}, second at ${second}`);
  await editLastRows(page, ROWS - 2, 'آخر سطر');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a click on a toggle cell flips the flag on the server', async () => {
  const page = await openPage(false);
  const box = `${cell(4, 3)} input[type=checkbox]`;
  const before = await page.$eval(box, (b) => b.checked);  // row 5: odd, posted
  await page.click(box);
  await page.waitForFunction(([sel, was]) => document.querySelector(sel).checked !== was, [box, before]);
  assert.ok(!(await page.$eval(`${row(4)}`, (r) => r.classList.contains('w-editing'))), 'the flip was posted');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('arrow keys move the current row and the dataset follows', async () => {
  const page = await openPage(false);
  await page.click(cell(0, 2));
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.waitForSelector(`${row(2)}.w-current`);
  await page.click('[data-name="btnCheck"]');
  await page.waitForFunction(() => document.querySelector('[data-name="lblStored"]').textContent === '3:Line 3');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a character typed in a read-only column reaches the server; one typed in an editable cell opens its editor', async () => {
  const page = await openPage(false);
  await page.click(cell(1, 0));
  await page.waitForSelector(`${row(1)}.w-current`);
  await page.keyboard.press('x');
  await page.waitForFunction(() => document.querySelector('[data-name="lblKey"]').textContent === '0:x');
  await page.click(cell(1, 1));
  await page.keyboard.press('y');
  await page.waitForSelector(`${GRID} .w-grid-editor`);
  assert.equal(await page.textContent('[data-name="lblKey"]'), '0:x', 'the typed character went to the editor');
  await page.keyboard.press('Escape');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a double click on a row that is not current reaches the server after the row change', async () => {
  const page = await openPage(false);
  await page.click(cell(0, 0));
  await page.waitForSelector(`${row(0)}.w-current`);
  // Playwright's two clicks come faster than the row change's answer, as a
  // user's do over a slow line.
  await page.dblclick(cell(4, 0));
  await page.waitForFunction(() => document.querySelector('[data-name="lblKey"]').textContent === 'dbl:5');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The two clicks of a double click straddle the row change's request: the
// request is held until the second press is on the mask, then answered
// before the release (the click and double click then go to the page, which
// the mask and the row share) or after it (both land on the mask).
const straddles = [
  { label: 'released after the reply lowered the mask', releaseAfterReply: true },
  { label: 'released on the mask', releaseAfterReply: false },
];
for (const s of straddles) {
  test(`a double click whose second click straddles the row change reaches the server: ${s.label}`, async () => {
    const page = await openPage(false);
    await page.click(cell(0, 0));
    await page.waitForSelector(`${row(0)}.w-current`);
    let release = null;
    const held = new Promise((resolve) => {
      page.route('**/_e', (route) => {
        if (release === null && JSON.parse(route.request().postData()).type === 'row') {
          release = () => route.continue();
          resolve();
        } else {
          route.continue();
        }
      });
    });
    const box = await page.locator(cell(4, 0)).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.click(x, y);
    await held;
    await page.waitForSelector('#w-mask.w-on');
    await page.mouse.down({ clickCount: 2 });
    if (s.releaseAfterReply) {
      release();
      await page.waitForSelector(`${row(4)}.w-current`);
      await settle(page);
      await page.mouse.up({ clickCount: 2 });
    } else {
      await page.mouse.up({ clickCount: 2 });
      release();
    }
    await page.waitForFunction(() => document.querySelector('[data-name="lblKey"]').textContent === 'dbl:5');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}
