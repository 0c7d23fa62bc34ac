// The month page in the browser.
//
// The server sends three numbers (the column of the first day, the number of
// days and the chosen day) and the weekday titles; the page draws its six
// weeks from them, so nothing but the chosen day travels back. A click or an
// arrow key chooses a day at once in the page and sends it as the control's
// value; the server's reply confirms it and carries whatever the screen
// changed because of it. The cells are elements of their own, made once and
// refilled: a month step changes texts and marks only.
//
// Keys: the arrows move by a day (in reading order, so a right-to-left page
// swaps left and right) or a week, Home and End go to the first and last day.
// Enter and Escape are left to the form (its OK and Cancel buttons).
'use strict';
(function () {
  const T = window.Tallorix;
  const el = T.el;
  const WEEKS = 6;
  const COLUMNS = 7;

  (function () {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = '/_r/controls-calendar.css';
    document.head.appendChild(link);
  })();

  // The day a cell index (0..41) shows, 0 for a blank cell.
  function dayOf(ctl, i) {
    const d = i - (ctl.first - 1) + 1;
    return d >= 1 && d <= ctl.days ? d : 0;
  }

  function cellOfDay(ctl, d) { return ctl.cells[ctl.first - 1 + d - 1]; }

  function name(ctl) {
    const p = ctl.props;
    const tp = p.titlePrefix || 'LD';
    const cp = p.cellPrefix || 'W';
    ctl.titles.forEach(function (t, c) { t.dataset.name = tp + (c + 1); });
    ctl.cells.forEach(function (cell, i) {
      cell.dataset.name = cp + (Math.floor(i / COLUMNS) + 1) + ((i % COLUMNS) + 1);
    });
  }

  function fill(ctl) {
    ctl.cells.forEach(function (cell, i) {
      const d = dayOf(ctl, i);
      const text = d ? String(d) : '';
      if (cell.textContent !== text) cell.textContent = text;
      cell.classList.toggle('w-blank', !d);
      cell.setAttribute('aria-disabled', d ? 'false' : 'true');
      cell.dataset.day = d;
    });
    mark(ctl);
  }

  // The chosen day carries the mark (and is the one cell Tab reaches).
  function mark(ctl) {
    ctl.cells.forEach(function (cell, i) {
      const on = ctl.selected > 0 && dayOf(ctl, i) === ctl.selected;
      cell.classList.toggle('w-chosen', on);
      cell.setAttribute('aria-selected', on ? 'true' : 'false');
      cell.tabIndex = on || (ctl.selected === 0 && dayOf(ctl, i) === 1) ? 0 : -1;
    });
  }

  function choose(ctl, d, focus) {
    if (d < 1 || d > ctl.days || ctl.enabled === false) return;
    const hadFocus = ctl.el.contains(document.activeElement);
    if (d !== ctl.selected) {
      ctl.selected = d;
      mark(ctl);
      ctl.onChange();
    }
    if (focus || hadFocus) cellOfDay(ctl, d).focus();
  }

  T.kinds.monthgrid = {
    create: function (ctl, form) {
      ctl.el = el('div', 'w-month');
      ctl.el.setAttribute('role', 'grid');
      // Focus given to the page (by the server) goes on to the chosen day.
      ctl.el.tabIndex = -1;
      ctl.el.addEventListener('focus', function (e) {
        if (e.target !== ctl.el || ctl.days < 1) return;
        cellOfDay(ctl, Math.min(Math.max(ctl.selected, 1), ctl.days)).focus();
      });
      const head = el('div', 'w-month-head', ctl.el);
      head.setAttribute('role', 'row');
      ctl.titles = [];
      for (let c = 0; c < COLUMNS; c++) {
        const t = el('div', 'w-month-title', head);
        t.setAttribute('role', 'columnheader');
        ctl.titles.push(t);
      }
      ctl.cells = [];
      for (let w = 0; w < WEEKS; w++) {
        const row = el('div', 'w-month-week', ctl.el);
        row.setAttribute('role', 'row');
        for (let c = 0; c < COLUMNS; c++) {
          const cell = el('div', 'w-month-day', row);
          cell.setAttribute('role', 'gridcell');
          cell.tabIndex = -1;
          ctl.cells.push(cell);
        }
      }
      ctl.first = 1;
      ctl.days = 0;
      ctl.selected = 0;
      ctl.synced = '0';
      ctl.read = function () { return String(ctl.selected); };
      ctl.onChange = T.changeSender(ctl, form);
      name(ctl);
      ctl.el.addEventListener('click', function (e) {
        const cell = e.target.closest ? e.target.closest('.w-month-day') : null;
        if (!cell) return;
        choose(ctl, Number(cell.dataset.day), true);
      });
      ctl.el.addEventListener('keydown', function (e) {
        if (e.shiftKey || e.ctrlKey || e.altKey || e.metaKey || ctl.selected === 0) return;
        const rtl = getComputedStyle(ctl.el).direction === 'rtl';
        let d = ctl.selected;
        switch (e.key) {
          case 'ArrowLeft': d += rtl ? 1 : -1; break;
          case 'ArrowRight': d += rtl ? -1 : 1; break;
          case 'ArrowUp': d -= COLUMNS; break;
          case 'ArrowDown': d += COLUMNS; break;
          case 'Home': d = 1; break;
          case 'End': d = ctl.days; break;
          default: return;
        }
        e.preventDefault();
        choose(ctl, Math.min(Math.max(d, 1), ctl.days), true);
      });
    },
    update: function (ctl, p) {
      if ('titles' in p) p.titles.forEach(function (t, c) { if (ctl.titles[c]) ctl.titles[c].textContent = t; });
      if ('titlePrefix' in p || 'cellPrefix' in p) name(ctl);
      if ('first' in p) ctl.first = p.first;
      if ('days' in p) ctl.days = p.days;
      if ('selected' in p) { ctl.selected = p.selected; ctl.synced = String(p.selected); }
      const hadFocus = ctl.el.contains(document.activeElement);
      if ('first' in p || 'days' in p) fill(ctl);
      else if ('selected' in p) mark(ctl);
      if (hadFocus && ctl.selected > 0) cellOfDay(ctl, ctl.selected).focus();
    }
  };
})();
