// Text from every way a browser delivers it, into the program's answer: typed keys (the
// key events glue.js takes), and what arrives only as changes of the typing field: an
// input method's composition, an on-screen keyboard's words and corrections, dictation,
// a paste. The field holds the answer as typed; each change of it becomes the keys that
// change the program's answer the same way (Backspace to where they differ, then the new
// text), since the program edits its line only at its end.
//
// The program takes code page 437: a character it lacks becomes its base letter where it
// has one (ő o, ł l), else "?", and the page says so once for the answer, in words.
(() => {
  const app = Module.appgen;
  const field = document.getElementById('typing');
  const note = document.getElementById('input-note');

  // Made at its first use, not while the page starts: a segmenter loads the browser's
  // text rules.
  let segmenter;
  const characters = (text) => {
    if (segmenter === undefined) {
      segmenter = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
    }
    return segmenter ? Array.from(segmenter.segment(text), (s) => s.segment) : Array.from(text);
  };

  // ---- From Unicode to the program's characters, one for each character seen.
  // Letters whose base letter is not reached by taking their accents off.
  const bases = { 'ł': 'l', 'Ł': 'L', 'đ': 'd', 'Đ': 'D', 'ø': 'o', 'Ø': 'O', 'ħ': 'h', 'Ħ': 'H', 'ı': 'i',
                  'ŀ': 'l', 'Ŀ': 'L', 'ŧ': 't', 'Ŧ': 'T', 'ƒ': 'f', 'ð': 'd', 'Ð': 'D', 'þ': 't', 'Þ': 'T',
                  'œ': 'o', 'Œ': 'O', 'ĳ': 'i', 'Ĳ': 'I', 'ſ': 's' };
  const blanks = { '\r\n': 'a line break', '\n': 'a line break', '\r': 'a line break', '\t': 'a tab' };
  // What phone keyboards type by default (typographic quotes, dashes, the ellipsis, odd
  // spaces) and other common marks: the PC's nearest characters (docs/web.md lists them).
  const nearest = {
    '\u2019': "'", '\u2018': "'", '\u201A': "'", '\u201B': "'", '\u2032': "'", '\u2035': "'", '\u02BC': "'",
    '\u201C': '"', '\u201D': '"', '\u201E': '"', '\u201F': '"', '\u2033': '"', '\u2036': '"',
    '\u2010': '-', '\u2011': '-', '\u2012': '-', '\u2013': '-', '\u2014': '-', '\u2015': '-', '\u2212': '-', '\u2043': '-',
    '\u2026': '...',
    '\u00A0': ' ', '\u2002': ' ', '\u2003': ' ', '\u2004': ' ', '\u2005': ' ', '\u2006': ' ', '\u2007': ' ',
    '\u2008': ' ', '\u2009': ' ', '\u200A': ' ', '\u202F': ' ', '\u205F': ' ', '\u3000': ' ',
    '\u2022': '\u2219', '\u2027': '\u2219',
    '\u00D7': 'x', '\u2044': '/', '\u2039': '<', '\u203A': '>', '\u2024': '.', '\u2025': '..',
    '\u00A9': '(c)', '\u00AE': '(R)', '\u2122': 'TM', '\u2030': '%.', '\u00B4': "'", '\u02DC': '~', '\u02C6': '^',
  };

  // The program's character for one character, or null: one it can type (control
  // characters it has glyphs for are no typing).
  function programCharacter(character) {
    const code = [...character];
    if (code.length !== 1 || !Module._appgen_code_page_437) return null;
    const byte = Module._appgen_code_page_437(code[0].codePointAt(0));
    return byte >= 0x20 ? character : null;
  }

  function replacementFor(character) {
    if (blanks[character]) return ' ';
    if (nearest[character] !== undefined) return nearest[character];
    const base = bases[character] || character.normalize('NFD')[0];
    return /\p{L}/u.test(character) && programCharacter(base) ? base : '?';
  }

  // `text` as the program's characters; what changed is added to `found`.
  function convert(text, found) {
    let out = '';
    for (const character of characters(text.normalize('NFC'))) {
      // (The no-break space is the PC's too, as FFh, but a blank is what was meant.)
      if (nearest[character] === undefined && programCharacter(character)) {
        out += character;
        continue;
      }
      const replacement = replacementFor(character);
      out += replacement;
      const said = blanks[character] || (/^\s$/u.test(character) ? 'a no-break or narrow space' : '"' + character + '"');
      found.set(said, replacement === ' ' ? 'a blank' : '"' + replacement + '"');
    }
    return out;
  }
  function sentence(found) {
    if (found.size === 0) return '';
    const said = Array.from(found, ([from, to]) => from + ' became ' + to).join(', ');
    return 'Your answer was changed: ' + said + ' (the program has only its PC\'s characters).';
  }

  let changes = new Map();  // what this answer's characters became, to be said once
  function fold(text) {
    const out = convert(text, changes);
    if (changes.size > 0) {
      note.textContent = sentence(changes);
      note.hidden = false;
    }
    return out;
  }
  app.setFoldText(fold);
  // The note for an answer not yet given (the text view's field, as it is typed).
  app.changesSaid = (text) => sentence((() => {
    const found = new Map();
    convert(text, found);
    return found;
  })());

  // ---- The answer as typed, against what the program was given.
  let given = [];  // the field's characters the program has

  function newAnswer() {
    given = [];
    field.value = '';
    changes = new Map();
  }

  // Whatever changed the field: the program's answer follows it.
  function follow() {
    const now = characters(field.value.normalize('NFC'));
    let same = 0;
    while (same < given.length && same < now.length && given[same] === now[same]) ++same;
    for (let k = same; k < given.length; ++k) app.pressKey('Backspace', 'Backspace');
    // In pieces the program's input takes at once.
    for (let k = same; k < now.length; k += 80) app.sendText(now.slice(k, k + 80).join(''));
    given = now;
  }

  let composing = false;
  field.addEventListener('compositionstart', () => { composing = true; });
  field.addEventListener('compositionend', () => {
    composing = false;
    follow();
  });
  field.addEventListener('input', (event) => {
    if (!composing && !event.isComposing) follow();
  });

  // A paste is text like any other; its line breaks and tabs become blanks (the field
  // would drop them unsaid), as one line is one answer.
  field.addEventListener('paste', (event) => {
    const text = event.clipboardData.getData('text');
    event.preventDefault();
    if (text === '') return;
    let taken = '';
    for (const character of characters(text)) {
      if (blanks[character]) changes.set(blanks[character], 'a blank');
      taken += blanks[character] ? ' ' : character;
    }
    field.setRangeText(taken, field.selectionStart, field.selectionEnd, 'end');
    follow();
    if (changes.size > 0) fold('');  // say what the line breaks became
  });

  // Keys glue.js took as keys: the field keeps the answer as the program has it.
  field.addEventListener('keydown', (event) => {
    if (!event.defaultPrevented) return;
    if (event.key === 'Enter' || event.key === 'Escape') {
      newAnswer();
      if (event.key === 'Escape') note.hidden = true;  // the answer is taken back whole
    } else if (event.key === 'Backspace') given.pop();
    else if ([...event.key].length === 1 && !event.ctrlKey && !event.altKey) given.push(event.key);
    else return;
    field.value = given.join('');
  });

  // A key pressed on the page's keys (touch.js), as the keyboard's would be.
  app.pressPageKey = (code, key) => {
    app.pressKey(code, key);
    if (key === 'Enter' || key === 'Escape') newAnswer();
  };

  // The other view may have typed into the answer: this field starts afresh.
  const switcher = document.getElementById('view-switch');
  if (switcher) switcher.addEventListener('click', newAnswer);

  // The field is labelled with the question it takes the answer to ("Question 3 of 20,
  // Age"), elsewhere with what it is for.
  const fieldLabel = field.getAttribute('aria-label');
  if (Module.textView) {
    Module.textView.onShow.push((shown) => {
      field.setAttribute('aria-label', shown.screen === 'question'
                         ? `Question ${shown.number} of ${shown.count}, ${shown.label}` : fieldLabel);
    });
  }

  // Each question's note names only its own answer's characters.
  app.program.onAnswer.push(() => {
    newAnswer();
    note.hidden = true;
  });
  // A new screen is a new answer; the note stays while the form is on the screen.
  app.program.onWait.push((waitsFor) => {
    newAnswer();
    if (waitsFor !== 'line' && waitsFor !== 'any-key') note.hidden = true;
  });
})();
