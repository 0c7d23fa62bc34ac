// The dataset grid and the numeric edit in the browser.
//
// The grid holds the row count and a window of rows the server sent (up to
// MAX_WINDOW, reaching WINDOW_MARGIN rows past the view each way). Only the
// rows in view, plus ROW_MARGIN, exist in the page: they sit absolutely in a
// spacer as tall as all rows, so the scroll bar is the whole table's. A
// scroll repaints them from the window at once and, when the view comes
// within a page of the window's edge, asks the server for the window around
// it ("rows" event). The server owns the current row and every value: a click
// or a typed cell is sent, and the reply says what the grid shows.
//
// Row elements are kept and refilled, never rebuilt, and stay in display
// order (T.placeRows); a cell's text changes through its text node.
// Rebuilding the rows on every scroll step or reply left the renderer holding
// tens of megabytes of discarded elements, styles and layout until the next
// garbage collection.
'use strict';
(function () {
  const T = window.Tallorix;
  const el = T.el;
  const ROW_MARGIN = 4;       // rows painted past each edge of the view
  const WINDOW_MARGIN = 60;   // rows asked for past each edge of the view
  const MAX_WINDOW = 160;     // the server sends at most 200 rows a request
  const STALE_MS = 3000;
  const F_KEY = /^F([1-9]|1[0-2])$/;
  const SENT_KEYS = new Set(['Enter', 'Escape', ' ', 'Insert', 'Delete']);

  (function () {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = '/_r/controls-grid.css';
    document.head.appendChild(link);
  })();

  // Arabic-Indic digits as ASCII digits, the Arabic decimal separator as "."
  // and the Arabic thousands separator dropped (the server does the same).
  function asciiDigits(s) {
    return s.replace(/[\u0660-\u0669\u06F0-\u06F9\u066B\u066C]/g, function (ch) {
      const c = ch.charCodeAt(0);
      if (c === 0x066B) return '.';
      if (c === 0x066C) return '';
      return String.fromCharCode(48 + (c >= 0x06F0 ? c - 0x06F0 : c - 0x0660));
    });
  }
  T.asciiDigits = asciiDigits;

  // ---- numeric edit --------------------------------------------------------
  let pointerDown = false;
  window.addEventListener('pointerdown', function () { pointerDown = true; }, true);
  window.addEventListener('pointerup', function () { pointerDown = false; }, true);
  window.addEventListener('pointercancel', function () { pointerDown = false; }, true);

  function passes(text, filter) {
    switch (filter) {
      case 'digits': return /^[0-9]*$/.test(text);
      case 'integer': return /^-?[0-9]*$/.test(text);
      case 'decimal': return /^-?[0-9]*\.?[0-9]*$/.test(text);
      default: return true;
    }
  }

  // The next (step 1) or previous (-1) input of the control's form.
  function focusNeighbour(ctl, from, step) {
    const all = Array.from(ctl.form.el.querySelectorAll(
      'input:not([disabled]):not([type=hidden]),select:not([disabled]),textarea:not([disabled]),button.w-button:not([disabled])'))
      .filter(function (e) { return e.offsetParent !== null; });
    const i = all.indexOf(from);
    const next = all[i + step];
    if (next) next.focus();
  }

  function makeNumberEdit(ctl, form, input) {
    ctl.el = input;
    ctl.focusEl = input;
    input.type = 'text';
    input.autocomplete = 'off';
    ctl.read = function () { return input.value; };
    ctl.synced = '';
    ctl.good = '';
    const announce = T.editAnnouncer(ctl, form);
    input.addEventListener('input', function () {
      let v = input.value;
      if (ctl.props.numeric) v = asciiDigits(v);
      // Typed or pasted characters outside the edit's own set are dropped.
      const allowed = ctl.props.allowed;
      if (allowed) v = Array.from(v).filter(function (ch) { return allowed.indexOf(ch) >= 0; }).join('');
      if (!passes(v, ctl.props.filter)) v = ctl.good;
      if (v !== input.value) input.value = v;
      ctl.good = v;
      announce();
    });
    input.addEventListener('keydown', function (e) {
      if (!ctl.props.nav || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return;
      let step = 0;
      if (e.key === 'Enter' || e.key === 'ArrowDown') step = 1;
      else if (e.key === 'ArrowUp') step = -1;
      if (!step) return;
      e.preventDefault();
      e.stopPropagation();
      focusNeighbour(ctl, input, step);
    });
    input.addEventListener('change', T.changeSender(ctl, form));
    T.keySender(ctl, form, input);
    // A number or a date the server checks goes when the keyboard leaves it,
    // so that a refusal comes at once. Left with the pointer, it goes with
    // the click instead: a request started between press and release would
    // take the click.
    input.addEventListener('change', function () {
      if (!ctl.props.check || ctl.live.has('change') || pointerDown) return;
      const v = ctl.read();
      if (v === ctl.synced) return;
      T.liveSend(form, ctl, 'change', { value: v }, function () { ctl.synced = v; ctl.editSent = false; });
    });
  }

  function updateNumberEdit(ctl, p, e) {
    if ('value' in p) { e.value = p.value; ctl.synced = p.value; ctl.good = p.value; ctl.editSent = false; }
    // A text the server refused stays pending: it goes again with the next
    // event, which the server refuses again until the text is corrected.
    if (p.refused) ctl.synced = null;
    if ('maxLength' in p) { if (p.maxLength > 0) e.maxLength = p.maxLength; else e.removeAttribute('maxlength'); }
    if ('readOnly' in p) e.readOnly = p.readOnly;
    if ('password' in p) e.type = p.password ? 'password' : 'text';
    if ('textAlign' in p) T.textAlignClass(e, p.textAlign);
    if ('placeholder' in p) e.placeholder = p.placeholder;
    if ('bg' in p) e.style.background = p.bg;
    if ('font' in p) e.style.fontFamily = p.font ? '"' + p.font + '", var(--w-font)' : '';
    if ('fontSize' in p) e.style.fontSize = p.fontSize > 0 ? p.fontSize + 'pt' : '';
    if ('numeric' in p) {
      // Numbers read left to right in both directions.
      if (p.numeric) e.dir = 'ltr'; else e.removeAttribute('dir');
      e.inputMode = p.numeric ? 'decimal' : 'text';
      e.classList.toggle('w-numeric', !!p.numeric);
    }
  }
  T.makeNumberEdit = makeNumberEdit;
  T.updateNumberEdit = updateNumberEdit;

  T.kinds.numedit = {
    create: function (ctl, form) { makeNumberEdit(ctl, form, el('input', 'w-edit')); },
    update: function (ctl, p) { updateNumberEdit(ctl, p, ctl.el); }
  };

  // ---- grid ----------------------------------------------------------------
  function cols(ctl) {
    const p = ctl.props;
    const titles = p.titles || [];
    return titles.map(function (t, i) {
      const kind = (p.kinds && p.kinds[i]) || 'text';
      return {
        title: t, width: Number((p.widths || [])[i] || 0), align: (p.aligns || [])[i] || 'start',
        toggle: kind.indexOf('toggle') === 0, number: kind.indexOf('number') === 0,
        edit: kind.indexOf(',edit') > 0, enter: kind.indexOf(',enter') > 0, stop: kind.indexOf(',stop') > 0
      };
    });
  }

  // Enter walks the cells of a grid whose rows are typed, stopping where the
  // server says a column takes input.
  function entersCells(ctl) {
    return !!ctl.props.enterNext && !ctl.props.readOnly && ctl.enabled !== false &&
      ctl.g.cols.some(function (col) { return col.stop; });
  }

  // The next column after `c` that Enter stops at; -1 past the row's last.
  function nextStop(ctl, c) {
    const g = ctl.g;
    for (let i = c + 1; i < g.cols.length; i++) if (g.cols[i].stop) return i;
    return -1;
  }

  function editable(ctl, c) {
    const col = ctl.g.cols[c];
    return !!col && col.edit && !ctl.props.readOnly && ctl.enabled !== false;
  }

  function send(ctl, type, extra, done) {
    T.liveSend(ctl.form, ctl, type, extra, done);
  }

  function renderHead(ctl) {
    const g = ctl.g;
    ctl.head.textContent = '';
    g.cols.forEach(function (c) {
      const h = el('div', 'w-grid-hcell', ctl.head);
      h.textContent = c.title;
      if (c.width <= 0) h.hidden = true;
      T.textAlignClass(h, c.align);
    });
    g.fitted = null;
    fitColumns(ctl);
  }

  // The columns keep the proportions of their widths and fill the grid's
  // width (no empty band beside the last one); a grid narrower than their
  // widths scrolls sideways instead. Column edges are rounded, not widths,
  // so no column is off its share by more than a pixel.
  function fitColumns(ctl) {
    const g = ctl.g;
    const total = g.cols.reduce(function (sum, c) { return sum + Math.max(0, c.width); }, 0);
    const room = ctl.body.clientWidth;
    const scale = total > 0 && room > total ? room / total : 1;
    let upTo = 0;
    let edge = 0;
    const widths = g.cols.map(function (c) {
      if (c.width <= 0) return 0;
      upTo += c.width;
      const next = Math.round(upTo * scale);
      const w = next - edge;
      edge = next;
      return w;
    });
    if (g.fitted && g.fitted.join() === widths.join()) return;
    g.fitted = widths;
    const sum = widths.reduce(function (a, b) { return a + b; }, 0);
    Array.from(ctl.head.children).forEach(function (h, i) { h.style.width = widths[i] + 'px'; });
    g.rows.forEach(function (row) {
      Array.from(row.children).forEach(function (cell, i) { cell.style.width = widths[i] + 'px'; });
    });
    ctl.head.style.width = sum + 'px';
    ctl.space.style.width = sum + 'px';
  }

  // The cell elements of a new row; their content comes from fillRow.
  function makeRow(ctl) {
    const row = el('div', 'w-grid-row', null);
    row.gridRow = -1;
    ctl.g.cols.forEach(function (col, c) {
      const cell = el('div', 'w-grid-cell', row);
      cell.dataset.col = c;
      cell.style.width = (ctl.g.fitted ? ctl.g.fitted[c] : col.width) + 'px';
      if (col.width <= 0) cell.hidden = true;
      T.textAlignClass(cell, col.align);
      if (col.number) cell.classList.add('w-numeric');
      cell.text = null;
      cell.paint = '';
      if (col.toggle) {
        const box = el('input', '', cell);
        box.type = 'checkbox';
        box.tabIndex = -1;
        cell.box = box;
      } else {
        cell.textNode = document.createTextNode('');
        cell.appendChild(cell.textNode);
      }
    });
    return row;
  }

  // Shows data row d (window index r) in `row`, touching only what differs.
  function fillRow(ctl, row, d, r) {
    const g = ctl.g;
    const p = ctl.props;
    const cells = p.cells || [];
    const styles = p.styles || [];
    const n = g.cols.length;
    if (row.gridRow !== d) {
      row.gridRow = d;
      row.style.top = (d * g.rh) + 'px';
      row.dataset.row = d;
    }
    const height = g.rh + 'px';
    if (row.style.height !== height) row.style.height = height;
    const current = d === g.current;
    row.classList.toggle('w-current', current);
    row.classList.toggle('w-editing', current && !!p.editing);
    for (let c = 0; c < n; c++) {
      const col = g.cols[c];
      const cell = row.children[c];
      cell.classList.toggle('w-cur-cell', current && c === g.col);
      const text = cells[r * n + c];
      if (g.editor && g.editor.parentNode === cell) {
        // The open editor owns the cell until it closes.
      } else if (col.toggle) {
        const on = text === '1';
        if (cell.box.checked !== on) cell.box.checked = on;
        // A mark that cannot be flipped here is drawn as clearly as one that
        // can (a disabled box is faint and easy to miss); the click handler
        // keeps it as it is.
        const off = !editable(ctl, c);
        if (cell.box.readOnlyMark !== off) {
          cell.box.readOnlyMark = off;
          cell.box.setAttribute('aria-readonly', off ? 'true' : 'false');
          cell.box.classList.toggle('w-readonly', off);
        }
      } else if (cell.textNode.parentNode !== cell) {
        // The in-place editor replaced the cell's content.
        cell.textContent = '';
        cell.textNode = document.createTextNode(text);
        cell.appendChild(cell.textNode);
        cell.text = text;
      } else if (cell.text !== text) {
        cell.textNode.data = text;
        cell.text = text;
      }
      const st = styles[r * n + c] || '';
      if (cell.paint !== st) {
        const parts = st.split(';');
        cell.style.color = parts[0] || '';
        cell.style.background = parts[1] || '';
        cell.style.fontWeight = parts[2] === 'b' ? 'bold' : '';
        cell.paint = st;
      }
    }
  }

  // Paints the rows in view (and ROW_MARGIN) that the window holds, reusing
  // the row elements already in the page.
  function paintRows(ctl) {
    const g = ctl.g;
    const n = g.cols.length;
    const height = (g.count * g.rh) + 'px';
    if (ctl.space.style.height !== height) ctl.space.style.height = height;
    const have = n ? (ctl.props.cells || []).length / n : 0;
    const v = viewRows(ctl);
    const from = Math.max(g.first, v.first - ROW_MARGIN);
    const to = Math.max(from, Math.min(g.first + have, g.count, v.first + v.count + ROW_MARGIN));
    if (g.editor && !(g.editorRow >= from && g.editorRow < to)) g.editor.blur();
    // While the editor is open its row element keeps showing its row.
    T.placeRows(ctl.space, g.rows, from, to - from, function (row) { return row.gridRow; },
      function () { return makeRow(ctl); }, function (row, d) { fillRow(ctl, row, d, d - g.first); }, !!g.editor);
  }

  // A change of columns rebuilds every row.
  function dropRows(ctl) {
    ctl.g.rows.forEach(function (row) { row.remove(); });
    ctl.g.rows.length = 0;
  }

  function viewRows(ctl) {
    const g = ctl.g;
    const h = ctl.body.clientHeight - ctl.head.offsetHeight;
    const first = Math.floor(Math.max(0, ctl.body.scrollTop) / g.rh);
    const count = Math.max(1, Math.ceil(Math.max(h, g.rh) / g.rh) + 1);
    return { first: first, count: count };
  }

  // Asks for the window around the view when the view, or the page beyond
  // it either way, is not in the window the page holds.
  function ensureRows(ctl) {
    const g = ctl.g;
    if (!g.count || !ctl.el.isConnected) return;
    if (g.loading && Date.now() - g.loading < STALE_MS) return;
    const v = viewRows(ctl);
    const n = g.cols.length || 1;
    const have = (ctl.props.cells || []).length / n;
    const margin = Math.max(0, Math.min(WINDOW_MARGIN, Math.floor((MAX_WINDOW - v.count) / 2)));
    const ahead = Math.min(v.count, margin);
    const from = Math.max(0, v.first - ahead);
    const to = Math.min(g.count, v.first + v.count + ahead);
    if (from >= g.first && to <= g.first + have) return;
    const first = Math.max(0, v.first - margin);
    g.loading = Date.now();
    send(ctl, 'rows', { index: first, arg: String(Math.min(MAX_WINDOW, v.count + 2 * margin)) }, function () { g.loading = 0; });
  }

  function scheduleRows(ctl) {
    if (ctl.g.frame) return;
    ctl.g.frame = requestAnimationFrame(function () { ctl.g.frame = 0; ensureRows(ctl); });
  }

  function scrollToRow(ctl, d) {
    const g = ctl.g;
    const top = d * g.rh;
    const h = ctl.body.clientHeight - ctl.head.offsetHeight;
    if (top < ctl.body.scrollTop) ctl.body.scrollTop = top;
    else if (top + g.rh > ctl.body.scrollTop + h) ctl.body.scrollTop = top + g.rh - h;
  }

  function markCurrent(ctl) {
    ctl.space.querySelectorAll('.w-current, .w-cur-cell').forEach(function (e) {
      e.classList.remove('w-current', 'w-cur-cell', 'w-editing');
    });
    const row = ctl.space.querySelector('.w-grid-row[data-row="' + ctl.g.current + '"]');
    if (!row) return;
    row.classList.add('w-current');
    if (ctl.props.editing) row.classList.add('w-editing');
    const cell = row.children[ctl.g.col];
    if (cell) cell.classList.add('w-cur-cell');
  }

  // Moves the current row in the page at once; the server's reply confirms.
  function moveTo(ctl, d) {
    const g = ctl.g;
    if (d < 0 || d >= g.count || d === g.current) return;
    g.current = d;
    markCurrent(ctl);
    scrollToRow(ctl, d);
    send(ctl, 'row', { index: d });
  }

  function cellAt(ctl, d, c) {
    const row = ctl.space.querySelector('.w-grid-row[data-row="' + d + '"]');
    return row ? row.children[c] : null;
  }

  function openEditor(ctl, c, typed) {
    const g = ctl.g;
    const d = g.current;
    const cell = cellAt(ctl, d, c);
    if (!cell || g.editor) return;
    const col = g.cols[c];
    const original = cell.textContent;
    const input = el('input', 'w-grid-editor', null);
    input.type = 'text';
    input.autocomplete = 'off';
    if (col.number) { input.dir = 'ltr'; input.inputMode = 'decimal'; }
    input.value = typed !== null ? typed : (col.number ? original.replace(/,/g, '') : original);
    const start = input.value;
    cell.textContent = '';
    cell.appendChild(input);
    g.editor = input;
    g.editorRow = d;
    let closed = false;
    // Returns whether a text was sent; `key` (Enter on the last column) then
    // goes with it, so that it never runs on a text the server refuses.
    function close(commit, key) {
      if (closed) return false;
      closed = true;
      g.editor = null;
      g.editorRow = -1;
      const v = col.number ? asciiDigits(input.value) : input.value;
      input.remove();
      const changed = commit && (typed !== null || v !== start);
      cell.textContent = changed ? v : original;
      ctl.el.focus();
      if (!changed) return false;
      const ev = { index: d, arg: String(c), value: v };
      if (key) ev.key = { key: key.key, shift: key.shiftKey, ctrl: key.ctrlKey, alt: key.altKey };
      send(ctl, 'cell', ev);
      return true;
    }
    input.addEventListener('input', function () {
      if (!col.number) return;
      const a = asciiDigits(input.value);
      if (a !== input.value) input.value = a;
    });
    input.addEventListener('keydown', function (e) {
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        const walk = entersCells(ctl) && !e.shiftKey && !e.ctrlKey && !e.altKey;
        const last = walk && nextStop(ctl, c) < 0;
        const sent = close(true, last ? e : null);
        if (walk && !(last && sent)) enterStep(ctl, e);
      }
      else if (e.key === 'Escape') { e.preventDefault(); close(false); }
      else if (e.key === 'Tab') { e.preventDefault(); close(true); nextCol(ctl, e.shiftKey ? -1 : 1); }
    });
    input.addEventListener('blur', function () { close(true); });
    input.focus();
    if (typed === null) input.select();
  }

  function nextCol(ctl, step) {
    const g = ctl.g;
    let c = g.col;
    for (let i = 0; i < g.cols.length; i++) {
      c += step;
      if (c < 0 || c >= g.cols.length) return;
      if (g.cols[c].width > 0) break;
    }
    const was = g.col;
    g.col = c;
    markCurrent(ctl);
    if (c !== was) announceCol(ctl);
  }

  // The user moved the cursor into a column whose entry the server wants to
  // hear of (a picker that opens on entry, say); moves the server makes are
  // not announced. Entered by Enter, the server goes on past the column
  // when nothing there takes the entry.
  function announceCol(ctl, byEnter) {
    const g = ctl.g;
    const col = g.cols[g.col];
    if (col && col.enter && g.current >= 0 && ctl.enabled !== false) {
      const ev = { index: g.current, arg: String(g.col) };
      if (byEnter) ev.key = { key: 'Enter', shift: false, ctrl: false, alt: false };
      send(ctl, 'colenter', ev);
    }
  }

  // Enter in a grid whose rows are typed from the keyboard: the next column
  // that takes input (read-only and hidden ones passed), or from the row's
  // last one the server's Enter (which saves the row and moves on).
  function enterStep(ctl, e) {
    const g = ctl.g;
    const c = nextStop(ctl, g.col);
    if (c < 0) { sendKey(ctl, e); return; }
    g.col = c;
    markCurrent(ctl);
    announceCol(ctl, true);
  }

  function sendKey(ctl, e) {
    send(ctl, 'key', {
      index: ctl.g.current, arg: String(ctl.g.col),
      key: { key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey }
    });
  }

  function onKey(ctl, e) {
    const g = ctl.g;
    if (g.editor || ctl.enabled === false) return;
    const page = Math.max(1, viewRows(ctl).count - 1);
    const rtl = getComputedStyle(ctl.el).direction === 'rtl';
    let handled = true;
    switch (e.key) {
      case 'ArrowUp': moveTo(ctl, g.current - 1); break;
      case 'ArrowDown':
        if (g.current + 1 >= g.count) sendKey(ctl, e);
        else moveTo(ctl, g.current + 1);
        break;
      case 'PageUp': moveTo(ctl, Math.max(0, g.current - page)); break;
      case 'PageDown': moveTo(ctl, Math.min(g.count - 1, g.current + page)); break;
      case 'Home': if (e.ctrlKey) moveTo(ctl, 0); else handled = false; break;
      case 'End': if (e.ctrlKey) moveTo(ctl, g.count - 1); else handled = false; break;
      case 'ArrowLeft': nextCol(ctl, rtl ? 1 : -1); break;
      case 'ArrowRight': nextCol(ctl, rtl ? -1 : 1); break;
      case 'Enter':
        if (entersCells(ctl) && !e.shiftKey && !e.ctrlKey && !e.altKey) enterStep(ctl, e);
        else sendKey(ctl, e);
        break;
      case 'F2':
        if (editable(ctl, g.col) && !g.cols[g.col].toggle) openEditor(ctl, g.col, null);
        else sendKey(ctl, e);
        break;
      default:
        if (SENT_KEYS.has(e.key) || F_KEY.test(e.key)) sendKey(ctl, e);
        else if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey && editable(ctl, g.col) &&
                 !g.cols[g.col].toggle) openEditor(ctl, g.col, g.cols[g.col].number ? asciiDigits(e.key) : e.key);
        else if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey && ctl.live.has('keys')) sendKey(ctl, e);
        else handled = false;
    }
    if (handled) { e.preventDefault(); e.stopPropagation(); }
  }

  function target(ctl, e) {
    const cell = e.target.closest ? e.target.closest('.w-grid-cell') : null;
    if (!cell || !ctl.space.contains(cell)) return null;
    return { d: Number(cell.parentNode.dataset.row), c: Number(cell.dataset.col), cell: cell };
  }

  T.kinds.grid = {
    create: function (ctl) {
      ctl.el = el('div', 'w-grid');
      ctl.el.tabIndex = 0;
      ctl.body = el('div', 'w-grid-body', ctl.el);
      ctl.head = el('div', 'w-grid-head', ctl.body);
      ctl.space = el('div', 'w-grid-space', ctl.body);
      ctl.g = { count: 0, rh: 24, first: 0, current: -1, col: 0, cols: [], loading: 0, frame: 0, editor: null,
        editorRow: -1, rows: [], reopenSeq: 0 };
      // Scroll events already come once a frame, in the frame's rendering
      // steps: ask for missing rows at once rather than a frame later.
      ctl.body.addEventListener('scroll', function () { paintRows(ctl); ensureRows(ctl); });
      ctl.el.addEventListener('keydown', function (e) { onKey(ctl, e); });
      ctl.space.addEventListener('click', function (e) {
        // A mark flips only when the server says so.
        const box = e.target.tagName === 'INPUT' && e.target.type === 'checkbox';
        if (box) e.preventDefault();
        const t = target(ctl, e);
        if (!t || ctl.enabled === false || ctl.g.editor) return;
        const g = ctl.g;
        if (box && g.cols[t.c].toggle) {
          if (editable(ctl, t.c)) send(ctl, 'toggle', { index: t.d, arg: String(t.c) });
          return;
        }
        const same = t.d === g.current && t.c === g.col;
        const entered = t.c !== g.col;
        g.col = t.c;
        if (t.d !== g.current) moveTo(ctl, t.d);
        else markCurrent(ctl);
        ctl.el.focus();
        if (entered) announceCol(ctl);
        if (same && editable(ctl, t.c) && !g.cols[t.c].toggle) openEditor(ctl, t.c, null);
      });
      ctl.space.addEventListener('dblclick', function (e) {
        const t = target(ctl, e);
        if (!t || ctl.enabled === false || !ctl.live.has('dblclick')) return;
        send(ctl, 'dblclick', { index: t.d, arg: String(t.c) });
      });
      new ResizeObserver(function () { fitColumns(ctl); paintRows(ctl); scheduleRows(ctl); }).observe(ctl.body);
    },
    update: function (ctl, p) {
      const g = ctl.g;
      if (g.editor && ('cells' in p || 'current' in p)) g.editor.blur();
      if ('titles' in p || 'widths' in p || 'kinds' in p) { g.cols = cols(ctl); renderHead(ctl); dropRows(ctl); }
      if ('rowHeight' in p && p.rowHeight !== g.rh) { g.rh = p.rowHeight; dropRows(ctl); }
      if ('rowCount' in p) g.count = p.rowCount;
      if ('first' in p) g.first = p.first;
      if ('current' in p) g.current = p.current;
      if ('col' in p && p.col >= 0 && p.col < g.cols.length) g.col = p.col;
      paintRows(ctl);
      // A refused cell opens again on the typed text, to be corrected.
      const r = p.reopen;
      if (r && r.seq !== g.reopenSeq && r.row === g.current && r.col >= 0 && r.col < g.cols.length &&
          !g.editor && ctl.el.isConnected) {
        g.reopenSeq = r.seq;
        g.col = r.col;
        markCurrent(ctl);
        scrollToRow(ctl, r.row);
        paintRows(ctl);
        openEditor(ctl, r.col, r.text);
      }
      if ('current' in p && g.current >= 0 && ctl.el.isConnected) scrollToRow(ctl, g.current);
      if ('cells' in p) g.loading = 0;
      scheduleRows(ctl);
    }
  };
})();
