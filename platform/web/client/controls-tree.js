// The tree view in the browser.
//
// The server sends the displayed rows as one flat list, [id, depth, text,
// flags] in depth-first order (flags: 1 has children, 2 expanded), and later
// only patches: the rows below a node that was expanded, or the removal of
// the rows below a node that was collapsed. A paged tree gets the number of
// displayed rows ("count") and only a window of them ("first", "rows"), and
// asks for the window around its view as it scrolls ("rows" event), as the
// grid does; every other change resends the count and the window.
//
// The page paints only the rows in the viewport (plus a margin) inside a
// spacer as tall as all rows, so ten thousand expanded nodes cost a few dozen
// elements. Those elements are kept and refilled as the tree scrolls or
// changes, never rebuilt, and stay in display order (T.placeRows), so
// scrolling leaves few discarded elements, styles or layout behind for the
// renderer to hold until its next garbage collection. Expanding always asks
// the server; selecting is local and reaches the server as the tree's value.
'use strict';
(function () {
  const T = window.Tallorix;
  // Keys the tree sends to a server that listens to them; the arrows stay here.
  const SENT_KEYS = new Set([' ', 'Insert', 'Delete']);
  const el = T.el;
  const ROW_H = 22;
  const OVERSCAN = 12;
  const WINDOW_MARGIN = 60;   // rows asked for past each edge of the view
  const MAX_WINDOW = 160;     // the server sends at most 200 rows a request
  const STALE_MS = 3000;

  // The display row of node `id` (-1 when the page does not hold it).
  function indexOf(ctl, id) {
    const rows = ctl.rows;
    for (let i = 0; i < rows.length; i++) if (rows[i][0] === id) return ctl.first + i;
    return -1;
  }

  // Display row i as the page holds it (undefined outside the window).
  function rowAt(ctl, i) { return ctl.rows[i - ctl.first]; }

  function makeRow(ctl) {
    const row = el('div', 'w-tree-row', null);
    row.treeIndex = -1;
    row.twisty = el('span', 'w-tree-twisty', row);
    row.textNode = document.createTextNode('');
    el('span', 'w-tree-text', row).appendChild(row.textNode);
    return row;
  }

  // Shows displayed row i in `row`, touching only what differs.
  function fillRow(ctl, row, i) {
    const r = rowAt(ctl, i);
    if (row.treeIndex !== i) {
      row.treeIndex = i;
      row.style.top = (i * ROW_H) + 'px';
    }
    if (row.depth !== r[1]) {
      row.depth = r[1];
      row.style.paddingInlineStart = (4 + r[1] * 16) + 'px';
      row.dataset.depth = r[1];
    }
    if (row.node !== r[0]) {
      row.node = r[0];
      row.dataset.node = r[0];
    }
    row.classList.toggle('w-selected', r[0] === ctl.selected);
    row.twisty.classList.toggle('w-open', (r[3] & 3) === 3);
    row.twisty.classList.toggle('w-closed', (r[3] & 3) === 1);
    if (row.textNode.data !== r[2]) row.textNode.data = r[2];
  }

  function view(ctl) {
    const box = ctl.el;
    const h = box.clientHeight || 300;
    return { first: Math.floor(box.scrollTop / ROW_H), count: Math.max(1, Math.ceil(h / ROW_H) + 1) };
  }

  function paint(ctl) {
    const box = ctl.el;
    const h = box.clientHeight || 300;
    const height = (ctl.count * ROW_H) + 'px';
    if (ctl.spacer.style.height !== height) ctl.spacer.style.height = height;
    const first = Math.max(ctl.first, Math.floor(box.scrollTop / ROW_H) - OVERSCAN);
    const last = Math.min(ctl.first + ctl.rows.length, ctl.count, Math.ceil((box.scrollTop + h) / ROW_H) + OVERSCAN);
    T.placeRows(ctl.spacer, ctl.painted, first, Math.max(0, last - first), function (row) { return row.treeIndex; },
      function () { return makeRow(ctl); }, function (row, i) { fillRow(ctl, row, i); }, false);
  }

  // A paged tree asks for the window around its view when the view, or the
  // page beyond it either way, is not in the rows it holds.
  function ensureRows(ctl) {
    if (!ctl.paged || !ctl.count || !ctl.el.isConnected) return;
    if (ctl.loading && Date.now() - ctl.loading < STALE_MS) return;
    const v = view(ctl);
    const margin = Math.max(0, Math.min(WINDOW_MARGIN, Math.floor((MAX_WINDOW - v.count) / 2)));
    const ahead = Math.min(v.count, margin);
    const from = Math.max(0, v.first - ahead);
    const to = Math.min(ctl.count, v.first + v.count + ahead);
    if (from >= ctl.first && to <= ctl.first + ctl.rows.length) return;
    ctl.loading = Date.now();
    T.liveSend(ctl.form, ctl, 'rows', { index: Math.max(0, v.first - margin), arg: String(Math.min(MAX_WINDOW, v.count + 2 * margin)) },
      function () { ctl.loading = 0; });
  }

  function reveal(ctl) {
    let i = indexOf(ctl, ctl.selected);
    if (i < 0) i = ctl.selectedRow;
    if (i < 0) return;
    const box = ctl.el;
    const h = box.clientHeight || 300;
    const top = i * ROW_H;
    if (top < box.scrollTop || top + ROW_H > box.scrollTop + h) box.scrollTop = Math.max(0, top - Math.floor(h / 2));
  }

  function applyPatch(ctl, patch) {
    const rows = ctl.rows;
    const i = indexOf(ctl, patch.node);
    if (i < 0) return;
    const depth = rows[i][1];
    let j = i + 1;
    while (j < rows.length && rows[j][1] > depth) j++;
    const below = patch.expanded ? (patch.rows || []) : [];
    const r = rows[i];
    const head = rows.slice(0, i);
    head.push([r[0], r[1], r[2], (r[3] & 1) | (patch.expanded ? 2 : 0)]);
    ctl.rows = head.concat(below, rows.slice(j));
    ctl.count = ctl.rows.length;
  }

  function toggle(ctl, form, id) {
    const i = indexOf(ctl, id);
    if (i < 0 || !(rowAt(ctl, i)[3] & 1)) return;
    T.liveSend(form, ctl, (rowAt(ctl, i)[3] & 2) ? 'collapse' : 'expand', { index: id });
  }

  function select(ctl, form, id) {
    if (id === ctl.selected) return;
    ctl.selected = id;
    ctl.selectedRow = indexOf(ctl, id);
    paint(ctl);
    reveal(ctl);
    ctl.onChange();
  }

  function rowOf(target) {
    const row = target && target.closest ? target.closest('.w-tree-row') : null;
    return row ? Number(row.dataset.node) : null;
  }

  T.kinds.tree = {
    create: function (ctl, form) {
      ctl.el = el('div', 'w-tree');
      ctl.el.tabIndex = 0;
      ctl.el.setAttribute('role', 'tree');
      ctl.spacer = el('div', 'w-tree-spacer', ctl.el);
      ctl.painted = [];
      ctl.rows = [];
      ctl.first = 0;
      ctl.count = 0;
      ctl.paged = false;
      ctl.loading = 0;
      ctl.selected = -1;
      ctl.selectedRow = -1;
      ctl.synced = '-1';
      ctl.read = function () { return String(ctl.selected); };
      ctl.onChange = T.changeSender(ctl, form);
      ctl.el.addEventListener('scroll', function () { paint(ctl); ensureRows(ctl); });
      ctl.el.addEventListener('click', function (e) {
        const id = rowOf(e.target);
        if (id === null || ctl.enabled === false) return;
        if (e.target.classList.contains('w-tree-twisty')) toggle(ctl, form, id);
        else select(ctl, form, id);
      });
      ctl.el.addEventListener('dblclick', function (e) {
        const id = rowOf(e.target);
        if (id === null || ctl.enabled === false || e.target.classList.contains('w-tree-twisty')) return;
        select(ctl, form, id);
        if (ctl.live.has('dblclick')) T.liveSend(form, ctl, 'dblclick', { index: id });
        else toggle(ctl, form, id);
      });
      ctl.el.addEventListener('keydown', function (e) {
        if (ctl.enabled === false) return;
        if (SENT_KEYS.has(e.key) && ctl.live.has('key')) {
          e.preventDefault();
          T.liveSend(form, ctl, 'key', { index: ctl.selected, key: { key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey } });
          return;
        }
        const i = indexOf(ctl, ctl.selected);
        const rtl = getComputedStyle(ctl.el).direction === 'rtl';
        let key = e.key;
        if (rtl && key === 'ArrowLeft') key = 'ArrowRight';
        else if (rtl && key === 'ArrowRight') key = 'ArrowLeft';
        const next = i >= 0 ? rowAt(ctl, i + 1) : rowAt(ctl, ctl.first);
        const prev = i > 0 ? rowAt(ctl, i - 1) : undefined;
        if (key === 'ArrowDown' && next) select(ctl, form, next[0]);
        else if (key === 'ArrowUp' && prev) select(ctl, form, prev[0]);
        else if (key === 'ArrowRight' && i >= 0 && (rowAt(ctl, i)[3] & 3) === 1) toggle(ctl, form, ctl.selected);
        else if (key === 'ArrowLeft' && i >= 0 && (rowAt(ctl, i)[3] & 3) === 3) toggle(ctl, form, ctl.selected);
        else return;
        e.preventDefault();
      });
      if (window.ResizeObserver) new ResizeObserver(function () { paint(ctl); ensureRows(ctl); }).observe(ctl.el);
    },
    update: function (ctl, p) {
      if ('paged' in p) ctl.paged = p.paged;
      if ('rows' in p) {
        ctl.rows = p.rows;
        ctl.first = ctl.paged ? (p.first || 0) : 0;
        ctl.count = ctl.paged ? (p.count || 0) : p.rows.length;
        ctl.loading = 0;
      }
      if ('patch' in p) p.patch.forEach(function (x) { applyPatch(ctl, x); });
      if ('selected' in p) { ctl.selected = p.selected; ctl.synced = String(p.selected); }
      if ('selectedRow' in p) ctl.selectedRow = p.selectedRow;
      else if ('selected' in p || 'rows' in p) ctl.selectedRow = indexOf(ctl, ctl.selected);
      paint(ctl);
      if ('selected' in p) requestAnimationFrame(function () { reveal(ctl); paint(ctl); ensureRows(ctl); });
      else ensureRows(ctl);
    }
  };
})();
