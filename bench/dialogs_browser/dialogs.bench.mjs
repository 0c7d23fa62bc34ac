// The shared dialogs' browser benchmark: Debian's Chromium, driven by
// playwright-core, against tallorix_e2e_dialogs (the real dialogs over an
// SQLite accounting database). It times, in the page:
//   - the account picker's first paint: from the click event that opens it
//     to the first frame painted with tree rows (the server loads the chart,
//     builds the tree and sends a window of it in between);
//   - the calendar's day click: from the click on a day to the first frame
//     painted with the new date in the tool bar (one request and its reply).
//
//   node dialogs.bench.mjs --server <tallorix_e2e_dialogs> [--quick] [--accounts N] [--runs K] [--build-type T]
//
// Every run also checks what it timed (the tree holds every account's height
// but only a window of rows; the day clicked is the date shown), so the tiny
// run in the test suite catches a broken picker.
import { cpus, loadavg } from 'node:os';
import { CHROMIUM, FLAGS, check, chromium, line, startServer as startProgram } from '../BrowserBench.mjs';

const VIEWPORT = { width: 1280, height: 900 };
const TARGETS = { accountOpen: 500, dayClick: 50 };
const ROW_H = 22;

const MAIN = '[data-form="TDialogsDemo"]';
const ACC = '[data-form="TAccSelect"]';
const CAL = '[data-form="TTUniFormCalendar"]';

function parseArgs(argv) {
  const o = { quick: false, server: process.env.TALLORIX_E2E_DIALOGS_SERVER || '', buildType: '?' };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => { if (i + 1 >= argv.length) throw new Error(a + ' needs a value'); return argv[++i]; };
    if (a === '--quick') o.quick = true;
    else if (a === '--server') o.server = next();
    else if (a === '--accounts') o.accounts = Number(next());
    else if (a === '--runs') o.runs = Number(next());
    else if (a === '--build-type') o.buildType = next();
    else throw new Error('unknown argument ' + a);
  }
  if (!o.server) throw new Error('--server must name tallorix_e2e_dialogs');
  o.accounts ??= o.quick ? 1000 : 10000;
  o.runs ??= o.quick ? 2 : 20;
  if (!(o.runs >= 1 && o.accounts >= 200)) throw new Error('--runs must be at least 1, --accounts at least 200');
  return o;
}

async function startServer(o) {
  const started = await startProgram(o.server, ['--port', '0', '--accounts', String(o.accounts)],
    /listening on (\S+) accounts (\d+)/);
  return { child: started.child, url: started.url, accounts: Number(started.match[2]) };
}

// Arms the page: the next click's timeStamp, then the first frame painted
// after `ready()` (a function of the document, as source text) holds.
async function arm(page, readySource) {
  await page.evaluate((src) => {
    const ready = new Function('return (' + src + ')();');
    window.benchDone = new Promise((resolve, reject) => {
      setTimeout(() => reject(new Error('not painted within 30 s')), 30000);
      let t0 = null;
      let fired = false;
      addEventListener('click', (e) => { t0 = e.timeStamp; }, { capture: true, once: true });
      const seen = () => {
        if (t0 === null || fired || !ready()) return;
        fired = true;
        mo.disconnect();
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
      };
      const mo = new MutationObserver(seen);
      mo.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    });
  }, readySource);
}

async function timeAccountOpen(page, accounts) {
  await arm(page, `() => !!document.querySelector('${ACC} .w-tree-row .w-tree-text')`);
  await page.click(`${MAIN} [data-name="btnAccount"]`);
  const ms = await page.evaluate(() => window.benchDone);
  const t = await page.$eval(`${ACC} [data-name="Tree"]`, (tree) => ({
    rows: tree.querySelectorAll('.w-tree-row').length,
    space: tree.querySelector('.w-tree-spacer').offsetHeight,
    first: tree.querySelector('.w-tree-row .w-tree-text').textContent,
  }));
  check(t.space === accounts * ROW_H, `the tree's height is ${t.space}px for ${accounts} accounts`);
  check(t.rows > 0 && t.rows < 100, `tree rows in the page: ${t.rows}`);
  check(t.first === '1:الأصول', `the first row shows "${t.first}"`);
  await page.keyboard.press('Escape');
  await page.waitForSelector(ACC, { state: 'detached' });
  return ms;
}

async function timeDayClick(page, day) {
  const caption = `${CAL} [data-name="ToolBar"] .w-panel-caption`;
  const want = String(day).padStart(2, '0') + '-';
  await arm(page, `() => document.querySelector('${caption}').textContent.startsWith('${want}')`);
  await page.click(`${CAL} .w-month-day[data-day="${day}"]`);
  const ms = await page.evaluate(() => window.benchDone);
  check(await page.$eval(`${CAL} [data-name="edtDay"]`, (e) => e.value) === String(day), `day ${day} in the day edit`);
  return ms;
}

async function main() {
  const o = parseArgs(process.argv.slice(2));
  const loadAtStart = loadavg();
  const server = await startServer(o);
  let browser = null;
  let missed = false;
  try {
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
    const page = await (await browser.newContext({ viewport: VIEWPORT })).newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(server.url);
    await page.waitForSelector(`${MAIN} [data-name="btnAccount"]`);

    // One untimed round first: the page's script compilation, the SQLite
    // file's first read.
    const opens = [];
    for (let run = -1; run < o.runs; run++) {
      const ms = await timeAccountOpen(page, server.accounts);
      if (run >= 0) opens.push(ms);
    }
    await page.click(`${MAIN} [data-name="btnCalendar"]`);
    await page.waitForSelector(`${CAL} .w-month-day[data-day="1"]`);
    const clicks = [];
    for (let run = -1; run < o.runs; run++) {
      const ms = await timeDayClick(page, 10 + ((run + 1) % 10));
      if (run >= 0) clicks.push(ms);
    }
    check(errors.length === 0, 'page errors: ' + errors.join('; '));

    console.log(`Shared dialogs in Chromium (${o.quick ? 'quick size, times not judged' : 'full size'}), server built ${o.buildType}`);
    console.log(`  ${await browser.version()} headless, viewport ${VIEWPORT.width}x${VIEWPORT.height}`);
    console.log(`  machine: ${cpus().length} CPUs, load average ${loadAtStart.map((x) => x.toFixed(1)).join(' ')} at the start,` +
      ` ${loadavg().map((x) => x.toFixed(1)).join(' ')} at the end; server and browser on the same machine`);
    console.log(`  account picker: ${server.accounts} accounts of firm 1, year 1 (5 roots, 100 main accounts), fully expanded;` +
      ' open = click event timeStamp -> first frame painted with tree rows (loading, tree, window, round trip)');
    console.log('  calendar day click = click event timeStamp -> first frame painted with the new date in the tool bar');
    const judged = (t) => (o.quick ? undefined : t);
    const results = [
      line('account picker open, first paint', opens, judged(TARGETS.accountOpen)),
      line('calendar day click round trip', clicks, judged(TARGETS.dayClick)),
    ];
    missed = results.some((r) => r.missed);
  } finally {
    if (browser) await browser.close();
    await new Promise((resolve) => { server.child.once('exit', resolve); server.child.kill('SIGTERM'); });
  }
  if (missed) process.exitCode = 1;
}

main().catch((e) => { console.error(e); process.exit(1); });
