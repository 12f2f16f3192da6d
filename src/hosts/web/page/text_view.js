// The text view (given to emcc after glue.js): the program's screens drawn as ordinary
// HTML at the reader's font size, from what the program's host describes at each wait
// (src/hosts/web/text_view.cpp), and what the person does there sent to the same program
// as the keys a PC keyboard would give. The picture view is one tap away and back; the
// choice is remembered, and a narrow window starts in this view.
Module.textView = (() => {
  const storageKey = 'appgen.view';
  const root = document.getElementById('text-view');
  const switcher = document.getElementById('view-switch');
  const narrow = 640;  // CSS px: below this the picture's 80 columns are too small to read
  let active = chosenView();
  let shown = null;     // the latest description
  let drawnKind = '';   // the screen last drawn
  let leaveTimer = null;

  function chosenView() {
    let stored = null;
    try { stored = localStorage.getItem(storageKey); } catch (error) { /* no storage */ }
    if (stored === 'text' || stored === 'picture') return stored === 'text';
    return window.innerWidth < narrow;
  }

  // Keys go in order and none is dropped; text as typed text. Both in pieces the
  // program's input buffer takes.
  function keys(codes) {
    for (let at = 0; at < codes.length; at += 16) Module.appgen.sendKeys(codes.slice(at, at + 16));
  }
  function text(value) {
    const characters = Array.from(value);
    for (let at = 0; at < characters.length; at += 48) Module.appgen.sendText(characters.slice(at, at + 48).join(''));
  }
  const repeat = (code, count) => Array(Math.max(0, count)).fill(code);

  function element(tag, properties = {}, ...children) {
    const made = Object.assign(document.createElement(tag), properties);
    made.append(...children);
    return made;
  }
  function button(label, action, className = '') {
    const made = element('button', { type: 'button', className, textContent: label });
    made.addEventListener('click', action);
    return made;
  }
  // What a screen reader is told when a screen changes in place (a new page): a live
  // region kept across drawings, so that it is there before its words change.
  const told = element('p', { className: 'unseen', id: 'text-status' });
  told.setAttribute('aria-live', 'polite');
  root.after(told);

  // ---- The screens.
  function drawPicture() {
    return [element('h2', { textContent: 'CorvoNet Application Generator', tabIndex: -1 }),
            element('p', { textContent: 'The title picture is showing.' }),
            button('Continue', () => keys(['Enter']), 'go')];
  }

  function drawMenu(menu) {
    const list = element('ul', { className: 'menu' });
    menu.items.forEach((item, k) => {
      const selected = k === menu.selected;
      const place = `${k + 1} of ${menu.items.length}`;
      const choose = element('button', { type: 'button', className: selected ? 'selected' : '' },
                             element('span', { className: 'mark', textContent: selected ? '\u25B6' : '' }), item);
      // Heard as "View Rules and Regulations, selected, 2 of 3".
      choose.setAttribute('aria-label', selected ? `${item}, selected, ${place}` : `${item}, ${place}`);
      // Down brings the item below the highlight into it, Up the one above; then Enter.
      choose.addEventListener('click', () => {
        const turns = (k - shown.selected + 3) % 3;
        keys([...(turns === 1 ? ['ArrowDown'] : turns === 2 ? ['ArrowUp'] : []), 'Enter']);
      });
      list.append(element('li', {}, choose));
    });
    const leave = button('Leave the program', () => {
      keys(['Escape']);
      // The program takes its first key at the menu without looking for Esc: when the
      // menu is still there, the second one leaves.
      clearTimeout(leaveTimer);
      leaveTimer = setTimeout(() => { if (shown && shown.screen === 'menu') keys(['Escape']); }, 700);
    }, 'leave');
    return [element('h2', { textContent: 'Main menu', tabIndex: -1 }),
            ...menu.heading.map((line) => element('p', { className: 'heading', textContent: line })),
            list, leave];
  }

  function drawDocument(page) {
    const lines = element('div', { className: 'document' });
    for (const line of page.lines) {
      const row = element('div', { className: 'line ' + line.kind, textContent: line.text || '\u00A0' });
      if (line.kind === 'rule') row.setAttribute('aria-hidden', 'true');
      if (line.indent >= 12) row.classList.add('centred');
      else row.style.paddingLeft = Math.min(line.indent, 6) + 'ch';
      lines.append(row);
    }
    const last = Math.max(0, page.total - page.pageLines);
    const go = (target) => {
      const top = Math.min(Math.max(target, 0), last);
      keys(top > page.top ? repeat('ArrowDown', top - page.top) : repeat('ArrowUp', page.top - top));
    };
    const where = `Page ${page.page} of ${page.pages}`;
    const previous = button('Previous', () => go((page.page - 2) * page.pageLines));
    const next = button('Next', () => go(page.page * page.pageLines));
    previous.disabled = page.page <= 1 && page.top === 0;
    next.disabled = page.page >= page.pages;
    const bar = element('nav', { className: 'pages', ariaLabel: 'Pages' },
                        element('p', { className: 'where', textContent: where }),
                        previous, next, button('Top', () => keys(['Home'])), button('End', () => keys(['End'])));
    return [element('h2', { textContent: page.title || 'Document', tabIndex: -1 }),
            button('Back to the menu', () => keys(['Escape']), 'back'), lines, bar];
  }

  function drawQuestion(question) {
    const field = element('input', { type: 'text', id: 'answer', value: question.typed, autocomplete: 'off',
                                     spellcheck: false, enterKeyHint: question.number < question.count ? 'next' : 'done' });
    field.maxLength = 126;
    const count = `Question ${question.number} of ${question.count}`;
    // Heard as "Question 3 of 20, Age".
    field.setAttribute('aria-label', `${count}, ${question.label}`);
    const label = element('label', { htmlFor: 'answer' }, element('span', { className: 'count', textContent: count }),
                          element('span', { className: 'label', textContent: question.label }));
    const form = element('form', { className: 'question' }, label, field,
                         element('button', { type: 'submit', className: 'go', textContent: 'Next' }));
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      if (field.readOnly) return;
      field.readOnly = true;
      answer(question.typed, field.value);
      keys(['Enter']);
    });
    return [form];
  }

  // The program's line already holds `typed`: take back what differs, then type the rest.
  function answer(typed, wanted) {
    const have = Array.from(typed), want = Array.from(wanted);
    let same = 0;
    while (same < have.length && same < want.length && have[same] === want[same]) ++same;
    keys(repeat('Backspace', have.length - same));
    if (same < want.length) text(want.slice(same).join(''));
  }

  function drawSaved(saved) {
    return [element('p', { className: 'message', textContent: saved.message, tabIndex: -1 }),
            button('Continue', () => keys(['Enter']), 'go')];
  }

  function drawExit(exit) {
    const notes = element('div', { className: 'notes' }, ...exit.notes.map((line) => {
      const indent = line.search(/\S|$/);
      return element('div', { className: 'line' + (indent >= 12 ? ' centred' : ''), textContent: line.slice(indent) });
    }));
    const parts = [element('h2', { textContent: 'Goodbye', tabIndex: -1 }), notes];
    if (exit.running) parts.push(element('p', { className: 'running', textContent: exit.running }));
    parts.push(button('Close the program', () => keys(['Enter']), 'go'));
    return parts;
  }

  function drawOther(other) {
    return [...other.lines.map((line) => element('p', { textContent: line })),
            button('Continue', () => keys(['Enter']), 'go')];
  }

  const draws = { picture: drawPicture, menu: drawMenu, document: drawDocument, question: drawQuestion,
                  saved: drawSaved, exit: drawExit, other: drawOther };

  // Where the reader is put on a new screen; on the same screen focus stays where it
  // was (a page button, a menu item moving to its new place).
  function focusAfterDrawing(kindChanged, focusedBefore) {
    if (shown.screen === 'question') return root.querySelector('#answer').focus();
    if (shown.screen === 'menu') return root.querySelector('.menu .selected').focus();
    if (shown.screen === 'picture') return root.querySelector('button.go').focus();
    if (shown.screen === 'saved') return root.querySelector('.message').focus();  // read out first
    if (!kindChanged && focusedBefore) {
      const same = [...root.querySelectorAll('button')].find((b) => b.textContent === focusedBefore);
      if (same && !same.disabled) return same.focus();
    }
    const first = root.querySelector('h2') || root.querySelector('button.go');
    if (first) first.focus();
  }

  function draw(takeFocus) {
    if (!shown) return;
    const focused = root.contains(document.activeElement) && document.activeElement.tagName === 'BUTTON'
                    ? document.activeElement.textContent : null;
    const kindChanged = shown.screen !== drawnKind;
    // A half-typed answer in the field stays when the question is drawn again.
    const editing = root.querySelector('#answer');
    root.replaceChildren(...draws[shown.screen](shown));
    if (editing && shown.screen === 'question' && !kindChanged && !editing.readOnly) {
      root.querySelector('#answer').value = editing.value;
    }
    drawnKind = shown.screen;
    told.textContent = shown.screen === 'document' && !kindChanged ? `Page ${shown.page} of ${shown.pages}` : '';
    if (shown.screen === 'document') window.scrollTo(0, 0);
    if (takeFocus || kindChanged || root.contains(document.activeElement) || document.activeElement === document.body) {
      focusAfterDrawing(kindChanged, focused);
    }
  }

  function show(description) {
    // The title, shown before the program had loaded, stays as it is.
    if (description.screen === 'picture' && shown && shown.screen === 'picture') return;
    if (description.screen === 'question' && shown && shown.screen === 'question' &&
        description.number === shown.number && description.typed !== shown.typed) {
      // Keys typed in the picture view: the field takes them without being drawn anew.
      shown = description;
      const field = root.querySelector('#answer');
      if (field && !field.readOnly) field.value = description.typed;
      return;
    }
    shown = description;
    if (active) draw(false);
  }

  // ---- Switching views: the same program, shown another way.
  function apply() {
    document.body.classList.toggle('text-view', active);
    root.hidden = !active;
    switcher.textContent = active ? 'Picture view' : 'Text view';
    if (!active) {
      drawnKind = '';
      root.replaceChildren();
    }
  }
  switcher.addEventListener('click', () => {
    const field = root.querySelector('#answer');
    if (active && field && !field.readOnly && shown) answer(shown.typed, field.value);  // half an answer goes in
    active = !active;
    try { localStorage.setItem(storageKey, active ? 'text' : 'picture'); } catch (error) { /* not kept */ }
    apply();
    if (active) {
      draw(true);
    } else {
      window.dispatchEvent(new Event('resize'));  // the picture fits its stage again
      document.getElementById('typing').focus({ preventScroll: true });
    }
  });
  // Desktop keys in the text view: Esc goes back, as it does on the picture.
  root.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && shown && (shown.screen === 'document' || shown.screen === 'exit')) {
      keys(['Escape']);
      event.preventDefault();
    }
  });
  // The program's end is told by the page, under both views.
  new MutationObserver(() => {
    if (!document.getElementById('ended').hidden) {
      shown = null;
      root.replaceChildren();
    }
  }).observe(document.getElementById('ended'), { attributes: true, attributeFilter: ['hidden'] });

  apply();
  // The program always starts with its title: the text view shows it at once, while the
  // program itself still loads (a press of Continue waits for it).
  show({ screen: 'picture' });
  return { show, active: () => active, shown: () => shown };
})();
