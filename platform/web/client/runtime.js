// The browser side of the web form layer: renders the server's forms from
// JSON, sends the user's events, applies the UI operations of each reply.
//
// Rules it keeps:
//  1. One request at a time. Events that arise meanwhile wait in a queue; a
//     mask covers the page while a request runs.
//  2. The server decides every value. Typed values ride along with the next
//     request ("values") and count as delivered only when a reply says "ok".
//  3. A lost connection shows "Connection Error" and "Retrying..." and sends
//     the same request again (same sequence number), so the server can
//     answer a retry without running the event twice.
//  4. Every control element carries data-name, every form data-form.
//  5. No key is lost to a busy page: keys typed while a request runs are
//     played back in order when it is ready. A key never reaches a window
//     that came to the front after it was typed, nor a window behind a modal
//     one; a modal window keeps the keyboard (Tab stays inside it) until it
//     closes and then gives it back.
'use strict';
(function () {
  const TEXT_CONNECTION_ERROR = 'Connection Error';
  const TEXT_RETRYING = 'Retrying...';
  const F_KEY = /^F([1-9]|1[0-2])$/;

  let csrf = '';
  let seq = 0;
  let inFlight = false;
  let zTop = 100;
  let windowSeq = 0;        // numbers modal windows and boxes in the order they came to the front
  const queue = [];
  const forms = new Map();  // form id -> form record
  const boxes = [];         // open message boxes, newest last
  let mask = null;

  // ---- small helpers -------------------------------------------------------
  function el(tag, cls, parent) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (parent) parent.appendChild(e);
    return e;
  }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  // Writes a caption into `e`: a single "&" marks the access letter, which is
  // underlined and never shown as "&"; "&&" shows one "&". Returns the access
  // letter ("" when there is none).
  function setCaption(e, text) {
    text = text || '';
    e.textContent = '';
    if (text.indexOf('&') < 0) { e.textContent = text; return ''; }
    let plain = '';
    let key = '';
    for (let i = 0; i < text.length; i++) {
      const c = text.charAt(i);
      if (c !== '&') { plain += c; continue; }
      if (i + 1 >= text.length) break;  // a trailing "&" marks nothing
      const next = text.charAt(++i);
      if (next === '&' || key) { plain += next; continue; }
      if (plain) { e.appendChild(document.createTextNode(plain)); plain = ''; }
      el('u', 'w-accel', e).textContent = next;
      key = next;
    }
    if (plain) e.appendChild(document.createTextNode(plain));
    return key;
  }
  function px(v) { return v > 0 ? v + 'px' : ''; }

  // ---- busy mask -----------------------------------------------------------
  function ensureMask() {
    if (mask) return mask;
    mask = el('div', '', document.body);
    mask.id = 'w-mask';
    el('div', 'w-spinner', mask);
    const conn = el('div', 'w-conn', mask);
    el('div', 'w-conn-title', conn);
    el('div', 'w-conn-text', conn);
    return mask;
  }
  let maskTimer = null;
  function showMask() {
    const m = ensureMask();
    m.classList.add('w-on');
    clearTimeout(maskTimer);
    maskTimer = setTimeout(function () { m.classList.add('w-show'); }, 250);
  }
  function hideMask() {
    clearTimeout(maskTimer);
    if (mask) mask.className = '';
    setConnection('', '');
  }
  function setConnection(title, text) {
    const m = ensureMask();
    const conn = m.querySelector('.w-conn');
    conn.querySelector('.w-conn-title').textContent = title;
    conn.querySelector('.w-conn-text').textContent = text;
    conn.classList.toggle('w-on', title !== '' || text !== '');
    if (title) m.classList.add('w-show');
  }

  // ---- transport -----------------------------------------------------------
  // Posts `body` until the server answers; network failures are retried.
  async function post(url, body) {
    const text = JSON.stringify(body);
    let busyTries = 0;
    for (;;) {
      let res;
      try {
        res = await fetch(url, {
          method: 'POST', body: text, credentials: 'same-origin', cache: 'no-store',
          headers: { 'Content-Type': 'application/json' }
        });
      } catch (e) {
        setConnection(TEXT_CONNECTION_ERROR, '');
        await sleep(1200);
        setConnection(TEXT_CONNECTION_ERROR, TEXT_RETRYING);
        await sleep(1200);
        continue;
      }
      setConnection('', '');
      if (res.status === 403) return { status: 'forbidden' };
      if (!res.ok) return { status: 'error', code: res.status };
      let reply;
      try { reply = await res.json(); } catch (e) { return { status: 'error', code: res.status }; }
      if (reply.status === 'busy' && busyTries < 60) {
        busyTries++;
        await sleep(1000);
        continue;
      }
      return reply;
    }
  }

  // `delivered` runs when the server answered the event with "ok".
  function sendEvent(ev, delivered) {
    queue.push({ ev: ev, delivered: delivered });
    pump();
  }

  async function pump() {
    if (inFlight || queue.length === 0) return;
    inFlight = true;
    showMask();
    try {
      while (queue.length) {
        const item = queue.shift();
        const ev = item.ev;
        // An "edit" event only announces typing: the text goes when the
        // control is left, as ever.
        const pending = collectValues().filter(function (p) { return p.ctl !== item.ev.quiet; });
        delete ev.quiet;
        ev.values = pending.map(function (p) { return [p.form.id, p.ctl.id, p.value]; });
        ev.csrf = csrf;
        ev.seq = ++seq;
        const reply = await post('/_e', ev);
        if (reply.status === 'ok') {
          pending.forEach(function (p) { p.ctl.synced = p.value; });
          if (item.delivered) item.delivered();
          if (reply.csrf) csrf = reply.csrf;
          applyOps(reply.ops || []);
        } else if (reply.status === 'reload' || reply.status === 'forbidden') {
          location.reload();
          return;
        } else if (reply.status === 'error') {
          localBox('error', 'Error', 'The server could not handle the request (' + reply.code + ').');
        }
        // "refused": nothing happened; typed values stay pending.
      }
    } finally {
      inFlight = false;
      hideMask();
    }
    drainKeys();
  }

  async function start() {
    showMask();
    const reply = await post('/_s', {});
    hideMask();
    if (reply.status !== 'ok') {
      localBox('error', 'Error', 'The session could not be started.');
      return;
    }
    csrf = reply.csrf || '';
    applyOps(reply.ops || []);
    drainKeys();
  }

  // ---- values typed by the user -------------------------------------------
  function collectValues() {
    const out = [];
    forms.forEach(function (form) {
      form.controls.forEach(function (ctl) {
        if (!ctl.read) return;
        const v = ctl.read();
        if (v !== ctl.synced) out.push({ form: form, ctl: ctl, value: v });
      });
    });
    return out;
  }

  // The keys a server asked an edit for (its "keys" list, as the browser
  // names them; "char": any key that types one character) go to the server
  // instead of editing the text: Space opens a calendar, a letter a picker,
  // Backspace clears a bound. A key so sent starts a request, which stops
  // the playback of keys typed ahead until its reply is in.
  function sentKey(keys, e) {
    if (e.isComposing) return false;
    keys = keys || ['Backspace', 'Delete'];
    if (keys.indexOf(e.key) >= 0) return true;
    return keys.indexOf('char') >= 0 && Array.from(e.key).length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey;
  }
  function keySender(ctl, form, input) {
    input.addEventListener('keydown', function (e) {
      if (!ctl.live.has('keys') || !sentKey(ctl.props.keys, e)) return;
      e.preventDefault();
      liveSend(form, ctl, 'key', { key: { key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey } });
    });
  }

  function liveSend(form, ctl, type, extra, delivered) {
    const ev = { type: type, form: form.id, control: ctl.id };
    if (extra) Object.assign(ev, extra);
    sendEvent(ev, delivered);
  }

  // ---- operations ----------------------------------------------------------
  function applyOps(ops) {
    for (const op of ops) {
      switch (op.op) {
        case 'page': applyPage(op); break;
        case 'create': createForm(op.form); break;
        case 'destroy': destroyForm(op.form); break;
        case 'add': addControl(op); break;
        case 'remove': removeControl(op); break;
        case 'update': updateControl(op); break;
        case 'box': showBox(op); break;
        case 'url': openUrl(op); break;
        case 'focus': focusControl(op); break;
        case 'reload': location.reload(); return;
      }
    }
  }

  function applyPage(op) {
    const root = document.documentElement;
    if (op.dir) root.dir = op.dir;
    if (op.lang) root.lang = op.lang;
    if (op.theme) {
      const link = document.getElementById('w-theme');
      const href = '/_r/theme-' + encodeURIComponent(op.theme) + '.css';
      if (link && link.getAttribute('href') !== href) link.setAttribute('href', href);
    }
  }

  function openUrl(op) {
    if (op.target === '_self') location.assign(op.url);
    else window.open(op.url, '_blank', 'noopener');
  }

  // The server moves the focus on; an edit so reached has its text selected,
  // so that typing replaces it.
  function focusControl(op) {
    const form = forms.get(op.form);
    const ctl = form && form.controls.get(op.id);
    if (!ctl) return;
    const e = ctl.focusEl || ctl.el;
    e.focus();
    if (e.tagName === 'INPUT' && e.type === 'text' && !e.readOnly) e.select();
  }

  // ---- forms ---------------------------------------------------------------
  function createForm(spec) {
    const form = {
      id: spec.id, cls: spec.cls, name: spec.name, modal: !!spec.modal, main: !!spec.main,
      controls: new Map(), keys: false, overlay: null, el: null, root: null
    };
    forms.set(form.id, form);
    // Where the focus goes back to when the window closes, so that a picker or
    // dialog used from the keyboard hands the keyboard back to its caller.
    if (!form.main) form.opener = focusOwner();
    if (form.modal) {
      form.overlay = el('div', 'w-overlay', document.body);
      form.overlay.style.zIndex = ++zTop;
    }
    const win = el('div', form.main ? 'w-main' : 'w-window', null);
    win.dataset.form = spec.cls;
    win.dataset.name = spec.name;
    if (!form.main) {
      win.style.zIndex = ++zTop;
      const bar = el('div', 'w-titlebar', win);
      form.captionEl = el('span', 'w-caption', bar);
      const close = el('button', 'w-close', bar);
      close.type = 'button';
      close.textContent = '\u00d7';
      close.setAttribute('aria-label', 'Close');
      close.addEventListener('click', function () { sendEvent({ type: 'close', form: form.id }); });
    }
    form.el = win;
    win.wForm = form;
    // The form is also the root container of its controls.
    const root = buildControl(form, Object.assign({}, spec, { type: 'formbody' }));
    form.root = root;
    form.controls.set('', root);
    win.appendChild(root.el);
    if (form.main) document.body.insertBefore(win, document.body.firstChild);
    else document.body.appendChild(win);
    applyFormProps(form, spec);
    if (form.modal) {
      form.seq = ++windowSeq;
      if (!form.el.classList.contains('w-hidden')) focusInto(win);
    } else if (!form.main && !form.el.classList.contains('w-hidden')) {
      focusInto(win);
    }
    // A window that fills the page and has a close button of its own shows
    // no second one in its title bar.
    if (!form.main) win.classList.toggle('w-own-close', hasCancel(form));
  }

  function applyFormProps(form, p) {
    if ('caption' in p && form.captionEl) setCaption(form.captionEl, p.caption);
    if ('dir' in p) { if (p.dir) form.el.dir = p.dir; else form.el.removeAttribute('dir'); }
    if ('events' in p) {
      form.keys = p.events.split(',').indexOf('keys') >= 0;
      form.activates = p.events.split(',').indexOf('activate') >= 0;
    }
    if ('width' in p && !form.main) form.el.style.width = px(p.width);
    // A window's height is the least it takes: it grows with what it shows
    // (a panel that appears) up to the page's height, then scrolls inside.
    if ('height' in p && !form.main) form.el.style.minHeight = p.height > 0 ? 'min(' + p.height + 'px, 94vh)' : '';
    if ('maximized' in p && !form.main) form.el.classList.toggle('w-maximized', !!p.maximized);
    if ('visible' in p) {
      const shown = form.el.classList.contains('w-hidden') && p.visible;
      form.el.classList.toggle('w-hidden', !p.visible);
      // A window shown again is in front anew and takes the keyboard.
      if (shown && !form.main && form.root) {
        if (form.modal) form.seq = ++windowSeq;
        form.opener = focusOwner();
        focusInto(form.el);
      }
    }
  }

  function destroyForm(id) {
    const form = forms.get(id);
    if (!form) return;
    form.el.remove();
    if (form.overlay) form.overlay.remove();
    forms.delete(id);
    restoreFocus(form.opener);
  }

  // Gives the focus back to `opener` when the closed window took it along
  // (the focus fell to the page) and the opener is still shown; a focus the
  // server moved elsewhere meanwhile stays where it is.
  function restoreFocus(opener) {
    const now = document.activeElement;
    if (now && now !== document.body && now !== document.documentElement) return;
    if (!opener || opener === document.body || !opener.isConnected || opener.closest('.w-hidden')) return;
    opener.focus();
  }

  // The control that has the keyboard: a grid rather than its cell editor,
  // which closes when the focus leaves it.
  function focusOwner() {
    const a = document.activeElement;
    return (a && a.closest && a.closest('.w-grid')) || a;
  }

  function topWindow() {
    let top = null;
    let main = null;
    forms.forEach(function (f) {
      if (f.main) { main = f; return; }
      if (f.el.classList.contains('w-hidden')) return;
      if (!top || Number(f.el.style.zIndex) > Number(top.el.style.zIndex)) top = f;
    });
    return top || main;
  }

  function topModal() {
    let top = null;
    forms.forEach(function (f) { if (f.modal) top = f; });  // Map keeps insertion (show) order
    return top;
  }

  // ---- controls ------------------------------------------------------------
  // A control record: { id, type, name, el (carries data-name), props, live,
  // slots (containers), children (containers), read() (inputs), synced }.
  function buildControl(form, spec) {
    const ctl = { id: spec.id, type: spec.type, name: spec.name, form: form, props: {}, live: new Set(), children: [] };
    const make = KINDS[spec.type] || KINDS.unknown;
    make.create(ctl, form, spec);
    ctl.kind = make;
    if (spec.type !== 'formbody') {
      ctl.el.dataset.name = spec.name;
      form.controls.set(ctl.id, ctl);
    }
    ctl.el.classList.add('w-control');
    applyProps(ctl, spec);
    if (spec.children) spec.children.forEach(function (child) { appendChild(ctl, buildControl(form, child), -1); });
    return ctl;
  }

  function applyProps(ctl, p) {
    const e = ctl.el;
    if ('visible' in p) e.classList.toggle('w-hidden', !p.visible);
    if ('enabled' in p) {
      ctl.enabled = p.enabled;
      if ('disabled' in (ctl.focusEl || e)) (ctl.focusEl || e).disabled = !p.enabled;
      if (ctl.slots || ctl.type === 'radiogroup') e.classList.toggle('w-disabled', !p.enabled);
    }
    if ('hint' in p) { if (p.hint) e.title = p.hint; else e.removeAttribute('title'); }
    const sized = ctl.type !== 'formbody';  // a form's size is its window's
    if ('width' in p && sized) e.style.width = px(p.width);
    if ('height' in p && sized) e.style.height = px(p.height);
    if ('cls' in p) {
      if (ctl.extraCls) e.classList.remove(ctl.extraCls);
      ctl.extraCls = p.cls || '';
      if (ctl.extraCls) e.classList.add(ctl.extraCls);
    }
    if ('events' in p) ctl.live = new Set(p.events ? p.events.split(',') : []);
    if ('flow' in p && ctl.slots) {
      e.classList.toggle('w-flow-column', p.flow === 'column');
      ctl.slots.center.style.gap = p.spacing >= 0 ? p.spacing + 'px' : '';
    }
    const oldAlign = ctl.props.align;
    Object.assign(ctl.props, p);
    if ('align' in p && p.align !== oldAlign && ctl.parent) placeChild(ctl.parent, ctl);
    if (ctl.kind.update) ctl.kind.update(ctl, p);
  }

  function updateControl(op) {
    const form = forms.get(op.form);
    if (!form) return;
    if (op.id === '') applyFormProps(form, op.props);
    const ctl = form.controls.get(op.id);
    if (ctl) applyProps(ctl, op.props);
  }

  function addControl(op) {
    const form = forms.get(op.form);
    const parent = form && form.controls.get(op.parent || '');
    if (!parent) return;
    appendChild(parent, buildControl(form, op.control), op.index);
  }

  function forget(form, ctl) {
    form.controls.delete(ctl.id);
    ctl.children.forEach(function (c) { forget(form, c); });
  }

  function removeControl(op) {
    const form = forms.get(op.form);
    const ctl = form && form.controls.get(op.id);
    if (!ctl) return;
    ctl.el.remove();
    if (ctl.parent) ctl.parent.children.splice(ctl.parent.children.indexOf(ctl), 1);
    forget(form, ctl);
  }

  // Containers: top, [start | center | end], bottom, by each child's align.
  function makeSlots(ctl, host) {
    host.classList.add('w-container');
    const s = {};
    s.top = el('div', 'w-slot-top', host);
    const mid = el('div', 'w-slot-mid', host);
    s.start = el('div', 'w-slot-start', mid);
    s.center = el('div', 'w-slot-center', mid);
    s.end = el('div', 'w-slot-end', mid);
    s.bottom = el('div', 'w-slot-bottom', host);
    ctl.slots = s;
  }

  function slotOf(parent, child) {
    switch (child.props.align) {
      case 'top': return parent.slots.top;
      case 'bottom': return parent.slots.bottom;
      case 'start': return parent.slots.start;
      case 'end': return parent.slots.end;
      default: return parent.slots.center;
    }
  }

  function placeChild(parent, child) {
    const slot = slotOf(parent, child);
    child.el.classList.toggle('w-align-client', child.props.align === 'client');
    // Keep the children's order inside the slot.
    const i = parent.children.indexOf(child);
    let before = null;
    for (let j = i + 1; j < parent.children.length; j++) {
      if (parent.children[j].el.parentNode === slot) { before = parent.children[j].el; break; }
    }
    slot.insertBefore(child.el, before);
    const center = parent.slots.center;
    center.classList.toggle('w-has-client', !!center.querySelector(':scope > .w-align-client'));
  }

  function appendChild(parent, child, index) {
    if (!parent.slots) return;
    child.parent = parent;
    if (index < 0 || index > parent.children.length) index = parent.children.length;
    parent.children.splice(index, 0, child);
    placeChild(parent, child);
  }

  // Shows data rows first .. first + count - 1 in `rows`, the row elements of
  // a virtual list in page order (which stays the display order), `at(row)`
  // telling the data row an element shows. Moving an element makes the
  // renderer build its layout objects and style again, about as much garbage
  // again as refilling it: so a scroll by less than half the rows (or any
  // scroll with `rotate`) moves the elements that left the view to the other
  // end and refills only them, and a longer one refills every element where
  // it stands. `fill` touches only what differs, so a row that kept its
  // element costs nearly nothing.
  function placeRows(parent, rows, first, count, at, make, fill, rotate) {
    const shift = rows.length ? first - at(rows[0]) : 0;
    if (shift !== 0 && (rotate || Math.abs(shift) < Math.min(rows.length, count) / 2)) {
      for (let i = Math.min(Math.abs(shift), rows.length); i > 0; i--) {
        if (shift > 0) { const row = rows.shift(); parent.appendChild(row); rows.push(row); }
        else { const row = rows.pop(); parent.insertBefore(row, rows[0] || null); rows.unshift(row); }
      }
    }
    while (rows.length < count) rows.push(parent.appendChild(make()));
    while (rows.length > count) rows.pop().remove();
    for (let k = 0; k < count; k++) fill(rows[k], first + k);
  }

  function textAlignClass(e, align) {
    e.classList.toggle('w-ta-center', align === 'center');
    e.classList.toggle('w-ta-end', align === 'end');
  }

  function passesFilter(text, filter) {
    switch (filter) {
      case 'digits': return /^[0-9]*$/.test(text);
      case 'integer': return /^-?[0-9]*$/.test(text);
      case 'decimal': return /^-?[0-9]*\.?[0-9]*$/.test(text);
      case 'name': return NAME_TEXT.test(text);
      default: return true;
    }
  }

  // A plain name: Latin and Arabic letters, digits, "_", "(", ")" and "-".
  const NAME_CHAR = /[A-Za-z0-9_()\-\u0621-\u063A\u0641-\u064A]/;
  const NAME_TEXT = /^[A-Za-z0-9_()\-\u0621-\u063A\u0641-\u064A]*$/;

  // Drops what a filter does not take (typed or pasted), keeping the rest.
  function cleanForFilter(text, filter) {
    if (filter === 'name') return Array.from(text).filter(function (ch) { return NAME_CHAR.test(ch); }).join('');
    const minus = (filter === 'integer' || filter === 'decimal') && text.charAt(0) === '-' ? '-' : '';
    let out = '';
    let dot = false;
    for (const ch of text) {
      if (ch >= '0' && ch <= '9') out += ch;
      else if (ch === '.' && filter === 'decimal' && !dot) { out += ch; dot = true; }
    }
    return minus + out;
  }

  function clickable(ctl, form) {
    ctl.el.addEventListener('click', function () {
      if (ctl.live.has('click') && ctl.enabled !== false) liveSend(form, ctl, 'click');
    });
    ctl.el.addEventListener('dblclick', function () {
      if (ctl.live.has('dblclick') && ctl.enabled !== false) liveSend(form, ctl, 'dblclick');
    });
  }

  // The first keystroke in a control bound to a record puts the record into
  // edit on the server at once (its Save and Cancel come on).
  function editAnnouncer(ctl, form) {
    return function () {
      if (!ctl.live.has('edit') || ctl.editSent || ctl.read() === ctl.synced) return;
      ctl.editSent = true;
      sendEvent({ type: 'edit', form: form.id, control: ctl.id, quiet: ctl });
    };
  }

  function changeSender(ctl, form) {
    return function () {
      if (!ctl.live.has('change')) return;
      const v = ctl.read();
      if (v === ctl.synced) return;
      liveSend(form, ctl, 'change', { value: v }, function () { ctl.synced = v; ctl.editSent = false; });
    };
  }

  const KINDS = {
    formbody: {
      create: function (ctl) { ctl.el = el('div', 'w-form-body'); makeSlots(ctl, ctl.el); }
    },
    panel: {
      create: function (ctl, form) {
        ctl.el = el('div', 'w-panel');
        ctl.captionEl = el('div', 'w-panel-caption', ctl.el);
        makeSlots(ctl, ctl.el);
        clickable(ctl, form);
      },
      update: function (ctl, p) {
        if ('caption' in p) { setCaption(ctl.captionEl, p.caption); ctl.captionEl.hidden = !p.caption; }
        if ('border' in p) ctl.el.classList.toggle('w-border', p.border);
      }
    },
    label: {
      create: function (ctl, form) { ctl.el = el('div', 'w-label'); clickable(ctl, form); },
      update: function (ctl, p) {
        if ('caption' in p) setCaption(ctl.el, p.caption);
        if ('textAlign' in p) textAlignClass(ctl.el, p.textAlign);
        if ('wrap' in p) ctl.el.classList.toggle('w-wrap', p.wrap);
        if ('bold' in p) ctl.el.classList.toggle('w-bold', p.bold);
      }
    },
    button: {
      create: function (ctl, form) {
        ctl.el = el('button', 'w-button');
        ctl.el.type = 'button';
        ctl.img = el('img', '', ctl.el);
        ctl.img.alt = '';
        ctl.img.hidden = true;
        ctl.captionEl = el('span', 'w-caption', ctl.el);
        clickable(ctl, form);
      },
      update: function (ctl, p) {
        if ('caption' in p) {
          const key = setCaption(ctl.captionEl, p.caption);
          if (key) ctl.el.accessKey = key.toLowerCase(); else ctl.el.removeAttribute('accesskey');
        }
        if ('image' in p) { ctl.img.hidden = !p.image; if (p.image) ctl.img.src = p.image; else ctl.img.removeAttribute('src'); }
        if ('default' in p) ctl.el.classList.toggle('w-default', p.default);
      }
    },
    edit: {
      create: function (ctl, form) {
        ctl.el = el('input', 'w-edit');
        ctl.el.type = 'text';
        ctl.el.autocomplete = 'off';
        ctl.read = function () { return ctl.el.value; };
        ctl.synced = '';
        ctl.good = '';
        const send = changeSender(ctl, form);
        const announce = editAnnouncer(ctl, form);
        ctl.el.addEventListener('input', function () {
          const v = ctl.el.value;
          if (!passesFilter(v, ctl.props.filter)) {
            const cleaned = cleanForFilter(v, ctl.props.filter);
            ctl.el.value = passesFilter(cleaned, ctl.props.filter) ? cleaned : ctl.good;
          }
          // Typed or pasted characters outside the edit's own set are dropped.
          const allowed = ctl.props.allowed;
          if (allowed) {
            const kept = Array.from(ctl.el.value).filter(function (ch) { return allowed.indexOf(ch) >= 0; }).join('');
            if (kept !== ctl.el.value) ctl.el.value = kept;
          }
          ctl.good = ctl.el.value;
          announce();
          // A full fixed-width part goes to the server at once.
          const max = ctl.props.maxLength || 0;
          if (ctl.props.submitFull && max > 0 && Array.from(ctl.el.value).length >= max) send();
        });
        ctl.el.addEventListener('change', send);
        keySender(ctl, form, ctl.el);
      },
      update: function (ctl, p) {
        const e = ctl.el;
        if ('value' in p) { e.value = p.value; ctl.synced = p.value; ctl.good = p.value; ctl.editSent = false; }
        if ('maxLength' in p) { if (p.maxLength > 0) e.maxLength = p.maxLength; else e.removeAttribute('maxlength'); }
        if ('readOnly' in p) e.readOnly = p.readOnly;
        if ('password' in p) { e.type = p.password ? 'password' : 'text'; e.autocomplete = p.password ? 'new-password' : 'off'; }
        if ('filter' in p) e.inputMode = p.filter ? 'numeric' : 'text';
        if ('textAlign' in p) textAlignClass(e, p.textAlign);
        if ('placeholder' in p) e.placeholder = p.placeholder;
      }
    },
    memo: {
      create: function (ctl, form) {
        ctl.el = el('textarea', 'w-memo');
        ctl.read = function () { return ctl.el.value.replace(/\r\n?/g, '\n'); };
        ctl.synced = '';
        ctl.el.addEventListener('input', editAnnouncer(ctl, form));
        ctl.el.addEventListener('change', changeSender(ctl, form));
      },
      update: function (ctl, p) {
        if ('value' in p) { ctl.el.value = p.value; ctl.synced = p.value; ctl.editSent = false; }
        if ('maxLength' in p) { if (p.maxLength > 0) ctl.el.maxLength = p.maxLength; else ctl.el.removeAttribute('maxlength'); }
        if ('readOnly' in p) ctl.el.readOnly = p.readOnly;
        if ('wrap' in p) ctl.el.classList.toggle('w-nowrap', !p.wrap);
      }
    },
    check: {
      create: function (ctl, form) {
        ctl.el = el('label', 'w-check');
        ctl.box = el('input', '', ctl.el);
        ctl.box.type = 'checkbox';
        ctl.focusEl = ctl.box;
        ctl.captionEl = el('span', '', ctl.el);
        ctl.read = function () { return ctl.box.checked ? '1' : '0'; };
        ctl.synced = '0';
        ctl.box.addEventListener('click', function (e) { if (ctl.props.readOnly) e.preventDefault(); });
        ctl.box.addEventListener('change', changeSender(ctl, form));
      },
      update: function (ctl, p) {
        if ('caption' in p) setCaption(ctl.captionEl, p.caption);
        if ('checked' in p) { ctl.box.checked = p.checked; ctl.synced = p.checked ? '1' : '0'; }
      }
    },
    radiogroup: {
      create: function (ctl, form) {
        ctl.el = el('fieldset', 'w-radio');
        ctl.legend = el('legend', '', ctl.el);
        ctl.items = el('div', 'w-items', ctl.el);
        ctl.group = 'w-rg-' + form.id + '-' + ctl.id;
        ctl.read = function () {
          const boxes = ctl.items.querySelectorAll('input');
          for (let i = 0; i < boxes.length; i++) if (boxes[i].checked) return String(i);
          return '-1';
        };
        ctl.synced = '-1';
        ctl.onChange = changeSender(ctl, form);
      },
      update: function (ctl, p) {
        if ('caption' in p) { setCaption(ctl.legend, p.caption); ctl.legend.hidden = !p.caption; }
        if ('items' in p) {
          ctl.items.textContent = '';
          p.items.forEach(function (text, i) {
            const lab = el('label', '', ctl.items);
            const r = el('input', '', lab);
            r.type = 'radio';
            r.name = ctl.group;
            r.value = String(i);
            r.addEventListener('change', ctl.onChange);
            el('span', '', lab).textContent = text;
          });
        }
        if ('columns' in p) ctl.items.style.gridTemplateColumns = 'repeat(' + Math.max(1, p.columns) + ', auto)';
        if ('index' in p || 'items' in p) {
          const i = ctl.props.index;
          ctl.items.querySelectorAll('input').forEach(function (r, j) { r.checked = j === i; });
          ctl.synced = String(i);
        }
      }
    },
    combo: {
      create: function (ctl, form) { ctl.formRef = form; buildCombo(ctl, false); },
      update: function (ctl, p) {
        if ('editable' in p && p.editable !== ctl.editable) buildCombo(ctl, p.editable);
        if ('items' in p || ('editable' in p)) fillCombo(ctl);
        if ('readOnly' in p) {
          if (ctl.editable) ctl.el.readOnly = p.readOnly;
          else ctl.el.classList.toggle('w-disabled', p.readOnly);
        }
        if ('index' in p || 'value' in p || 'items' in p || 'editable' in p) {
          if (ctl.editable) { ctl.el.value = ctl.props.value || ''; }
          else { ctl.el.selectedIndex = ctl.props.index >= 0 ? ctl.props.index + 1 : 0; }
          ctl.synced = ctl.read();
        }
      }
    },
    // Caption and control pairs in aligned rows: a CSS grid of `columns`
    // pairs, filled in reading order (see platform/web/Layout.h).
    fieldgrid: {
      create: function (ctl) {
        ctl.el = el('div', 'w-fieldgrid');
        ctl.slots = { top: ctl.el, bottom: ctl.el, start: ctl.el, end: ctl.el, center: ctl.el };
      },
      update: function (ctl, p) {
        if ('columns' in p) {
          ctl.el.style.gridTemplateColumns = 'repeat(' + Math.max(1, p.columns) + ', max-content minmax(8em, 1fr))';
        }
        if ('spacing' in p) ctl.el.style.gap = '';  // the grid keeps its own row and column gaps
      }
    },
    image: {
      create: function (ctl, form) { ctl.el = el('img', 'w-image'); ctl.el.alt = ''; clickable(ctl, form); },
      update: function (ctl, p) {
        if ('src' in p) { if (p.src) ctl.el.src = p.src; else ctl.el.removeAttribute('src'); }
        if ('stretch' in p) ctl.el.classList.toggle('w-stretch', p.stretch);
      }
    },
    unknown: {
      create: function (ctl, form, spec) {
        ctl.el = el('div', 'w-unknown');
        ctl.el.textContent = spec.type;
        if (spec.children) makeSlots(ctl, ctl.el);
      }
    }
  };

  // A list combo is a <select> whose first option means "nothing chosen"; an
  // editable one an <input> with a <datalist>.
  function buildCombo(ctl, editable) {
    const old = ctl.el;
    ctl.editable = editable;
    let e;
    if (editable) {
      e = el('input', 'w-combo');
      e.type = 'text';
      ctl.list = el('datalist', '', document.body);
      ctl.list.id = 'w-dl-' + ctl.formRef.id + '-' + ctl.id;
      e.setAttribute('list', ctl.list.id);
      ctl.read = function () { return e.value; };
    } else {
      e = el('select', 'w-combo');
      if (ctl.list) { ctl.list.remove(); ctl.list = null; }
      ctl.read = function () { return String(e.selectedIndex - 1); };
    }
    e.addEventListener('change', changeSender(ctl, ctl.formRef));
    if (old) {
      for (const a of ['title', 'style']) if (old.hasAttribute(a)) e.setAttribute(a, old.getAttribute(a));
      e.dataset.name = old.dataset.name;
      e.className = old.className;
      old.replaceWith(e);
    }
    ctl.el = e;
    ctl.synced = ctl.read();
  }

  function fillCombo(ctl) {
    const items = ctl.props.items || [];
    if (ctl.editable) {
      ctl.list.textContent = '';
      items.forEach(function (t) { el('option', '', ctl.list).value = t; });
    } else {
      ctl.el.textContent = '';
      el('option', '', ctl.el).textContent = '';
      items.forEach(function (t) { el('option', '', ctl.el).textContent = t; });
    }
  }

  // ---- message boxes -------------------------------------------------------
  function showBox(op) {
    const overlay = el('div', 'w-overlay', document.body);
    overlay.style.zIndex = ++zTop;
    const win = el('div', 'w-window w-box', document.body);
    win.style.zIndex = ++zTop;
    win.dataset.box = op.kind;
    win.dir = op.rtl ? 'rtl' : 'ltr';
    const bar = el('div', 'w-titlebar', win);
    el('span', 'w-caption', bar).textContent = op.caption;
    const close = el('button', 'w-close', bar);
    close.type = 'button';
    close.textContent = '\u00d7';
    const body = el('div', 'w-box-body', win);
    el('div', 'w-icon w-icon-' + op.kind, body);
    const text = el('div', 'w-box-text', body);
    text.textContent = op.text;
    if (op.bold) text.classList.add('w-bold');
    const row = el('div', 'w-box-buttons', win);
    const box = { op: op, win: win, overlay: overlay, buttons: [], opener: focusOwner(), seq: ++windowSeq };
    op.buttons.forEach(function (b) {
      const button = el('button', 'w-button', row);
      button.type = 'button';
      button.textContent = b.caption;
      button.dataset.result = b.result;
      if (b.result === op.default) button.classList.add('w-default');
      button.addEventListener('click', function () { answerBox(box, b.result); });
      box.buttons.push(button);
    });
    close.addEventListener('click', function () { answerBox(box, 8); });
    boxes.push(box);
    const def = row.querySelector('.w-default') || box.buttons[0];
    if (def) def.focus();
  }

  function localBox(kind, caption, text) {
    showBox({ id: 0, await: false, kind: kind, caption: caption, text: text, default: 1, rtl: false, bold: false,
      buttons: [{ result: 1, caption: 'OK' }] });
  }

  function answerBox(box, result) {
    const i = boxes.indexOf(box);
    if (i < 0) return;
    boxes.splice(i, 1);
    box.win.remove();
    box.overlay.remove();
    restoreFocus(box.opener);
    if (box.op.await) sendEvent({ type: 'answer', box: box.op.id, result: result });
  }

  // ---- keys ----------------------------------------------------------------
  function formOf(target) {
    const win = target && target.closest ? target.closest('[data-form]') : null;
    let found = null;
    forms.forEach(function (f) { if (f.el === win) found = f; });
    return found;
  }

  document.addEventListener('keydown', function (e) {
    if (boxes.length) {
      const box = boxes[boxes.length - 1];
      if (e.key === 'Escape') { e.preventDefault(); answerBox(box, 8); }
      else if (e.key === 'Enter' && !(e.target && e.target.tagName === 'BUTTON')) {
        e.preventDefault();
        answerBox(box, box.op.default);
      }
      return;
    }
    // Keys go to the window they were typed in; typed on the page itself, to
    // the front window (a modal one, else the topmost shown), never to a
    // window underneath.
    const modal = topModal();
    const form = modal || formOf(e.target) || topWindow();
    if (!form) return;
    const key = e.key;
    const tag = e.target && e.target.tagName;
    let wanted = false;
    if (F_KEY.test(key)) wanted = form.keys;
    else if (key === 'Enter') wanted = tag !== 'TEXTAREA' && tag !== 'BUTTON' &&
      (form.keys || !!form.el.querySelector('.w-button.w-default:not(:disabled)'));
    else if (key === 'Escape') wanted = form.keys || form.modal || hasCancel(form);
    if (!wanted) return;
    e.preventDefault();
    sendEvent({ type: 'key', form: form.id, key: { key: key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey } });
  });

  // ---- the window in front and its keyboard -------------------------------
  // The newest visible message box or modal form, with the number it got
  // when it came to the front.
  function frontWindow() {
    let front = null;
    boxes.forEach(function (b) { if (!front || b.seq > front.seq) front = { el: b.win, seq: b.seq }; });
    forms.forEach(function (f) {
      if (f.modal && f.seq && !f.el.classList.contains('w-hidden') && (!front || f.seq > front.seq)) {
        front = { el: f.el, seq: f.seq };
      }
    });
    return front;
  }

  function shown(e) { return e.getClientRects().length > 0 && !e.closest('.w-hidden'); }

  // What Tab visits inside `scope`, in page order: a radio group once, at its
  // checked button when it has one.
  function tabbables(scope) {
    return Array.from(scope.querySelectorAll('input,select,textarea,button,[tabindex]')).filter(function (e) {
      if (e.tabIndex < 0 || e.disabled || e.type === 'hidden' || !shown(e)) return false;
      if (e.type === 'radio' && !e.checked && e.name) {
        const group = scope.querySelectorAll('input[type=radio][name="' + e.name + '"]');
        return !Array.from(group).some(function (r) { return r.checked; }) && group[0] === e;
      }
      return true;
    });
  }

  function firstField(scope) {
    return Array.from(scope.querySelectorAll(
      'input:not([disabled]):not([readonly]),select:not([disabled]),textarea:not([disabled])'))
      .find(function (e) { return e.tabIndex >= 0 && e.type !== 'hidden' && shown(e); }) || null;
  }

  // Gives the keyboard to a window that opened: its first field, else the
  // first control Tab reaches (a grid, a tree, a button), else the window.
  function focusInto(win) {
    if (win.contains(document.activeElement) && document.activeElement !== win) return;
    const target = firstField(win) || tabbables(win)[0];
    if (target) {
      target.focus();
      if (target.tagName === 'INPUT' && target.type === 'text' && !target.readOnly) target.select();
      return;
    }
    win.tabIndex = -1;
    win.focus();
  }

  function moveTab(scope, back) {
    const all = tabbables(scope);
    if (!all.length) return;
    const now = document.activeElement;
    let i = all.indexOf(now);
    if (i < 0) i = all.findIndex(function (e) { return e.contains(now); });
    const next = i < 0 ? all[back ? all.length - 1 : 0] : all[(i + (back ? -1 : 1) + all.length) % all.length];
    next.focus();
    if (next.tagName === 'INPUT' && next.type === 'text') next.select();
  }

  // A popup menu lies outside its window's element but belongs to it.
  function inside(win, e) { return win.contains(e) || !!(e && e.closest && e.closest('.w-popup')); }

  // The focus never stays behind the window in front: it goes back to where
  // it was in that window.
  document.addEventListener('focusin', function (e) {
    const front = frontWindow();
    if (!front) return;
    if (inside(front.el, e.target)) { front.el.lastFocus = e.target; return; }
    const last = front.el.lastFocus;
    if (last && last.isConnected && front.el.contains(last) && shown(last) && !last.disabled) last.focus();
    else focusInto(front.el);
  });

  // ---- the window the user works in ---------------------------------------
  // A form comes to the front again when the user returns to it from another
  // window (the keyboard or the pointer goes into it), or when the window in
  // front of it closes and hands the keyboard back; a form that listens then
  // hears "activate". The first time a window is worked in is its showing,
  // not a return. A modeless window the pointer goes into is raised over the
  // other modeless ones.
  let activeForm = null;
  function formOf(e) {
    const win = e && e.closest ? e.closest('.w-window, .w-main') : null;
    const form = win ? win.wForm : null;
    return form && forms.get(form.id) === form ? form : null;
  }
  function enterForm(target) {
    const front = frontWindow();
    if (front && !inside(front.el, target)) return;  // the focus is on its way back to the front window
    const form = formOf(target);
    if (!form || form === activeForm) return;
    activeForm = form;
    if (!form.main && !form.modal && !front) form.el.style.zIndex = ++zTop;
    const returning = !!form.worked;
    form.worked = true;
    if (returning && form.activates) sendEvent({ type: 'activate', form: form.id });
  }
  document.addEventListener('focusin', function (e) { enterForm(e.target); });
  document.addEventListener('pointerdown', function (e) { enterForm(e.target); }, true);

  // ---- type-ahead ----------------------------------------------------------
  // Keys typed while a request runs wait here, in order, and are played back
  // when the page is ready, as a terminal's type-ahead: a key is never lost
  // to a busy page. A key never reaches a box or modal window that came to
  // the front after it was typed (a queued Enter must not answer a question
  // nobody has read): such keys are dropped and the window flashes.
  const typed = [];
  let replaying = false;
  const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'NumLock', 'Dead',
    'Process', 'Unidentified']);

  function keyOf(e) {
    return { key: e.key, code: e.code, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey, meta: e.metaKey,
      seq: windowSeq };
  }

  window.addEventListener('keydown', function (e) {
    if (replaying || MODIFIERS.has(e.key) || e.isComposing) return;
    if (inFlight || typed.length) {
      e.preventDefault();
      e.stopImmediatePropagation();
      typed.push(keyOf(e));
      return;
    }
    const front = frontWindow();
    if (!front) return;
    if (!inside(front.el, e.target) || e.key === 'Tab') {
      // A key aimed behind the window in front goes to that window; Tab
      // stays inside it.
      e.preventDefault();
      e.stopImmediatePropagation();
      deliver(keyOf(e));
    }
  }, true);

  // Text that comes without a key of its own (an input method, a keyboard
  // layout the browser types through) queues as its characters.
  window.addEventListener('beforeinput', function (e) {
    if (replaying || !(inFlight || typed.length) || e.inputType !== 'insertText' || !e.data) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    for (const ch of e.data) typed.push({ key: ch, code: '', shift: false, ctrl: false, alt: false, meta: false, seq: windowSeq });
  }, true);

  function drainKeys() {
    while (!inFlight && typed.length) deliver(typed.shift());
  }

  function signDropped(win) {
    win.dataset.droppedKeys = String(Number(win.dataset.droppedKeys || 0) + 1);
    win.classList.remove('w-keys-dropped');
    void win.offsetWidth;  // restarts the flash
    win.classList.add('w-keys-dropped');
  }

  // Plays one key back at the focused control: its own handlers first, then
  // what the browser would have done with it.
  function deliver(k) {
    const front = frontWindow();
    if (front && front.seq > k.seq) { signDropped(front.el); return; }
    let target = document.activeElement || document.body;
    if (front && !inside(front.el, target)) {
      focusInto(front.el);
      target = document.activeElement || front.el;
    }
    const ev = new KeyboardEvent('keydown', { key: k.key, code: k.code, shiftKey: k.shift, ctrlKey: k.ctrl,
      altKey: k.alt, metaKey: k.meta, bubbles: true, cancelable: true, composed: true });
    replaying = true;
    try {
      if (target.dispatchEvent(ev)) defaultAction(target, k, front);
    } finally {
      replaying = false;
    }
  }

  const TEXT_INPUTS = new Set(['text', 'password', 'search', 'email', 'url', 'tel', 'number']);

  function defaultAction(t, k, front) {
    const tag = t.tagName;
    const plain = !k.ctrl && !k.alt && !k.meta;
    if (!plain) return;
    if (k.key === 'Tab') { moveTab(front ? front.el : document.body, k.shift); return; }
    const text = (tag === 'INPUT' && TEXT_INPUTS.has(t.type)) || tag === 'TEXTAREA';
    if (text) {
      const writable = !t.readOnly && !t.disabled;
      if (writable && k.key.length === 1) document.execCommand('insertText', false, k.key);
      else if (writable && k.key === 'Backspace') document.execCommand('delete');
      else if (writable && k.key === 'Delete') document.execCommand('forwardDelete');
      else if (writable && k.key === 'Enter' && tag === 'TEXTAREA') document.execCommand('insertText', false, '\n');
      else moveCaret(t, k);
      return;
    }
    if ((tag === 'BUTTON' && (k.key === 'Enter' || k.key === ' ')) ||
        (tag === 'INPUT' && (t.type === 'checkbox' || t.type === 'radio') && k.key === ' ')) {
      t.click();
      return;
    }
    if (tag === 'SELECT' && !t.disabled) {
      let i = t.selectedIndex;
      if (k.key === 'ArrowDown' || k.key === 'ArrowRight') i++;
      else if (k.key === 'ArrowUp' || k.key === 'ArrowLeft') i--;
      else if (k.key === 'Home') i = 0;
      else if (k.key === 'End') i = t.options.length - 1;
      else return;
      i = Math.max(0, Math.min(t.options.length - 1, i));
      if (i === t.selectedIndex) return;
      t.selectedIndex = i;
      t.dispatchEvent(new Event('input', { bubbles: true }));
      t.dispatchEvent(new Event('change', { bubbles: true }));
    }
  }

  function moveCaret(t, k) {
    const rtl = getComputedStyle(t).direction === 'rtl';
    const len = t.value.length;
    let at = t.selectionDirection === 'backward' ? t.selectionStart : t.selectionEnd;
    if (k.key === 'Home') at = 0;
    else if (k.key === 'End') at = len;
    else if (k.key === 'ArrowLeft') at += rtl ? 1 : -1;
    else if (k.key === 'ArrowRight') at += rtl ? -1 : 1;
    else return;
    at = Math.max(0, Math.min(len, at));
    if (k.shift) {
      const anchor = t.selectionDirection === 'backward' ? t.selectionEnd : t.selectionStart;
      t.setSelectionRange(Math.min(anchor, at), Math.max(anchor, at), at < anchor ? 'backward' : 'forward');
    } else {
      t.setSelectionRange(at, at);
    }
  }

  // ---- double clicks under the busy mask -----------------------------------
  // The first click of a double click on a grid row that is not current
  // sends the row change and raises the mask. The second click may then fall
  // on the mask, or be pressed on the mask and released on the row after the
  // reply lowered it (its click and double click then go to the page, which
  // both targets share). Either way the double click goes on to the grid or
  // tree row under the pointer, whose event queues behind the row change.
  const ROW_TARGETS = '.w-grid-cell, .w-tree-row';
  document.addEventListener('dblclick', function (e) {
    if (!e.isTrusted) return;
    if (e.target && e.target.closest && e.target.closest(ROW_TARGETS)) return;
    const m = ensureMask();
    const was = m.style.visibility;
    m.style.visibility = 'hidden';
    const under = document.elementFromPoint(e.clientX, e.clientY);
    m.style.visibility = was;
    if (!under || !under.closest(ROW_TARGETS)) return;
    e.stopPropagation();
    under.dispatchEvent(new MouseEvent('dblclick', {
      bubbles: true, cancelable: true, clientX: e.clientX, clientY: e.clientY, detail: 2,
      shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey }));
  }, true);

  function hasCancel(form) {
    let found = false;
    form.controls.forEach(function (c) { if (c.type === 'button' && c.props.cancel) found = true; });
    return found;
  }

  // Control kinds in files of their own (controls-*.js, loaded after this
  // file) add themselves to KINDS through this object before start runs.
  window.Tallorix = {
    kinds: KINDS, el: el, clickable: clickable, changeSender: changeSender, editAnnouncer: editAnnouncer,
    liveSend: liveSend, keySender: keySender,
    sendEvent: sendEvent, makeSlots: makeSlots, textAlignClass: textAlignClass, placeRows: placeRows,
    setCaption: setCaption
  };
  if (document.readyState === 'complete') start();
  else document.addEventListener('DOMContentLoaded', start);
})();
