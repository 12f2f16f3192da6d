// The page's side of the web front-end (given to emcc with --pre-js, so it sees FS and
// HEAPU8): the canvas, the keys, the lines a screen reader reads, and the applications
// saved in this browser (download, storage, optional submission). Typing from input
// methods (input.js) and touch (touch.js) come after it and use what it returns.
Module.appgen = (() => {
  const canvas = document.getElementById('screen');
  const typing = document.getElementById('typing');  // takes the keyboard and input methods
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const reading = document.getElementById('reading');
  const storageKey = 'appgen.applications';
  const submissionAddress = document.body.dataset.submissionAddress || '';
  const submissionTimeout = 1000 * (Number(document.body.dataset.submissionTimeout) || 30);

  // What a benchmark or test may look at: the emulated frame last drawn, pictures put on
  // the canvas, and when the first picture other than black went on it (in the text view,
  // where no picture is made, when the program first waited for the visitor).
  const stats = { frame: -1, presented: 0, firstLit: null };

  // ---- Pictures: drawn by the program, shown at the browser's next animation frame.
  let image = null;
  let imageAt = 0;
  let changed = [];  // areas of the picture not yet on the canvas
  let lit = false;
  let frameRequested = false;

  function markChanged(x, y, w, h) {
    changed.push({ x, y, w, h });
    // Kept small while the browser shows no frames (a tab out of sight): the areas become
    // the one that holds them.
    if (changed.length > 64) changed = areasToPut();
  }

  // In the text view the canvas is not seen: nothing is put on it until it is again.
  const pictureHidden = () => document.body.classList.contains('text-view');

  function showPicture(pixels, width, height, frame, anyLight) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      fitScreen();
      changed = [{ x: 0, y: 0, w: width, h: height }];
    }
    if (!image || imageAt !== pixels || image.data.buffer !== HEAPU8.buffer || image.width !== width) {
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height);
      imageAt = pixels;
    }
    stats.frame = frame;
    lit = anyLight !== 0;
    requestPresent();
  }

  function requestPresent() {
    if (frameRequested || pictureHidden()) return;
    frameRequested = true;
    requestAnimationFrame(present);
  }
  // Back in the picture view, what changed meanwhile is put on the canvas; a program
  // waiting for a key is woken to draw what it did not while the picture was not seen.
  new MutationObserver(() => {
    requestPresent();
    if (!pictureHidden() && wake) wake();
  }).observe(document.body, { attributes: true, attributeFilter: ['class'] });

  // Many small areas (frames the browser did not show) become the one that holds them.
  function areasToPut() {
    if (changed.length <= 8) return changed;
    const x = Math.min(...changed.map((a) => a.x)), y = Math.min(...changed.map((a) => a.y));
    const right = Math.max(...changed.map((a) => a.x + a.w)), bottom = Math.max(...changed.map((a) => a.y + a.h));
    return [{ x, y, w: right - x, h: bottom - y }];
  }

  function present() {
    frameRequested = false;
    if (changed.length === 0 || !image || pictureHidden()) return;
    for (const area of areasToPut()) context.putImageData(image, 0, 0, area.x, area.y, area.w, area.h);
    changed = [];
    stats.presented++;
    if (lit && stats.firstLit === null) stats.firstLit = performance.now();
  }

  // The picture keeps the VGA monitor's 4:3 shape and fills the stage, at whole-number
  // scales of its lines where they fit (the program's own arithmetic decides, once it has
  // loaded).
  function fitScreen() {
    const stage = document.getElementById('stage');
    const ratio = window.devicePixelRatio || 1;
    const width = Math.floor(stage.clientWidth * ratio), height = Math.floor(stage.clientHeight * ratio);
    let size;
    if (runtimeReady) {
      const packed = Module._appgen_picture_size(width, height);
      size = { width: packed >>> 16, height: packed & 0xFFFF };
    } else {
      const w = Math.min(width, Math.floor(height * 4 / 3));
      size = { width: w, height: Math.floor(w * 3 / 4) };
    }
    canvas.style.width = (size.width / ratio) + 'px';
    canvas.style.height = (size.height / ratio) + 'px';
    if (runtimeReady) canvas.classList.remove('unfitted');
  }
  // The stage changes with the window and with the lines under it (status, keys).
  new ResizeObserver(fitScreen).observe(document.getElementById('stage'));
  let runtimeReady = false;  // the program's exports answer only once it has started

  // ---- Keys: the page's key events and pasted text, taken by the program when it looks.
  const inputs = [];
  let wake = null;

  function queue(kind, text, modifiers) {
    inputs.push({ kind, text, modifiers });
    if (wake) wake();
  }

  typing.addEventListener('keydown', (event) => {
    // What an input method or an on-screen keyboard is still working on arrives as text
    // (input.js).
    if (event.isComposing || event.metaKey || event.keyCode === 229) return;
    if (event.key === 'Unidentified' || event.key === 'Process' || event.key === 'Dead') return;
    // Tab, F11 and F12 stay the browser's: the keyboard can always leave the screen.
    if (event.code === 'Tab' || event.code === 'F11' || event.code === 'F12') return;
    if (event.altKey && !event.ctrlKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      // Alt+Enter: full screen and back, as in the window.
      if (document.fullscreenElement) document.exitFullscreen();
      else document.getElementById('stage').requestFullscreen().catch(() => {});
      event.preventDefault();
      return;
    }
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
                      (event.getModifierState('NumLock') ? 8 : 0);
    queue(1, event.code + ' ' + event.key, modifiers);
    const paste = (event.ctrlKey && !event.altKey && event.code === 'KeyV') ||
                  (event.shiftKey && !event.ctrlKey && event.code === 'Insert');
    if (!paste) event.preventDefault();
  });
  typing.addEventListener('focus', () => document.body.classList.add('focused'));
  typing.addEventListener('blur', () => document.body.classList.remove('focused'));

  // What the program waits for (the host's ProgramWait): a tap's meaning depends on it.
  const waits = ['picture', 'any-key', 'menu', 'document', 'line', 'other'];
  // Listeners: onWait(kind), onAnswer(question, answer) as the form takes each answer,
  // onSaved(name) when an application is saved.
  const program = { waitsFor: 'picture', onWait: [], onAnswer: [], onSaved: [] };  // it starts with its title
  function waiting(kind) {
    program.waitsFor = waits[kind] || 'other';
    if (stats.firstLit === null && pictureHidden()) stats.firstLit = performance.now();
    document.body.dataset.waitsFor = program.waitsFor;
    for (const listener of program.onWait) listener(program.waitsFor);
  }

  // Text is made the program's (code page 437) when the program takes it.
  let foldText = (text) => text;
  function nextInput(out, size) {
    const input = inputs.shift();
    if (!input) return 0;
    if (input.kind === 2) input.text = foldText(input.text);
    stringToUTF8(input.text, out, size);
    return input.kind | input.modifiers << 8;
  }

  // Returns to the browser for `milliseconds` (for ever when negative), or until input.
  // No time at all is the browser's next turn, without the few milliseconds a timer of
  // none may take.
  const turn = new MessageChannel();
  function wait(milliseconds) {
    return new Promise((resolve) => {
      let timer = null;
      const done = () => {
        if (timer !== null) clearTimeout(timer);
        wake = null;
        resolve();
      };
      if (inputs.length > 0) return done();
      wake = done;
      if (milliseconds === 0) {
        turn.port1.onmessage = () => { if (wake === done) done(); };
        turn.port2.postMessage(null);
      } else if (milliseconds > 0) {
        timer = setTimeout(done, milliseconds);
      }
    });
  }

  // The text view's keys (in order, none dropped) and typed text.
  const sendKeys = (codes) => queue(3, codes.join(' '), 0);
  const sendText = (text) => queue(2, text, 0);

  // ---- What a screen reader reads: the lines that came up, as text. The text view
  // speaks for itself.
  function read(text) {
    if (!document.body.classList.contains('text-view')) readOut(text);
  }
  function readOut(text) {
    const lines = text.split('\n').filter((line) => line !== '');
    reading.replaceChildren(...lines.map((line) => {
      const p = document.createElement('p');
      p.textContent = line;
      return p;
    }));
  }

  // ---- Saved applications: kept in the browser's storage until removed, and put back
  // into the program's folder at each start, so that the program's rules against
  // overwriting see them as they would on a disk.
  let dataFiles = null;  // the files the program reads, not applications

  function loadStored() {
    try {
      const stored = JSON.parse(localStorage.getItem(storageKey) || '[]');
      return Array.isArray(stored) ? stored.filter((a) => typeof a.name === 'string' && typeof a.data === 'string') : [];
    } catch (error) {
      return [];
    }
  }

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function fromBase64(text) {
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  }

  // A plain file name, as the program makes them: nothing that names another folder.
  function isPlainName(name) {
    return /^[A-Za-z0-9_.~-]+$/.test(name) && !name.startsWith('.');
  }

  function seedFolder() {
    for (const application of loadStored()) {
      if (isPlainName(application.name)) FS.writeFile('/' + application.name, fromBase64(application.data));
    }
  }

  function applicationsInFolder() {
    const found = [];
    for (const name of FS.readdir('/')) {
      if (!isPlainName(name) || dataFiles.has(name)) continue;
      if (!FS.isFile(FS.stat('/' + name).mode)) continue;
      found.push(name);
    }
    return found.sort();
  }

  // The folder's applications into storage, each with the time it was first kept and,
  // where the page sends them, whether it is yet to arrive (`unsent`).
  function storeFolder() {
    const before = new Map(loadStored().map((a) => [a.name, a]));
    const now = new Date().toISOString();
    const stored = applicationsInFolder().map((name) => {
      const data = toBase64(FS.readFile('/' + name));
      const earlier = before.get(name);
      if (earlier && earlier.data === data) return earlier;
      // An earlier application the program renamed (its backup) is the same one still.
      const renamed = [...before.values()].find((a) => a.data === data);
      if (renamed) return Object.assign({}, renamed, { name });
      // Its own identity, sent with it: the hub can tell a second delivery of it.
      const id = newIdentity();
      return submissionAddress ? { name, data, saved: now, id, unsent: true } : { name, data, saved: now, id };
    });
    return writeStored(stored);
  }

  function newIdentity() {
    if (crypto.randomUUID) return crypto.randomUUID();
    return Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
  }

  function writeStored(stored) {
    try {
      localStorage.setItem(storageKey, JSON.stringify(stored));
      return true;
    } catch (error) {
      return false;
    }
  }

  // Applications of this visit that the browser's storage could not take (it is full):
  // listed, offered and sent from memory while the page is open.
  const unkept = [];

  let links = [];
  function listStored() {
    for (const url of links) URL.revokeObjectURL(url);
    links = [];
    const list = document.getElementById('saved-list');
    const stored = loadStored().concat(unkept);
    document.getElementById('none-saved').hidden = stored.length > 0;
    list.replaceChildren(...stored.map((application) => {
      const item = document.createElement('li');
      const link = document.createElement('a');
      const url = URL.createObjectURL(new Blob([fromBase64(application.data)], { type: 'text/plain' }));
      links.push(url);
      link.href = url;
      link.download = application.name;
      link.textContent = application.name;
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = 'Remove';
      remove.setAttribute('aria-label', 'Remove ' + application.name);
      remove.addEventListener('click', () => removeStored(application.name));
      item.append(link, ' saved ' + new Date(application.saved).toLocaleString());
      if (application.unsent === true) item.append(', not sent yet');
      if (application.unsent === false) item.append(', sent');
      item.append(...Module.appgenAnswers.describe(application));
      if (unkept.includes(application)) item.append(' (not kept in this browser: its storage is full)');
      else item.append(remove);
      if (submissionAddress && application.unsent !== false) {
        // Sent again by hand, after a failure.
        const send = document.createElement('button');
        send.type = 'button';
        send.textContent = 'Send';
        send.setAttribute('aria-label', 'Send ' + application.name + ' to the network');
        send.addEventListener('click', () => sendQueue(application.name));
        item.append(send);
      }
      return item;
    }));
  }

  function removeStored(name) {
    const stored = loadStored().filter((a) => a.name !== name);
    localStorage.setItem(storageKey, JSON.stringify(stored));
    try { FS.unlink('/' + name); } catch (error) { /* not in this run's folder */ }
    listStored();
  }

  function offerDownload(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function say(text) {
    document.getElementById('delivery').textContent = text;
  }

  // An application arrived when the address itself answers its POST with a 2xx: a
  // redirect would be followed as a GET without the file, and a receiver that never
  // answers is given up after the page's timeout. A refusal is said in the receiver's own
  // words (the body of its answer).
  async function submit(application) {
    const name = application.name;
    const form = new FormData();
    form.append('name', name);
    if (application.id) form.append('id', application.id);
    form.append('application', new Blob([fromBase64(application.data)], { type: 'text/plain; charset=IBM437' }), name);
    const stop = new AbortController();
    const timer = setTimeout(() => stop.abort(), submissionTimeout);
    let failure = '';
    let receipt = '';
    let busy = false;
    try {
      const answer = await fetch(submissionAddress, { method: 'POST', body: form, redirect: 'manual', signal: stop.signal });
      if (answer.type === 'opaqueredirect') {
        failure = 'the address answered with a redirect instead of taking it';
      } else if (!answer.ok) {
        const said = (await answer.text().catch(() => '')).trim().slice(0, 300);
        busy = answer.status === 429;
        failure = 'the server answered ' + answer.status + (said ? ': "' + said + '"' : '');
        if (busy) retryAfter(Number(answer.headers.get('Retry-After')) || 3600);
      } else {
        receipt = Module.appgenAnswers.receiptOf(answer);
      }
    } catch (error) {
      failure = stop.signal.aborted ? 'no answer within ' + submissionTimeout / 1000 + ' seconds'
                : !navigator.onLine ? 'this device is offline' : error.message;
    } finally {
      clearTimeout(timer);
    }
    markSent(name, failure === '', receipt);
    if (failure === '') {
      say('Application ' + name + ' was sent to the network and arrived.');
    } else if (busy) {
      say('Application ' + name + ' was not sent yet: this hub takes only so many applications an hour from one address (' + failure + '). Your application is kept here and will be sent later, by itself, once the hour is over.');
    } else if (unkept.some((a) => a.name === name)) {
      say('Application ' + name + ' was not sent (' + failure + '). This browser could not keep it, as its storage is full: keep the download, or press Send below while this page is open.');
    } else {
      say('Application ' + name + ' was not sent (' + failure + '). It is kept in this browser, listed below as not sent yet, and goes when this page is next open and online; press Send to try now, or send the download yourself.');
    }
    return failure === '';
  }

  // A tab sending an application holds a lock named after its identity from before the
  // POST, and for as long as it is open once it arrived: the browser's lock manager knows
  // at once what another tab's copy of the storage may learn only a moment later.
  function submitOnce(application) {
    if (!navigator.locks || !application.id) return submit(application);
    return new Promise((done) => {
      navigator.locks.request('appgen.sent.' + application.id, { ifAvailable: true }, async (lock) => {
        if (!lock) return done(false);  // another tab is sending it, or has sent it
        const sent = await submit(application);
        done(sent);
        if (sent) await new Promise(() => {});
      });
    });
  }

  // A hub that takes no more for now is asked again after the time it gave.
  let retryTimer = null;
  function retryAfter(seconds) {
    clearTimeout(retryTimer);
    retryTimer = setTimeout(() => sendQueue(), Math.min(seconds, 24 * 3600) * 1000);
  }

  // A sent application keeps its receipt, by which the page asks after its answer.
  function markSent(name, sent, receipt) {
    const mark = (application) => {
      application.unsent = !sent;
      if (receipt) application.receipt = receipt;
    };
    for (const application of unkept) if (application.name === name) mark(application);
    const stored = loadStored();
    for (const application of stored) if (application.name === name && application.unsent !== undefined) mark(application);
    writeStored(stored);
    listStored();
  }

  // The queue of applications to send: one tab at a time goes through it (a Web Lock held
  // for the whole pass), reading the browser's storage afresh, so that an application
  // another tab has sent meanwhile is not sent again. `only` names the one application a
  // Send button asks for; without it, every one not sent yet goes.
  let queued = 0;
  async function drainQueue(only) {
    // One kept before applications had their identity gets it now, once.
    const stored = loadStored();
    if (stored.some((application) => !application.id)) {
      for (const application of stored) application.id = application.id || newIdentity();
      writeStored(stored);
    }
    for (const application of stored.concat(unkept)) {
      if (application.unsent !== true || (only !== undefined && application.name !== only)) continue;
      await submitOnce(application);
    }
  }
  function sendQueue(only) {
    if (!submissionAddress || (only === undefined && !navigator.onLine)) return Promise.resolve();
    if (!navigator.locks) return drainQueue(only);  // no other tab can share it (no secure context)
    if (only === undefined && queued > 0) return Promise.resolve();  // a pass is waiting already
    if (only === undefined) ++queued;
    return navigator.locks.request('appgen.sending', () => {
      if (only === undefined) --queued;
      return drainQueue(only);
    });
  }
  // Applications saved while the page could not send them go when it next can.
  window.addEventListener('online', () => sendQueue());
  // Another tab changed the list: this one shows the same.
  window.addEventListener('storage', (event) => {
    if (event.key === storageKey) listStored();
  });

  function applicationSaved(name) {
    const bytes = FS.readFile('/' + name);
    offerDownload(name, bytes);
    const kept = storeFolder();
    if (!kept) {
      const application = { name, data: toBase64(bytes), saved: new Date().toISOString(), id: newIdentity() };
      if (submissionAddress) application.unsent = true;
      unkept.push(application);
    }
    listStored();
    say('Application saved as ' + name + (kept ? ' and kept in this browser.' : '. This browser could not keep it, as its storage is full: keep the download.'));
    for (const listener of program.onSaved) listener(name);
    sendQueue(name);  // tried at once, and said, even offline
  }

  function answerTaken(question, answer) {
    for (const listener of program.onAnswer) listener(question, answer);
  }

  // ---- The end of the program.
  function ended(code, message) {
    const section = document.getElementById('ended');
    const report = document.getElementById('error-report');
    document.getElementById('end-message').textContent =
        code === 0 ? 'The program has ended.' : 'The program has ended with exit code ' + code + '.';
    report.hidden = message === '';
    report.textContent = message;
    section.hidden = false;
    readOut(document.getElementById('end-message').textContent + (message ? '\n' + message : ''));
    document.getElementById('restart').focus();
  }
  document.getElementById('restart').addEventListener('click', () => location.reload());

  Module.preRun = (Module.preRun || []).concat([seedFolder]);
  Module.onRuntimeInitialized = () => {
    runtimeReady = true;
    const stored = new Set(loadStored().map((a) => a.name));
    dataFiles = new Set(FS.readdir('/').filter((name) => !stored.has(name)));
    fitScreen();
    const offered = document.activeElement && document.activeElement.closest('#carry-on');
    if (!document.body.classList.contains('text-view') && !offered) typing.focus({ preventScroll: true });
  };
  fitScreen();
  listStored();
  sendQueue();
  Module.appgenAnswers.start(submissionAddress, () => loadStored().concat(unkept), (receipt, answer) => {
    for (const application of unkept) if (application.receipt === receipt) application.answer = answer;
    const stored = loadStored();
    for (const application of stored) if (application.receipt === receipt) application.answer = answer;
    writeStored(stored);
    listStored();
  });

  // A second visit opens without the network (sw.js keeps the page's files).
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }

  return {
    markChanged, showPicture, pictureShown: () => !pictureHidden(), nextInput, wait, read, applicationSaved, answerTaken, ended, sendKeys, sendText, waiting, stats,
    program,
    // For input.js and touch.js: a key by the browser's names, a tap on the picture.
    pressKey: (code, key, modifiers = 0) => queue(1, code + ' ' + key, modifiers),
    tap: (x, y) => queue(4, Math.floor(x * 65536) + ' ' + Math.floor(y * 65536), 0),
    setFoldText: (fold) => { foldText = fold; },
  };
})();
