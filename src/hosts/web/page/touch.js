// Touch and the mouse on the picture, and the page's keys: a tap (or click) where the
// program waits for any key is that key; on a menu item, the keys that bring it to the
// middle and open it (the program's host knows the screen and sends them); where an
// answer is typed, it raises the on-screen keyboard. A swipe in the viewer scrolls it a
// line for each line's height moved. The bar of keys is there on touch screens and can
// be shown on a desktop.
(() => {
  const app = Module.appgen;
  const canvas = document.getElementById('screen');
  const field = document.getElementById('typing');
  const bar = document.getElementById('key-bar');
  const toggle = document.getElementById('show-keys');
  const touchScreen = matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
  document.body.classList.toggle('touch', touchScreen);
  // The keyboard's help says nothing to a touch screen's reader.
  if (touchScreen) {
    field.removeAttribute('aria-describedby');
    document.getElementById('keys-help').remove();
  }

  const kTapSlop = 10;  // CSS pixels a tap may move

  let press = null;
  canvas.addEventListener('pointerdown', (event) => {
    if (!event.isPrimary || event.button > 0) return;
    press = { id: event.pointerId, x: event.clientX, y: event.clientY, lastY: event.clientY, moved: false,
              mouse: event.pointerType === 'mouse' };
    canvas.setPointerCapture(event.pointerId);
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!press || event.pointerId !== press.id) return;
    if (Math.hypot(event.clientX - press.x, event.clientY - press.y) > kTapSlop) press.moved = true;
    if (!press.moved || app.program.waitsFor !== 'document') return;
    // The viewer's 50 rows: a finger moving up a row's height brings the next line.
    const row = canvas.getBoundingClientRect().height / 50;
    while (press.lastY - event.clientY >= row) {
      app.pressPageKey('ArrowDown', 'ArrowDown');
      press.lastY -= row;
    }
    while (event.clientY - press.lastY >= row) {
      app.pressPageKey('ArrowUp', 'ArrowUp');
      press.lastY += row;
    }
  });
  canvas.addEventListener('pointerup', (event) => {
    if (!press || event.pointerId !== press.id) return;
    const tapped = !press.moved;
    press = null;
    if (!tapped) return;
    if (app.program.waitsFor === 'line') {
      field.focus({ preventScroll: true });
      return;
    }
    const area = canvas.getBoundingClientRect();
    app.tap((event.clientX - area.left) / area.width, (event.clientY - area.top) / area.height);
  });
  canvas.addEventListener('pointercancel', () => { press = null; });
  // The picture takes no focus of its own: a click gives the keyboard to the typing field
  // (a tap only where an answer is typed, so that the on-screen keyboard does not cover
  // the menu).
  canvas.addEventListener('mousedown', (event) => {
    event.preventDefault();
    if (!touchScreen || app.program.waitsFor === 'line') field.focus({ preventScroll: true });
  });

  // ---- The bar of keys. A key there does not take the focus from the typing field, so
  // the on-screen keyboard stays where it is.
  for (const button of bar.querySelectorAll('button')) {
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      if (button.dataset.key) app.pressPageKey(button.dataset.code, button.dataset.key);
      else field.focus({ preventScroll: true });
    });
  }
  function showBar(shown) {
    bar.hidden = !shown;
    toggle.textContent = shown ? 'Hide keys' : 'Show keys';
    toggle.setAttribute('aria-expanded', String(shown));
  }
  showBar(touchScreen);
  toggle.addEventListener('click', () => showBar(bar.hidden));
})();
