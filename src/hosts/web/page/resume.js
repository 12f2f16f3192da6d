// Nothing typed is lost (given to emcc after text_view.js): the answers the form has
// taken and the one being typed are kept in the browser's storage as they come (never
// sent anywhere). A page opened again after a reload, Back/Forward, a crash or a tab the
// phone killed offers to carry on: the program is brought to the question reached by its
// own keys (the title left, the menu's first item chosen, each kept answer typed and
// entered), so the file it saves is the one it makes from those answers; or to start
// afresh. While answers are unsaved, leaving the page asks first.
Module.resume = (() => {
  const app = Module.appgen;
  const view = Module.textView;
  const storageKey = 'appgen.progress';
  const offer = document.getElementById('carry-on');
  const carryOn = document.getElementById('carry-on-button');
  const afresh = document.getElementById('start-afresh');
  const status = document.getElementById('carry-on-status');

  function load() {
    try {
      const kept = JSON.parse(localStorage.getItem(storageKey) || 'null');
      if (kept && Array.isArray(kept.answers) && kept.answers.every((a) => typeof a === 'string') &&
          typeof kept.typing === 'string') {
        return { answers: kept.answers.slice(0, 20), typing: kept.typing };
      }
    } catch (error) { /* nothing usable kept */ }
    return { answers: [], typing: '' };
  }
  const unsaved = (progress) => progress.answers.length > 0 || progress.typing !== '';

  // This run's progress; `mine` once this run has answered anything (until then what is
  // kept belongs to the visit that may be carried on).
  let progress = { answers: [], typing: '' };
  let mine = false;
  let replay = null;  // { answers, typing, answered } while the program is brought back

  function keep() {
    try {
      if (unsaved(progress)) localStorage.setItem(storageKey, JSON.stringify(progress));
      else localStorage.removeItem(storageKey);
    } catch (error) { /* storage full or off: nothing kept, nothing else to do */ }
  }

  function closeOffer() {
    offer.hidden = true;
    if (offer.contains(document.activeElement)) document.activeElement.blur();
  }

  // Something typed in this run: it is the progress from now on.
  function own() {
    if (mine || replay) return;
    mine = true;
    if (!offer.hidden) closeOffer();
  }

  app.program.onAnswer.push((question, answer) => {
    if (replay) return;
    own();
    progress.answers = progress.answers.slice(0, question);
    progress.answers[question] = answer;
    progress.typing = '';
    keep();
  });
  app.program.onSaved.push(() => {
    if (replay) replay.saved = true;
    progress = { answers: [], typing: '' };
    mine = true;
    keep();
  });
  // The answer being typed: as the program shows it (keys in the picture view) and as the
  // text view's field holds it before it goes in.
  function typing(text) {
    if (replay || text === progress.typing) return;
    if (text === '' && !mine) return;
    own();
    progress.typing = text;
    keep();
  }
  view.onShow.push((shown) => {
    if (replay) step(shown);
    else if (shown.screen === 'question' && shown.number === progress.answers.length + 1) typing(shown.typed);
  });
  document.getElementById('text-view').addEventListener('input', (event) => {
    if (event.target.id === 'answer') typing(event.target.value);
  });

  // ---- Bringing the program back: at each screen it shows, the keys a person would press.
  // In pieces the program's input takes at once.
  function keys(codes) {
    for (let at = 0; at < codes.length; at += 16) app.sendKeys(codes.slice(at, at + 16));
  }
  function text(value) {
    const characters = Array.from(value);
    for (let at = 0; at < characters.length; at += 48) app.sendText(characters.slice(at, at + 48).join(''));
  }

  function step(shown) {
    if (!shown) return;
    if (shown.screen === 'picture') {
      keys(['Enter']);
    } else if (shown.screen === 'menu') {
      // The first item is the form: brought to the middle, then chosen.
      const turns = (3 - shown.selected) % 3;
      keys(turns === 0 ? ['Enter'] : [turns === 1 ? 'ArrowDown' : 'ArrowUp']);
    } else if (shown.screen === 'question' && shown.number === replay.answered + 1) {
      keys(Array(Array.from(shown.typed).length).fill('Backspace'));
      if (replay.answered < replay.answers.length) {
        text(replay.answers[replay.answered]);
        keys(['Enter']);
        replay.answered++;
        status.textContent = `Bringing back your answers: ${replay.answered} of ${replay.answers.length}.`;
      } else {
        if (replay.typing) text(replay.typing);
        finish('');
      }
    } else if (shown.screen === 'document') {
      keys(['Escape']);  // back to the menu
    } else if (shown.screen === 'saved') {
      // Saved by the last kept answer (a tab closed as it saved): done; else an earlier one.
      if (replay.answered > 0) finish('');
      else keys(['Enter']);
    } else if (shown.screen !== 'question') {
      finish('Your answers could not be brought back from this screen; they are still kept. Go to the menu and try again.');
    }
  }

  function finish(problem) {
    const done = replay;
    replay = null;
    if (problem) {
      status.textContent = problem;
      carryOn.disabled = afresh.disabled = false;
      return;
    }
    progress = done.saved ? { answers: [], typing: '' } : { answers: done.answers, typing: done.typing };
    mine = true;
    keep();
    status.textContent = '';
    closeOffer();
    if (view.active()) view.focus();
    else document.getElementById('typing').focus({ preventScroll: true });
  }

  carryOn.addEventListener('click', () => {
    const kept = load();
    if (!unsaved(kept)) return closeOffer();
    replay = { answers: kept.answers, typing: kept.typing, answered: 0 };
    carryOn.disabled = afresh.disabled = true;
    status.textContent = 'Bringing back your answers.';
    step(view.shown());
  });
  afresh.addEventListener('click', () => {
    progress = { answers: [], typing: '' };
    mine = true;
    keep();
    closeOffer();
  });

  window.addEventListener('beforeunload', (event) => {
    if (!mine || !unsaved(progress)) return;
    event.preventDefault();
    event.returnValue = '';  // older browsers ask only with a value set
  });

  const kept = load();
  if (unsaved(kept)) {
    const count = kept.answers.length;
    carryOn.textContent = `Carry on with your application (${count} of 20 answered)`;
    offer.hidden = false;
    carryOn.focus({ preventScroll: true });
  }
  return { offering: () => !offer.hidden };
})();
