// The URL frame control kind ("urlframe"): an <iframe> showing a page of this
// server, such as a report PDF from the session's cache folder. The server
// only ever sends paths of its own origin, and so does this file: anything
// else leaves the frame blank. (No sandbox attribute: the browser's PDF viewer
// refuses to run inside a sandboxed frame.)
(function () {
  'use strict';
  const T = window.Tallorix;
  T.kinds.urlframe = {
    create: function (ctl) {
      const f = T.el('iframe', 'w-urlframe');
      f.setAttribute('referrerpolicy', 'same-origin');
      f.style.border = '0';
      f.style.display = 'block';
      f.style.minWidth = '0';
      f.style.minHeight = '0';
      ctl.el = f;
    },
    update: function (ctl, p) {
      if (!('url' in p)) return;
      const u = typeof p.url === 'string' ? p.url : '';
      const own = u.charAt(0) === '/' && u.charAt(1) !== '/' && u.charAt(1) !== '\\';
      if (own) ctl.el.src = u;
      else ctl.el.removeAttribute('src');
    }
  };
})();
