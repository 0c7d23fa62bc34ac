// Keys typed ahead of a window: a key typed while the request that opens a
// modal window runs never reaches that window (a queued Enter must not press
// its default button); it is dropped, and the window shows it (it flashes and
// counts the dropped keys in data-dropped-keys). Keys typed once it is open
// reach it. In English and in Arabic, against the demo application
// (DemoServer.cpp).
//
//   TALLORIX_E2E_SERVER=<path to tallorix_e2e_demo> node --test tests/e2e/type-ahead.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, startDemo, stopDemo } from './harness.mjs';

const SERVER = process.env.TALLORIX_E2E_SERVER;
const DIALOG = '[data-form="TDemoDialog"]';

let demo = null;
let browser = null;

before(async () => {
  assert.ok(SERVER, 'TALLORIX_E2E_SERVER must name the demo server program');
  demo = await startDemo(SERVER, 'the demo server');
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
});

after(async () => {
  if (browser) await browser.close();
  if (demo) await stopDemo(demo.child);
});

for (const arabic of [false, true]) {
  test(`${arabic ? 'ar' : 'en'}: keys typed before a modal window opened are dropped with a visible sign`, async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(demo.url);
    await page.waitForSelector('[data-form="TDemoForm"]');
    if (arabic) {
      await page.click('[data-name="btnArabic"]');
      await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    }
    await page.focus('[data-name="btnDialog"]');

    // The request that opens the dialog is held until the keys are typed, so
    // that they are typed while it runs, whatever the machine's speed.
    let arrived;
    let release;
    const requested = new Promise((resolve) => { arrived = resolve; });
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/_e', async (route) => {
      arrived();
      await held;
      await route.continue();
    }, { times: 1 });
    await page.keyboard.press('Enter');
    // Bounded like every other wait here, so that a lost Enter fails with a
    // message instead of holding the run until its time limit.
    let bound;
    await Promise.race([requested, new Promise((_, reject) => {
      bound = setTimeout(() => reject(new Error('the Enter on the dialog button sent no request')), 30000);
    })]).finally(() => clearTimeout(bound));
    await page.keyboard.type('42');
    await page.keyboard.press('Enter');
    release();

    // The keys are played back as the reply that opens the window is taken:
    // once they are, the window has counted them, or (had they reached it)
    // it took the text or closed on the Enter.
    await page.waitForSelector(DIALOG);
    await page.waitForFunction((sel) => {
      const d = document.querySelector(sel);
      return !d || d.dataset.droppedKeys || d.querySelector('[data-name="edtValue"]').value;
    }, DIALOG);
    const seen = await page.evaluate((sel) => {
      const d = document.querySelector(sel);
      return d ? { open: true, dropped: d.dataset.droppedKeys, flashes: d.classList.contains('w-keys-dropped'),
        value: d.querySelector('[data-name="edtValue"]').value } : { open: false };
    }, DIALOG);
    assert.deepEqual(seen, { open: true, dropped: '3', flashes: true, value: '' },
      'the three keys typed ahead were dropped with a sign; none reached the window');
    assert.equal(await page.textContent('[data-name="lblDialog"]'), '', 'the queued Enter did not press OK');

    // What is typed once the window is open reaches it.
    await page.keyboard.type('7');
    await page.keyboard.press('Enter');
    await page.waitForSelector(DIALOG, { state: 'detached' });
    assert.equal(await page.textContent('[data-name="lblDialog"]'), 'ok:7');
    assert.deepEqual(errors, []);
    await page.close();
  });
}
