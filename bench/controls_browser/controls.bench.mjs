// The controls' browser benchmark: Debian's Chromium, driven by playwright-core,
// against tallorix_bench_controls_server. It times, in the page, from the
// click event that opens a window to the first rows painted (the server builds
// the window and the grid fetches its visible rows in between), the grid's
// scroll steps, and reads the renderer's memory with the grid and the tree open.
//
//   node controls.bench.mjs --server <tallorix_bench_controls_server>
//        [--quick] [--rows R] [--nodes N] [--runs K] [--build-type T]
//
// "Painted" is the first animation frame after the rows are in the document:
// a requestAnimationFrame callback queues a task, which runs once that frame
// has been drawn. Every run also checks what it timed (the rows shown are the
// right ones and only a window of them is in the page), and fails if not, so
// the tiny run in the test suite catches a broken grid or tree.
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { CHROMIUM, FLAGS, check, chromium, line, startServer as startProgram } from '../BrowserBench.mjs';

const VIEWPORT = { width: 1280, height: 800 };
const TARGETS = { gridOpen: 300, scrollStep: 50, treeOpen: 500, rendererMB: 150 };

function parseArgs(argv) {
  const o = { quick: false, server: process.env.TALLORIX_BENCH_CONTROLS_SERVER || '', buildType: '?' };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => { if (i + 1 >= argv.length) throw new Error(a + ' needs a value'); return argv[++i]; };
    if (a === '--quick') o.quick = true;
    else if (a === '--server') o.server = next();
    else if (a === '--rows') o.rows = Number(next());
    else if (a === '--nodes') o.nodes = Number(next());
    else if (a === '--runs') o.runs = Number(next());
    else if (a === '--build-type') o.buildType = next();
    else throw new Error('unknown argument ' + a);
  }
  if (!o.server) throw new Error('--server (or TALLORIX_BENCH_CONTROLS_SERVER) must name tallorix_bench_controls_server');
  o.rows ??= o.quick ? 2000 : 100000;
  o.nodes ??= o.quick ? 1100 : 10000;
  o.runs ??= o.quick ? 2 : 10;
  if (!(o.runs >= 1 && o.rows >= 100 && o.nodes >= 100)) throw new Error('--runs must be at least 1, --rows and --nodes at least 100');
  o.pageSteps = o.quick ? 6 : 40;
  o.jumps = o.quick ? 3 : 20;
  return o;
}

async function startServer(o) {
  const started = await startProgram(o.server, ['--port', '0', '--rows', String(o.rows), '--nodes', String(o.nodes)],
    /listening on (\S+) rows (\d+) nodes (\d+)/);
  return { child: started.child, url: started.url, rows: Number(started.match[2]), nodes: Number(started.match[3]) };
}

const WIN = '[data-form="TBenchWindow"]';
const GRID = `${WIN} [data-name="grdLines"]`;
const TREE = `${WIN} [data-name="Tree"]`;
const FIRST_GRID_ROW = `${GRID} .w-grid-row[data-row="0"]`;
const TREE_ROW = `${TREE} .w-tree-row`;

// Clicks `button` and resolves with, for each [key, selector], the ms from the
// click event to the frame that painted the first match.
async function timeOpen(page, button, watch) {
  await page.evaluate((watch) => {
    window.benchOpen = new Promise((resolve, reject) => {
      setTimeout(() => reject(new Error('rows not painted within 30 s: ' + JSON.stringify(watch))), 30000);
      let t0 = null;
      const times = {};
      let left = watch.length;
      addEventListener('click', (e) => { t0 = e.timeStamp; }, { capture: true, once: true });
      const seen = () => {
        if (t0 === null) return;
        for (const [key, sel] of watch) {
          if (key in times || !document.querySelector(sel)) continue;
          times[key] = null;
          requestAnimationFrame(() => setTimeout(() => {
            times[key] = performance.now() - t0;
            if (--left === 0) { mo.disconnect(); resolve(times); }
          }, 0));
        }
      };
      const mo = new MutationObserver(seen);
      mo.observe(document.body, { childList: true, subtree: true });
    });
  }, watch);
  await page.click(`[data-form="TBenchMain"] [data-name="${button}"]`);
  return page.evaluate(() => window.benchOpen);
}

async function closeWindow(page) {
  await page.click(`${WIN} [data-name="btnClose"]`);
  await page.waitForSelector(WIN, { state: 'detached' });
}

// What an opened window must show: the grid's first rows with the whole
// table's scroll height but only a window of rows; the tree's roots, or every
// node's height when expanded, with only the rows in view painted.
async function checkWindow(page, server, content) {
  if (content.grid) {
    const g = await page.$eval(GRID, (grid) => {
      const rows = grid.querySelectorAll('.w-grid-row');
      const first = grid.querySelector('.w-grid-row[data-row="0"]');
      return {
        rows: rows.length,
        rh: first.offsetHeight,
        space: grid.querySelector('.w-grid-row').parentElement.offsetHeight,
        firstCell: first.querySelector('.w-grid-cell[data-col="0"]').textContent,
        memo: first.querySelector('.w-grid-cell[data-col="1"]').textContent,
      };
    });
    check(g.firstCell === '1' && g.memo === 'Line 1', `grid's first row shows "${g.firstCell}" "${g.memo}"`);
    check(g.rows > 0 && g.rows <= 200, `grid rows in the page: ${g.rows}`);
    check(g.space === server.rows * g.rh, `grid spacer ${g.space}px for ${server.rows} rows of ${g.rh}px`);
  }
  if (content.tree) {
    const t = await page.$eval(TREE, (tree) => ({
      rows: tree.querySelectorAll('.w-tree-row').length,
      space: tree.querySelector('.w-tree-spacer').offsetHeight,
      first: tree.querySelector('.w-tree-row .w-tree-text').textContent,
    }));
    const shown = content.expanded ? server.nodes : server.nodes / 100;
    check(t.first === 'Root 1', `tree's first row shows "${t.first}"`);
    check(t.space === shown * 22, `tree spacer ${t.space}px for ${shown} rows`);
    check(t.rows > 0 && t.rows <= 100, `tree rows in the page: ${t.rows}`);
  }
}

// Scrolls the grid so that row `target` is the top row; resolves with the ms
// from setting scrollTop to the frame that painted that row, and whether the
// row had to be fetched.
async function timeScroll(page, target) {
  const r = await page.$eval(GRID, (grid, target) => new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error(`row ${target} not painted within 30 s of scrolling to it`)), 30000);
    const body = grid.querySelector('.w-grid-body');
    const rh = grid.querySelector('.w-grid-row').offsetHeight;
    const sel = `.w-grid-row[data-row="${target}"]`;
    const fetched = !grid.querySelector(sel);
    let mo = null;
    performance.clearResourceTimings();
    const t0 = performance.now();
    const painted = () => requestAnimationFrame(() => setTimeout(() => {
      const row = grid.querySelector(sel);
      const box = body.getBoundingClientRect();
      const at = row ? row.getBoundingClientRect() : null;
      const requests = performance.getEntriesByType('resource').filter((e) => e.initiatorType === 'fetch' && e.startTime >= t0);
      resolve({
        ms: performance.now() - t0, fetched,
        requestMs: requests.reduce((sum, e) => sum + (e.responseEnd - e.startTime), 0),
        inView: !!at && at.top >= box.top - 1 && at.bottom <= box.bottom + 1,
        text: row ? row.querySelector('.w-grid-cell[data-col="0"]').textContent : '',
      });
    }, 0));
    body.scrollTop = target * rh;
    if (grid.querySelector(sel)) { painted(); return; }
    mo = new MutationObserver(() => { if (grid.querySelector(sel)) { mo.disconnect(); painted(); } });
    mo.observe(grid, { childList: true, subtree: true });
  }), target);
  check(r.inView && r.text === String(target + 1), `after scrolling to row ${target} it shows "${r.text}" (in view: ${r.inView})`);
  return r;
}

function readKB(file, key) {
  const m = new RegExp('^' + key + ':\\s+(\\d+) kB', 'm').exec(readFileSync(file, 'utf8'));
  return m ? Number(m[1]) / 1024 : NaN;
}

function processMemory(pid) {
  return {
    pid,
    rssMB: readKB(`/proc/${pid}/status`, 'VmRSS'),
    peakMB: readKB(`/proc/${pid}/status`, 'VmHWM'),
    anonMB: readKB(`/proc/${pid}/status`, 'RssAnon'),
    // Chromium's own "memory footprint" of a process (its task manager's
    // column): private anonymous memory, resident or swapped out.
    footprintMB: readKB(`/proc/${pid}/status`, 'RssAnon') + (readKB(`/proc/${pid}/status`, 'VmSwap') || 0),
    pssMB: readKB(`/proc/${pid}/smaps_rollup`, 'Pss'),
  };
}

async function rendererPids(browserCdp) {
  const info = await browserCdp.send('SystemInfo.getProcessInfo');
  return info.processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
}

// Chromium keeps more than one renderer (a spare one among them) and CDP
// does not say which one draws a page, so the page fills 64 MB and the
// renderer whose private memory grows by about that much is the page's.
async function pageRenderer(page, pids) {
  const before = pids.map((pid) => processMemory(pid).anonMB);
  await page.evaluate(() => { window.benchProbe = new Uint8Array(64 << 20).fill(1); });
  const grown = pids.map((pid, i) => processMemory(pid).anonMB - before[i]);
  await page.evaluate(() => { delete window.benchProbe; });
  const best = grown.indexOf(Math.max(...grown));
  check(grown[best] > 48, `no renderer grew by the 64 MB the page filled (${grown.map((g) => g.toFixed(1)).join(', ')})`);
  return pids[best];
}

async function pageMetrics(pageCdp) {
  const metrics = await pageCdp.send('Performance.getMetrics');
  const metric = (name) => (metrics.metrics.find((m) => m.name === name) || { value: NaN }).value;
  return { jsHeapUsedMB: metric('JSHeapUsedSize') / 1048576, jsHeapTotalMB: metric('JSHeapTotalSize') / 1048576,
    nodes: metric('Nodes') };
}

async function main() {
  const o = parseArgs(process.argv.slice(2));
  const loadAtStart = loadavg();
  const server = await startServer(o);
  let browser = null;
  let missed = false;
  try {
    // A fresh browser with an empty profile of its own (playwright makes one).
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
    const context = await browser.newContext({ viewport: VIEWPORT });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(server.url);
    await page.waitForSelector('[data-form="TBenchMain"] [data-name="btnBoth"]');

    const browserCdp = await browser.newBrowserCDPSession();
    // Every renderer's memory at a few points; which one is the page's is
    // found at the end.
    const snapshot = async () => new Map((await rendererPids(browserCdp)).map((pid) => [pid, processMemory(pid)]));
    const snapshots = [['only the buttons', await snapshot()]];

    const grid = [];
    const tree = [];
    const treeExpanded = [];
    const both = { grid: [], tree: [] };
    const rounds = [
      ['btnGrid', 'grid', { grid: true }, [['grid', FIRST_GRID_ROW]], (t) => grid.push(t.grid)],
      ['btnTree', 'collapsed tree', { tree: true }, [['tree', TREE_ROW]], (t) => tree.push(t.tree)],
      ['btnTreeExpanded', 'expanded tree', { tree: true, expanded: true }, [['tree', TREE_ROW]], (t) => treeExpanded.push(t.tree)],
      ['btnBoth', 'grid + expanded tree', { grid: true, tree: true, expanded: true }, [['grid', FIRST_GRID_ROW], ['tree', TREE_ROW]],
        (t) => { both.grid.push(t.grid); both.tree.push(t.tree); }],
    ];
    // One untimed round first, so the figures are not the first page's
    // script compilation and the SQLite file's first read.
    for (let run = -1; run < o.runs; run++) {
      for (const [button, label, content, watch, keep] of rounds) {
        const t = await timeOpen(page, button, watch);
        await checkWindow(page, server, content);
        if (run >= 0) keep(t);
        else snapshots.push([`${label} open (the first time)`, await snapshot()]);
        await closeWindow(page);
      }
    }

    // Scroll steps with the grid and the expanded tree open together.
    await timeOpen(page, 'btnBoth', [['grid', FIRST_GRID_ROW], ['tree', TREE_ROW]]);
    await checkWindow(page, server, { grid: true, tree: true, expanded: true });
    const visible = await page.$eval(GRID, (g) =>
      Math.floor(g.querySelector('.w-grid-body').clientHeight / g.querySelector('.w-grid-row').offsetHeight));
    check(visible > 1, `grid shows ${visible} rows`);
    const stepNear = [];
    const stepFetch = [];
    let top = 0;
    for (let i = 0; i < o.pageSteps && top + 2 * visible < server.rows; i++) {
      top += visible - 1;
      const r = await timeScroll(page, top);
      (r.fetched ? stepFetch : stepNear).push(r.ms);
    }
    snapshots.push([`grid + tree, after ${stepNear.length + stepFetch.length} page steps`, await snapshot()]);
    const jumps = [];
    const jumpRequests = [];
    let seed = 12345;
    for (let i = 0; i < o.jumps; i++) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      const target = Math.floor((seed / 2147483648) * (server.rows - 2 * visible));
      const r = await timeScroll(page, target);
      jumps.push(r.ms);
      jumpRequests.push(r.requestMs);
    }
    const endRow = server.rows - visible;
    const toEnd = await timeScroll(page, endRow);
    snapshots.push([`grid + tree, after ${jumps.length} jumps and the end`, await snapshot()]);

    const pageCdp = await context.newCDPSession(page);
    await pageCdp.send('Performance.enable');
    const pids = await rendererPids(browserCdp);
    check(pids.length > 0, 'no renderer process reported');
    const mem = pids.map(processMemory);
    const js = await pageMetrics(pageCdp);
    await pageCdp.send('HeapProfiler.collectGarbage');
    snapshots.push(['grid + tree, after a forced garbage collection', await snapshot()]);
    const ours = await pageRenderer(page, pids);
    check(errors.length === 0, 'page errors: ' + errors.join('; '));

    console.log(`Controls in Chromium (${o.quick ? 'quick size, times not judged' : 'full size'}), server built ${o.buildType}`);
    console.log(`  ${(await browser.version())} headless, ${FLAGS.join(' ')}, viewport ${VIEWPORT.width}x${VIEWPORT.height}`);
    console.log(`  machine: ${cpus().length} CPUs, load average ${loadAtStart.map((x) => x.toFixed(1)).join(' ')} at the start,` +
      ` ${loadavg().map((x) => x.toFixed(1)).join(' ')} at the end (1/5/15 min); server and browser on the same machine`);
    console.log(`  grid: ${server.rows} rows of a SQLite table (4 columns), dataset opened in the click's server event;` +
      ` tree: ${server.nodes} nodes (roots of 9 branches of 10 leaves)`);
    console.log('  open = click event timeStamp -> first frame painted after the first rows are in the page (in-page' +
      ' performance.now(), MutationObserver + requestAnimationFrame + task); includes the server building the window,');
    console.log(`  the round trip and the fetch of the visible rows. ${o.runs} timed opens each, after one untimed round;` +
      ' the window is closed between opens.');
    const judged = (t) => (o.quick ? undefined : t);
    const results = [
      line('grid open (grid alone)', grid, judged(TARGETS.gridOpen)),
      line('tree open, collapsed', tree, judged(TARGETS.treeOpen)),
      line('tree open, every node expanded', treeExpanded, judged(TARGETS.treeOpen)),
      line('grid + expanded tree window: grid rows', both.grid, judged(TARGETS.gridOpen)),
      line('grid + expanded tree window: tree rows', both.tree, judged(TARGETS.treeOpen)),
    ];
    console.log(`  scroll step = set the grid body's scrollTop -> first frame painted with the target row in view` +
      ` (${visible} rows visible); page steps move ${visible - 1} rows down from the top; jumps go to pseudo-random rows.`);
    if (stepNear.length) results.push(line('scroll page step, rows already in the page', stepNear, judged(TARGETS.scrollStep)));
    if (stepFetch.length) results.push(line('scroll page step that fetched rows', stepFetch, judged(TARGETS.scrollStep)));
    results.push(line('scroll jump to a far row (fetches)', jumps, judged(TARGETS.scrollStep)));
    line('  of which the rows request (resource timing)', jumpRequests);
    results.push(line(`scroll to the last page (row ${endRow + 1})`, [toEnd.ms], judged(TARGETS.scrollStep)));
    console.log('  memory with the grid (scrolled as above) and the expanded tree open, read before the probe that finds the page\'s' +
      ' renderer: VmRSS, VmHWM (peak RSS over the whole run), RssAnon and VmSwap from /proc/<pid>/status, Pss from /proc/<pid>/smaps_rollup,');
    console.log('  renderer pids from CDP SystemInfo.getProcessInfo; JS heap and DOM nodes from CDP Performance.getMetrics.');
    console.log('  judged: the renderer\'s memory footprint as Chromium counts it (private: RssAnon + VmSwap), the highest of every reading' +
      ' below with both windows open. RSS also counts the pages of the Chromium binary, its libraries and fonts, shared');
    console.log('  with every other Chromium process (the page\'s renderer holds about 100 MB of them before any window opens:' +
      ' compare its RSS and private figures with only the buttons shown); PSS charges each process its share of those.');
    const bothOpen = snapshots.filter(([state]) => state.startsWith('grid + ')).map(([, snap]) => snap.get(ours)).filter(Boolean);
    const footprint = Math.max(...[...bothOpen, ...mem.filter((r) => r.pid === ours)].map((m) => m.footprintMB));
    for (const r of mem) {
      const mine = r.pid === ours;
      console.log(`renderer pid ${r.pid}${mine ? ' (the page\'s)' : ' (another)'}`.padEnd(44) +
        ` RSS ${r.rssMB.toFixed(1)} MB, peak RSS ${r.peakMB.toFixed(1)} MB, private ${r.footprintMB.toFixed(1)} MB,` +
        ` PSS ${r.pssMB.toFixed(1)} MB`);
    }
    const verdict = o.quick ? '' : `   target < ${TARGETS.rendererMB} MB: ${footprint < TARGETS.rendererMB ? 'met' : 'MISSED'}`;
    if (!o.quick && !(footprint < TARGETS.rendererMB)) missed = true;
    console.log(`${'page\'s renderer, highest private footprint'.padEnd(44)} ${footprint.toFixed(1)} MB${verdict}`);
    for (const [state, snap] of snapshots) {
      const m = snap.get(ours);
      if (!m) continue;
      console.log(`${('  page\'s renderer: ' + state).padEnd(58)} RSS ${m.rssMB.toFixed(1)} MB,` +
        ` private ${m.footprintMB.toFixed(1)} MB, PSS ${m.pssMB.toFixed(1)} MB`);
    }
    console.log(`${'page'.padEnd(44)} JS heap used ${js.jsHeapUsedMB.toFixed(1)} MB of ${js.jsHeapTotalMB.toFixed(1)} MB,` +
      ` DOM nodes ${js.nodes}`);
    if (results.some((s) => s.missed)) missed = true;
  } finally {
    if (browser) await browser.close();
    if (server.child.exitCode === null) {
      await new Promise((resolve) => { server.child.once('exit', resolve); server.child.kill('SIGTERM'); });
    }
  }
  if (missed) {
    console.log('a target was missed');
    process.exitCode = 3;
  }
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exitCode = 1;
});
