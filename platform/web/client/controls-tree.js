// The tree view in the browser.
//
// The server sends the displayed rows as one flat list, [id, depth, text,
// flags] in depth-first order (flags: 1 has children, 2 expanded), and later
// only patches: the rows below a node that was expanded, or the removal of
// the rows below a node that was collapsed. The page paints only the rows in
// the viewport (plus a margin) inside a spacer as tall as all rows, so ten
// thousand expanded nodes cost a few dozen elements. Those elements are kept
// and refilled as the tree scrolls or changes, never rebuilt, and stay in
// display order (T.placeRows), so scrolling leaves few discarded elements,
// styles or layout behind for the renderer to hold until its next garbage
// collection. Expanding always asks the server; selecting is local and
// reaches the server as the tree's value.
'use strict';
(function () {
  const T = window.Tallorix;
  const el = T.el;
  const ROW_H = 22;
  const OVERSCAN = 12;

  function indexOf(ctl, id) {
    const rows = ctl.rows;
    for (let i = 0; i < rows.length; i++) if (rows[i][0] === id) return i;
    return -1;
  }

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
    const r = ctl.rows[i];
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

  function paint(ctl) {
    const rows = ctl.rows;
    const box = ctl.el;
    const h = box.clientHeight || 300;
    const height = (rows.length * ROW_H) + 'px';
    if (ctl.spacer.style.height !== height) ctl.spacer.style.height = height;
    const first = Math.max(0, Math.floor(box.scrollTop / ROW_H) - OVERSCAN);
    const last = Math.min(rows.length, Math.ceil((box.scrollTop + h) / ROW_H) + OVERSCAN);
    T.placeRows(ctl.spacer, ctl.painted, first, Math.max(0, last - first), function (row) { return row.treeIndex; },
      function () { return makeRow(ctl); }, function (row, i) { fillRow(ctl, row, i); }, false);
  }

  function reveal(ctl) {
    const i = indexOf(ctl, ctl.selected);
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
  }

  function toggle(ctl, form, id) {
    const i = indexOf(ctl, id);
    if (i < 0 || !(ctl.rows[i][3] & 1)) return;
    T.liveSend(form, ctl, (ctl.rows[i][3] & 2) ? 'collapse' : 'expand', { index: id });
  }

  function select(ctl, form, id) {
    if (id === ctl.selected) return;
    ctl.selected = id;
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
      ctl.selected = -1;
      ctl.synced = '-1';
      ctl.read = function () { return String(ctl.selected); };
      ctl.onChange = T.changeSender(ctl, form);
      ctl.el.addEventListener('scroll', function () { paint(ctl); });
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
        const i = indexOf(ctl, ctl.selected);
        const rtl = getComputedStyle(ctl.el).direction === 'rtl';
        let key = e.key;
        if (rtl && key === 'ArrowLeft') key = 'ArrowRight';
        else if (rtl && key === 'ArrowRight') key = 'ArrowLeft';
        if (key === 'ArrowDown' && i + 1 < ctl.rows.length) select(ctl, form, ctl.rows[i + 1][0]);
        else if (key === 'ArrowUp' && i > 0) select(ctl, form, ctl.rows[i - 1][0]);
        else if (key === 'ArrowRight' && i >= 0 && (ctl.rows[i][3] & 3) === 1) toggle(ctl, form, ctl.selected);
        else if (key === 'ArrowLeft' && i >= 0 && (ctl.rows[i][3] & 3) === 3) toggle(ctl, form, ctl.selected);
        else return;
        e.preventDefault();
      });
      if (window.ResizeObserver) new ResizeObserver(function () { paint(ctl); }).observe(ctl.el);
    },
    update: function (ctl, p) {
      if ('rows' in p) ctl.rows = p.rows;
      if ('patch' in p) p.patch.forEach(function (x) { applyPatch(ctl, x); });
      if ('selected' in p) { ctl.selected = p.selected; ctl.synced = String(p.selected); }
      paint(ctl);
      if ('selected' in p) requestAnimationFrame(function () { reveal(ctl); paint(ctl); });
    }
  };
})();
