// The component library's own looks: the bilingual label with its frame and
// text styles, and the edit with a "..." button.
'use strict';
(function () {
  const T = window.Tallorix;
  const el = T.el;

  T.kinds.xlabel = {
    create: function (ctl, form) {
      ctl.el = el('div', 'w-label w-xlabel');
      ctl.el.style.display = 'flex';
      ctl.text = el('span', '', ctl.el);
      T.clickable(ctl, form);
    },
    update: function (ctl, p) {
      const e = ctl.el;
      const s = ctl.text.style;
      if ('caption' in p) ctl.text.textContent = p.caption;
      if ('textAlign' in p) e.style.justifyContent = p.textAlign === 'center' ? 'center' : (p.textAlign === 'end' ? 'flex-end' : 'flex-start');
      if ('wrap' in p) e.classList.toggle('w-wrap', p.wrap);
      if ('dir' in p) e.dir = p.dir;
      if ('font' in p) s.fontFamily = p.font ? '"' + p.font + '", var(--w-font)' : '';
      if ('fontSize' in p) s.fontSize = p.fontSize > 0 ? p.fontSize + 'pt' : '';
      if ('color' in p) s.color = p.color;
      if ('fontBold' in p || 'bold' in p) s.fontWeight = (ctl.props.fontBold || ctl.props.bold) ? 'bold' : '';
      if ('fontItalic' in p) s.fontStyle = p.fontItalic ? 'italic' : '';
      if ('bg' in p) e.style.background = p.bg;
      if ('layout' in p) e.style.alignItems = p.layout === 'top' ? 'flex-start' : (p.layout === 'bottom' ? 'flex-end' : 'center');
      if ('frame' in p) e.style.border = p.frame ? '1px ' + p.frame : '';
      if ('frame' in p) e.style.padding = p.frame ? '1px 2px' : '';
      if ('textStyle' in p || 'shade' in p || 'shadowPos' in p) {
        const q = ctl.props;
        const n = q.shadowPos || 1;
        if (q.textStyle === '3d') s.textShadow = '-1px -1px 0 #fff, 1px 1px 0 ' + q.shade;
        else if (q.textStyle === 'shadow') s.textShadow = n + 'px ' + n + 'px 0 ' + q.shade;
        else s.textShadow = '';
      }
      if ('enabled' in p) s.opacity = p.enabled ? '' : '0.5';  // a disabled label draws greyed text
    }
  };

  T.kinds.comboedit = {
    create: function (ctl, form) {
      const box = el('span', 'w-comboedit', null);
      box.style.display = 'inline-flex';
      const input = el('input', 'w-edit', box);
      input.style.flex = '1 1 auto';
      input.style.minWidth = '0';
      T.makeNumberEdit(ctl, form, input);
      const button = el('button', 'w-button', box);
      button.type = 'button';
      button.textContent = '...';
      button.tabIndex = -1;
      button.style.width = '18px';
      button.style.height = '17px';
      button.style.padding = '0';
      button.addEventListener('click', function () { if (ctl.enabled !== false) T.liveSend(form, ctl, 'button'); });
      ctl.input = input;
      ctl.el = box;
      ctl.focusEl = input;
    },
    update: function (ctl, p) { T.updateNumberEdit(ctl, p, ctl.input); }
  };
})();
