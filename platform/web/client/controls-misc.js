// Page control, list box, check list, popup menu, date and time pickers,
// progress bar, timer and file upload in the browser.
//
// As everywhere in the runtime, the server decides: a tab, an item or a date
// chosen here is a value the server checks again, and its reply says what the
// page shows.
'use strict';
(function () {
  const T = window.Tallorix;
  const el = T.el;

  (function () {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = '/_r/controls-rich.css';
    document.head.appendChild(link);
  })();

  function isRtl() { return document.documentElement.dir === 'rtl'; }

  // ---- page control ---------------------------------------------------------
  function refreshTabs(ctl) {
    ctl.tabs.textContent = '';
    let index = 0;
    ctl.children.forEach(function (page) {
      if (page.type !== 'tabsheet') return;
      const i = index++;
      page.el.classList.toggle('w-page-inactive', i !== ctl.active);
      if (page.props.visible === false) return;
      const tab = el('button', 'w-tab', ctl.tabs);
      tab.type = 'button';
      tab.setAttribute('role', 'tab');
      tab.dataset.tab = page.name;
      T.setCaption(tab, page.props.caption || '');
      if (i === ctl.active) { tab.classList.add('w-active'); tab.setAttribute('aria-selected', 'true'); }
      tab.addEventListener('click', function () {
        if (ctl.enabled === false || i === ctl.active) return;
        ctl.active = i;
        refreshTabs(ctl);
        ctl.onChange();
      });
    });
  }

  function later(ctl) {
    if (ctl.refreshQueued) return;
    ctl.refreshQueued = true;
    queueMicrotask(function () { ctl.refreshQueued = false; refreshTabs(ctl); });
  }

  T.kinds.pages = {
    create: function (ctl, form) {
      ctl.el = el('div', 'w-pages');
      ctl.tabs = el('div', 'w-tabs', ctl.el);
      ctl.tabs.setAttribute('role', 'tablist');
      const body = el('div', 'w-pages-body', ctl.el);
      T.makeSlots(ctl, body);
      ctl.active = -1;
      ctl.synced = '-1';
      ctl.read = function () { return String(ctl.active); };
      ctl.onChange = T.changeSender(ctl, form);
      ctl.refresh = function () { later(ctl); };
      later(ctl);
    },
    update: function (ctl, p) {
      if ('active' in p) { ctl.active = p.active; ctl.synced = String(p.active); }
      later(ctl);
    }
  };

  T.kinds.tabsheet = {
    create: function (ctl) { ctl.el = el('div', 'w-tabsheet'); T.makeSlots(ctl, ctl.el); },
    update: function (ctl) {
      queueMicrotask(function () { if (ctl.parent && ctl.parent.refresh) ctl.parent.refresh(); });
    }
  };

  // ---- list box and check list ----------------------------------------------
  T.kinds.listbox = {
    create: function (ctl, form) {
      ctl.el = el('select', 'w-listbox');
      ctl.el.size = 6;
      ctl.read = function () { return String(ctl.el.selectedIndex); };
      ctl.synced = '-1';
      ctl.el.addEventListener('change', T.changeSender(ctl, form));
      ctl.el.addEventListener('dblclick', function () {
        const i = ctl.el.selectedIndex;
        if (i >= 0 && ctl.enabled !== false && ctl.live.has('dblclick')) {
          T.liveSend(form, ctl, 'dblclick', { index: i }, function () { ctl.synced = String(i); });
        }
      });
    },
    update: function (ctl, p) {
      if ('items' in p) {
        ctl.el.textContent = '';
        p.items.forEach(function (t) { el('option', '', ctl.el).textContent = t; });
      }
      if ('index' in p || 'items' in p) {
        ctl.el.selectedIndex = ctl.props.index >= 0 ? ctl.props.index : -1;
        ctl.synced = String(ctl.el.selectedIndex);
      }
    }
  };

  T.kinds.checklist = {
    create: function (ctl, form) {
      ctl.el = el('div', 'w-checklist');
      ctl.boxes = [];
      ctl.read = function () { return ctl.boxes.map(function (b) { return b.checked ? '1' : '0'; }).join(''); };
      ctl.synced = '';
      ctl.onChange = T.changeSender(ctl, form);
    },
    update: function (ctl, p) {
      if ('items' in p) {
        ctl.el.textContent = '';
        ctl.boxes = p.items.map(function (text) {
          const lab = el('label', 'w-checklist-item', ctl.el);
          const box = el('input', '', lab);
          box.type = 'checkbox';
          box.addEventListener('click', function (e) { if (ctl.props.readOnly || ctl.enabled === false) e.preventDefault(); });
          box.addEventListener('change', ctl.onChange);
          el('span', '', lab).textContent = text;
          return box;
        });
      }
      if ('checked' in p || 'items' in p) {
        const flags = ctl.props.checked || '';
        ctl.boxes.forEach(function (b, i) { b.checked = flags.charAt(i) === '1'; });
        ctl.synced = ctl.read();
      }
    }
  };

  // ---- popup menu ------------------------------------------------------------
  function hideMenu(ctl) {
    ctl.menu.hidden = true;
    document.removeEventListener('mousedown', ctl.outside, true);
    document.removeEventListener('keydown', ctl.escape, true);
  }

  function showMenu(ctl, anchorId) {
    const anchor = ctl.form.controls.get(anchorId);
    if (!ctl.el.isConnected) return;
    const r = (anchor ? anchor.el : ctl.el).getBoundingClientRect();
    const m = ctl.menu;
    m.hidden = false;
    m.dir = isRtl() ? 'rtl' : 'ltr';
    m.style.top = r.bottom + 'px';
    if (isRtl()) { m.style.left = ''; m.style.right = (document.documentElement.clientWidth - r.right) + 'px'; }
    else { m.style.right = ''; m.style.left = r.left + 'px'; }
    document.addEventListener('mousedown', ctl.outside, true);
    document.addEventListener('keydown', ctl.escape, true);
    const first = m.querySelector('button:not(:disabled)');
    if (first) first.focus();
  }

  T.kinds.popupmenu = {
    create: function (ctl, form) {
      ctl.el = el('span', 'w-popup-host');
      ctl.form = form;
      ctl.menu = el('div', 'w-popup', document.body);
      ctl.menu.hidden = true;
      ctl.menu.setAttribute('role', 'menu');
      ctl.menu.dataset.menu = ctl.name;
      ctl.shown = 0;
      ctl.outside = function (e) { if (!ctl.menu.contains(e.target)) hideMenu(ctl); };
      ctl.escape = function (e) { if (e.key === 'Escape') { e.stopPropagation(); e.preventDefault(); hideMenu(ctl); } };
    },
    update: function (ctl, p) {
      if ('items' in p) {
        ctl.menu.textContent = '';
        p.items.forEach(function (item, i) {
          if (item[0] === '-') { if (item[1]) el('hr', 'w-popup-sep', ctl.menu); return; }
          const b = el('button', 'w-popup-item', ctl.menu);
          b.type = 'button';
          b.setAttribute('role', 'menuitem');
          b.textContent = item[0];
          b.hidden = !item[1];
          b.disabled = !item[2];
          b.addEventListener('click', function () {
            hideMenu(ctl);
            T.liveSend(ctl.form, ctl, 'click', { index: i });
          });
        });
      }
      if ('popup' in p && p.popup.n > 0 && p.popup.n !== ctl.shown) {
        ctl.shown = p.popup.n;
        showMenu(ctl, p.popup.anchor);
      }
    }
  };

  // ---- date and time pickers -----------------------------------------------
  T.kinds.datetime = {
    create: function (ctl, form) {
      ctl.el = el('span', 'w-datetime');
      ctl.input = el('input', 'w-edit', ctl.el);
      ctl.input.type = 'text';
      ctl.input.autocomplete = 'off';
      ctl.focusEl = ctl.input;
      ctl.native = el('input', 'w-datetime-native', ctl.el);
      ctl.native.type = 'date';
      ctl.native.tabIndex = -1;
      ctl.native.setAttribute('aria-hidden', 'true');
      const button = el('button', 'w-datetime-button', ctl.el);
      button.type = 'button';
      button.tabIndex = -1;
      ctl.button = button;
      ctl.picked = null;
      ctl.synced = '';
      ctl.read = function () { return ctl.picked || ctl.input.value; };
      const send = T.changeSender(ctl, form);
      ctl.input.addEventListener('input', function () { ctl.picked = null; });
      ctl.input.addEventListener('change', send);
      button.addEventListener('click', function () {
        if (ctl.enabled === false || ctl.props.readOnly) return;
        try { ctl.native.showPicker(); } catch (e) { ctl.native.focus(); }
      });
      ctl.native.addEventListener('change', function () {
        if (!ctl.native.value) return;
        ctl.picked = 'iso:' + ctl.native.value;
        send();
      });
    },
    update: function (ctl, p) {
      if ('kind' in p) {
        ctl.native.type = p.kind === 'time' ? 'time' : 'date';
        ctl.button.classList.toggle('w-time', p.kind === 'time');
      }
      if ('value' in p) { ctl.input.value = p.value; ctl.synced = p.value; ctl.picked = null; }
      if ('iso' in p) ctl.native.value = p.iso;
      if ('readOnly' in p) ctl.input.readOnly = p.readOnly;
      if ('enabled' in p) ctl.button.disabled = !p.enabled;
    }
  };

  // ---- progress bar ------------------------------------------------------------
  T.kinds.progress = {
    create: function (ctl) {
      ctl.el = el('progress', 'w-progress');
      ctl.el.max = 100;
      ctl.el.value = 0;
    },
    update: function (ctl, p) {
      if ('position' in p) {
        const span = Math.max(1, p.max - p.min);
        ctl.el.max = span;
        ctl.el.value = p.position - p.min;
        ctl.el.dataset.position = p.position;
      }
    }
  };

  // ---- timer ---------------------------------------------------------------------
  // Runs only while enabled and on the page (a closed form's timer stops at
  // its next tick); never sends a tick while the previous one is unanswered.
  const TICK_WAIT_MS = 30000;

  function restartTimer(ctl, form) {
    clearInterval(ctl.handle);
    ctl.handle = null;
    if (ctl.enabled === false) return;
    ctl.handle = setInterval(function () {
      if (!ctl.el.isConnected) {
        if (ctl.attached) { clearInterval(ctl.handle); ctl.handle = null; }
        return;
      }
      ctl.attached = true;
      if (ctl.enabled === false) return;
      if (ctl.waiting && Date.now() - ctl.sentAt < TICK_WAIT_MS) return;
      ctl.waiting = true;
      ctl.sentAt = Date.now();
      T.liveSend(form, ctl, 'timer', null, function () { ctl.waiting = false; });
    }, Math.max(1, ctl.props.interval || 1000));
  }

  T.kinds.timer = {
    create: function (ctl, form) { ctl.el = el('span', 'w-timer'); ctl.formRef = form; },
    update: function (ctl, p) { if ('interval' in p || 'enabled' in p) restartTimer(ctl, ctl.formRef); }
  };

  // ---- file upload -----------------------------------------------------------------
  function closeUpload(ctl) {
    if (!ctl.dialog) return;
    ctl.dialog.win.remove();
    ctl.dialog.overlay.remove();
    ctl.dialog = null;
  }

  function openUpload(ctl, form) {
    closeUpload(ctl);
    const c = ctl.props.captions || {};
    const overlay = el('div', 'w-overlay', document.body);
    overlay.style.zIndex = 20000;
    const win = el('div', 'w-window w-upload', document.body);
    win.style.zIndex = 20001;
    win.dir = isRtl() ? 'rtl' : 'ltr';
    win.dataset.upload = ctl.name;
    const bar = el('div', 'w-titlebar', win);
    el('span', 'w-caption', bar).textContent = c.title || '';
    const body = el('div', 'w-upload-body', win);
    const file = el('input', 'w-upload-file', body);
    file.type = 'file';
    if (ctl.props.filter) file.accept = ctl.props.filter;
    const browse = el('button', 'w-button', body);
    browse.type = 'button';
    browse.dataset.role = 'browse';
    browse.textContent = c.browse || '';
    const chosen = el('span', 'w-upload-name', body);
    chosen.textContent = c.noFile || '';
    const status = el('div', 'w-upload-status', win);
    const row = el('div', 'w-box-buttons', win);
    const send = el('button', 'w-button w-default', row);
    send.type = 'button';
    send.dataset.role = 'upload';
    send.textContent = c.title || '';
    const cancel = el('button', 'w-button', row);
    cancel.type = 'button';
    cancel.dataset.role = 'cancel';
    cancel.textContent = c.cancel || '';
    ctl.dialog = { win: win, overlay: overlay };

    browse.addEventListener('click', function () { file.click(); });
    file.addEventListener('change', function () {
      chosen.textContent = file.files.length ? file.files[0].name : (c.noFile || '');
      status.textContent = '';
    });
    cancel.addEventListener('click', function () {
      closeUpload(ctl);
      T.liveSend(form, ctl, 'cancel');
    });
    send.addEventListener('click', function () {
      const f = file.files[0];
      if (!f) { status.textContent = c.noFile || ''; return; }
      // A convenience only: the server checks the size again.
      if (ctl.props.maxSize > 0 && f.size > ctl.props.maxSize) { status.textContent = c.tooLarge || ''; return; }
      send.disabled = true;
      status.textContent = c.uploading || '';
      const reader = new FileReader();
      reader.onload = function () {
        const url = String(reader.result);
        status.textContent = c.processing || '';
        T.liveSend(form, ctl, 'upload', { value: f.name, arg: url.slice(url.indexOf(',') + 1) });
      };
      reader.onerror = function () { send.disabled = false; status.textContent = c.failed || ''; };
      reader.readAsDataURL(f);
    });
  }

  T.kinds.upload = {
    create: function (ctl, form) { ctl.el = el('span', 'w-upload-host'); ctl.formRef = form; ctl.openSeq = 0; },
    update: function (ctl, p) {
      if ('open' in p) {
        if (!p.open) closeUpload(ctl);
        else if (p.openSeq !== ctl.openSeq) openUpload(ctl, ctl.formRef);
        ctl.openSeq = p.openSeq;
      }
    }
  };
})();
