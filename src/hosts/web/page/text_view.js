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
  let choosing = -1;    // the menu item being brought to the middle, to be opened there
  const onShow = [];    // listeners told of every description, in either view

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
      // Down brings the item below the highlight into it, Up the one above; Enter once the
      // menu shows it there, so that the program's host knows which document opens.
      choose.addEventListener('click', () => {
        const turns = (k - shown.selected + 3) % 3;
        if (turns === 0) return keys(['Enter']);
        choosing = k;
        keys([turns === 1 ? 'ArrowDown' : 'ArrowUp']);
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

  // Lines laid out in columns (a gap of three blanks or more inside them) keep their
  // columns: such a line, with the lines under it indented as far or further (the rest of
  // a list, an entry's description), goes into one preformatted block in a monospace font
  // that scrolls sideways where it is wider than the screen. `lines` hold `text`, `indent`
  // and `kind`; `drawLine` draws any other line.
  function withColumns(lines, drawLine) {
    const drawn = [];
    let block = null;
    for (const line of lines) {
      const plain = line.kind === 'text' && line.text !== '';
      if (plain && (/\S {3,}\S/.test(line.text) || (block && line.indent >= block.indent))) {
        if (!block) {
          block = { indent: line.indent, rows: [] };
          drawn.push(block);
        }
        block.rows.push(line);
        block.indent = Math.min(block.indent, line.indent);
        continue;
      }
      block = null;
      drawn.push(drawLine(line));
    }
    return drawn.map((item) => {
      if (!item.rows) return item;
      const text = item.rows.map((line) => ' '.repeat(line.indent - item.indent) + line.text).join('\n');
      const pre = element('pre', { className: 'columns', textContent: text, tabIndex: 0 });
      pre.style.paddingLeft = Math.min(item.indent, 6) + 'ch';
      return pre;
    });
  }

  function drawDocument(page) {
    const lines = element('div', { className: 'document' });
    lines.append(...withColumns(page.lines, (line) => {
      const row = element('div', { className: 'line ' + line.kind, textContent: line.text || '\u00A0' });
      if (line.kind === 'rule') row.setAttribute('aria-hidden', 'true');
      if (line.indent >= 12) row.classList.add('centred');
      else row.style.paddingLeft = Math.min(line.indent, 6) + 'ch';
      return row;
    }));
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

  // One form for all twenty questions: the field that has the focus stays in the page from
  // question to question, so that a phone's keyboard stays up; each question is put into
  // it in place. `taken`: its answer went to the program, the next question is awaited.
  function drawQuestion(question) {
    const field = element('input', { type: 'text', id: 'answer', autocomplete: 'off', spellcheck: false });
    field.maxLength = 126;
    const note = element('p', { className: 'field-note', id: 'answer-note', hidden: true });
    note.setAttribute('aria-live', 'polite');
    field.setAttribute('aria-describedby', 'answer-note');
    const label = element('label', { htmlFor: 'answer' }, element('span', { className: 'count' }),
                          element('span', { className: 'label' }));
    const next = element('button', { type: 'submit', className: 'go', textContent: 'Next' });
    // Tapping Next leaves the focus (and the keyboard) on the field: the touch is taken
    // whole (no focus, no click of the browser's) and the form sent at its end; a mouse's
    // press takes no focus either.
    next.addEventListener('touchstart', (event) => event.preventDefault(), { passive: false });
    next.addEventListener('touchend', (event) => {
      event.preventDefault();
      const touch = event.changedTouches[0];
      const box = next.getBoundingClientRect();
      if (touch.clientX >= box.left && touch.clientX <= box.right && touch.clientY >= box.top && touch.clientY <= box.bottom) {
        form.requestSubmit(next);
      }
    });
    next.addEventListener('mousedown', (event) => event.preventDefault());
    const form = element('form', { className: 'question' }, label, field, note, next);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      if (form.dataset.taken === 'yes') return;
      form.dataset.taken = 'yes';
      answer(shown.typed, field.value);
      keys(['Enter']);
    });
    field.addEventListener('input', () => noteChanges(note, field.value));
    putQuestion(form, question, question.typed);
    return [form];
  }

  function putQuestion(form, question, value) {
    const field = form.querySelector('#answer');
    const count = `Question ${question.number} of ${question.count}`;
    form.querySelector('.count').textContent = count;
    form.querySelector('.label').textContent = question.label;
    // Heard as "Question 3 of 20, Age".
    field.setAttribute('aria-label', `${count}, ${question.label}`);
    field.enterKeyHint = question.number < question.count ? 'next' : 'done';
    field.value = value;
    form.dataset.number = String(question.number);
    form.dataset.taken = 'no';
    noteChanges(form.querySelector('#answer-note'), value);
  }

  // What the program will make of this answer's characters, said as they are typed.
  function noteChanges(note, value) {
    const said = Module.appgen.changesSaid ? Module.appgen.changesSaid(value) : '';
    note.textContent = said;
    note.hidden = said === '';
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
    const lines = exit.notes.map((line) => {
      const indent = line.search(/\S|$/);
      return { text: line.slice(indent), indent, kind: 'text' };
    });
    const notes = element('div', { className: 'notes' }, ...withColumns(lines, (line) =>
      element('div', { className: 'line' + (line.indent >= 12 ? ' centred' : ''), textContent: line.text })));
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
    // The offer to carry on an application keeps the focus while it is open.
    if (document.activeElement && document.activeElement.closest('#carry-on')) return;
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
    const form = root.querySelector('form.question');
    if (shown.screen === 'question' && form) {
      // A half-typed answer in the field stays when its question is drawn again.
      const same = form.dataset.number === String(shown.number) && form.dataset.taken !== 'yes';
      putQuestion(form, shown, same ? form.querySelector('#answer').value : shown.typed);
      drawnKind = shown.screen;
      const elsewhere = !root.contains(document.activeElement) && document.activeElement !== document.body;
      if (takeFocus || (!elsewhere && document.activeElement !== form.querySelector('#answer'))) focusAfterDrawing(false, null);
      return;
    }
    root.replaceChildren(...draws[shown.screen](shown));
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
      const form = root.querySelector('form.question');
      if (form && form.dataset.taken !== 'yes') {
        form.querySelector('#answer').value = description.typed;
        noteChanges(form.querySelector('#answer-note'), description.typed);
      }
    } else {
      shown = description;
      if (active) draw(false);
    }
    if (description.screen === 'menu' && choosing >= 0) {
      // The item chosen has come to the middle: it opens.
      if (description.selected === choosing) keys(['Enter']);
      choosing = -1;
    }
    for (const listener of onShow) listener(description);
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
    const form = root.querySelector('form.question');
    if (active && form && form.dataset.taken !== 'yes' && shown) {
      answer(shown.typed, form.querySelector('#answer').value);  // half an answer goes in
    }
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
  return { show, onShow, active: () => active, shown: () => shown,
           focus: () => { if (active && shown) focusAfterDrawing(false, null); } };
})();
