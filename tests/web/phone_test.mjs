// The program's page on a phone and without key events, in headless Chromium: the whole
// road by touch alone at 390x844 and 844x390 (isMobile, hasTouch), with answers given as
// an on-screen keyboard, autocorrect and an input method give them (the DevTools
// protocol's Input.insertText and Input.imeSetComposition) and the saved file equal to the
// native program's; characters outside code page 437 and what each became; the menu by
// mouse clicks on a desktop; a reload without the network; an application saved offline
// sent once the network is back; and the sending's failures: a redirect, no answer, a
// full storage. Also: turning the phone before the program has loaded.
//
//   node phone_test.mjs SITE_FOLDER APPGEN DATA_FOLDER
//
// Exits 77 (skipped) when the web page was not built because emscripten is absent.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { decodePng, describeDifference, launchChromium, listen, runScript, serveFolder, sleep,
         waitForPicture, check, finish, formLabels, pageTestArguments, until } from './chromium.mjs';

const [site, appgen, data] = pageTestArguments();

const labels = formLabels;
const bbsNumber = '123-456-7890';
const savedName = '456-7890.123';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'appgen-phone-test-'));

// ---- What the native program saves for the same answers (as UTF-8, typed by its
// script front-end), and its title picture.
let nativeRuns = 0;
function nativeFile(answers) {
  const folder = path.join(work, `native-${++nativeRuns}`);
  fs.mkdirSync(folder);
  for (const file of fs.readdirSync(data)) fs.copyFileSync(path.join(data, file), path.join(folder, file));
  const formKeys = answers.map((answer) => `text ${answer}\nkey Enter\nwait 3000\n`).join('');
  const run = runScript(appgen, folder, `wait 3000\nsnap title.png\nkey Space\nwait 500\nkey Up\nkey Enter\nwait 3000\n${formKeys}wait 30000\nkey Space\nwait 1000\nkey Esc\nwait 1500\nkey Space\n`);
  if (run.status !== 0) throw new Error(`the script front-end's run: exit ${run.status}\n${run.stderr}`);
  return { file: fs.readFileSync(path.join(folder, savedName)), title: decodePng(path.join(folder, 'title.png')) };
}

// Answers of the first road: accented letters the program has, as a phone types them.
const roadAnswers = labels.map((label, k) => (k === 12 ? bbsNumber : `answer ${k + 1}`));
roadAnswers[0] = 'Raven';  // typed "Ravenx", then the keyboard's delete
roadAnswers[1] = 'José Ñúñez-Raven';
roadAnswers[4] = 'Bad Kötzting';
roadAnswers[11] = 'Café Über';

// Characters outside code page 437 and what the program is given for each: the second
// road types one case an answer.
const foreign = [
  ['Łukasz Wałęsa', 'Lukasz Walesa', ['"Ł" became "L"', '"ł" became "l"', '"ę" became "e"']],
  ['Ősz Ű', 'Osz U', ['"Ő" became "O"', '"Ű" became "U"']],
  ['5 €', '5 ?', ['"€" became "?"']],
  ['東京 BBS', '?? BBS', ['"東" became "?"', '"京" became "?"']],
  ['Hi 👍🏽!', 'Hi ?!', ['"👍🏽" became "?"']],
  ['Ærø', 'Æro', ['"ø" became "o"']],
  ['ﬁne ♥', '?ne ?', ['"ﬁ" became "?"', '"♥" became "?"']],
  ['İstanbul Şişli', 'Istanbul Sisli', ['"İ" became "I"', '"Ş" became "S"', '"ş" became "s"']],
  ['naïve café Ñ', 'naïve café Ñ', []],
  ['Ðorđe', 'Dorde', ['"Ð" became "D"', '"đ" became "d"']],
];
const pasted = ['line one\nline two\r\nthree', 'line one line two three', ['a line break became a blank']];
const foreignTyped = labels.map((label, k) => (k === 12 ? bbsNumber : k < foreign.length ? foreign[k][0] : `answer ${k + 1}`));
foreignTyped[12] = bbsNumber;
foreignTyped[15] = pasted[0];
const foreignSaved = foreignTyped.map((typed, k) => (k < foreign.length ? foreign[k][1] : k === 15 ? pasted[1] : typed));

const road = nativeFile(roadAnswers);
const foreignRoad = nativeFile(foreignSaved);

// ---- The page, and a receiver whose answer each check chooses.
const served = path.join(work, 'site');
fs.cpSync(site, served, { recursive: true });
const received = [];
let receiverAnswer = 'ok';
const receiver = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    received.push({ method: request.method, path: request.url, body: Buffer.concat(chunks) });
    const cors = { 'Access-Control-Allow-Origin': '*' };
    if (request.url !== '/apply' || receiverAnswer === 'ok') response.writeHead(200, cors).end('received\n');
    else if (receiverAnswer === 'silent') return;  // never answers
    else if (/^30\d$/.test(receiverAnswer)) response.writeHead(Number(receiverAnswer), { ...cors, Location: '/elsewhere' }).end();
    else response.writeHead(Number(receiverAnswer), cors).end();
  });
});
const { url: receiverUrl } = await listen(receiver);
const index = fs.readFileSync(path.join(served, 'index.html'), 'utf8');
fs.writeFileSync(path.join(served, 'submit.html'),
                 index.replace('<body', `<body data-submission-address="${receiverUrl}apply" data-submission-timeout="2"`));
let { server, url } = await serveFolder(served);

const browser = await launchChromium(path.join(work, 'profile'));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);
const browserCdp = await browser.target().createCDPSession();
await browserCdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
const finished = [];
browserCdp.on('Browser.downloadWillBegin', (event) => finished.push({ guid: event.guid, name: event.suggestedFilename }));
browserCdp.on('Browser.downloadProgress', (event) => {
  const download = finished.find((d) => d.guid === event.guid);
  if (download && event.state === 'completed') download.done = true;
});

async function waitForDownload(name, count) {
  await until(`${count} downloads of ${name}`, () => finished.filter((d) => d.name === name && d.done).length >= count);
}

// A page in its own browser context (storage and service worker its own) at a size.
async function openPage(viewport) {
  const context = await browser.createBrowserContext();
  await browserCdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads,
                                                         eventsEnabled: true, browserContextId: context.id });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.setViewport(viewport);
  page.cdp = await page.createCDPSession();
  page.taps = 0;
  return page;
}

const waitsFor = (page, kind, timeout) =>
  until(`the program waits for ${kind}`, () => page.evaluate((k) => document.body.dataset.waitsFor === k, kind), timeout);
const readingHolds = (page, text, timeout) =>
  until(`the live region reads "${text}"`, () => page.$eval('#reading', (r, t) => r.innerText.includes(t), text), timeout);
const delivery = (page, text, timeout) =>
  until(`the page says "${text}"`, async () => {
    const said = await page.$eval('#delivery', (p) => p.textContent);
    return said.includes(text) ? said : null;
  }, timeout);

// A tap on the picture at fractions of its width and height, or on a key of the bar.
async function tapScreen(page, x, y) {
  const box = await (await page.$('#screen')).boundingBox();
  await page.touchscreen.tap(box.x + box.width * x, box.y + box.height * y);
  page.taps++;
}
async function tapKey(page, name) {
  const button = await page.$(`#key-bar button[data-key="${name}"]`);
  const box = await button.boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  page.taps++;
}
// Menu rows 14, 15, 16 of 25 (the middle one highlighted), at the screen's middle column.
const menuRow = (k) => (13.5 + k) / 25;

// Whether a box lies wholly in the window.
async function inView(page, selector) {
  return page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return box.height > 0 && box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth;
  });
}

// An answer as an on-screen keyboard gives it: word by word, with a correction.
async function typeLikeAPhone(page, answer) {
  const insert = (text) => page.cdp.send('Input.insertText', { text });
  if (answer === 'Raven') {
    // A wrong letter, taken back by the keyboard's delete key (no key event: an edit).
    await insert('Ravenx');
    await page.evaluate(() => document.execCommand('delete'));
    return;
  }
  const words = answer.split(' ');
  for (let k = 0; k < words.length; ++k) {
    const piece = (k > 0 ? ' ' : '') + words[k];
    if (k !== 1 || words[k].length < 3) {
      await insert(piece);
      continue;
    }
    // The keyboard wrote a wrong word, then its autocorrect replaced it.
    await insert(piece.slice(0, -1) + 'x');
    await page.evaluate((length) => {
      const field = document.getElementById('typing');
      field.setSelectionRange(field.value.length - length, field.value.length);
    }, words[k].length);
    await insert(words[k]);
  }
}
// An answer through an input method: composed a piece at a time, then committed.
async function typeByComposition(page, answer) {
  const characters = Array.from(answer);
  for (let end = 1; end <= characters.length; end += 3) {
    const text = characters.slice(0, end).join('');
    await page.cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
  }
  await page.cdp.send('Input.insertText', { text: answer });
}
// A paste of text, as the browser's clipboard gives it.
async function paste(page, text) {
  await page.evaluate((t) => {
    const clipboardData = new DataTransfer();
    clipboardData.setData('text/plain', t);
    document.getElementById('typing').dispatchEvent(new ClipboardEvent('paste', { clipboardData, bubbles: true, cancelable: true }));
  }, text);
}

// From the title, by taps: the rules read to the end and left, the form filled with
// `give(page, k)` giving each answer, the application saved.
async function roadByTouch(page, give, { beforeLast } = {}) {
  await until('the title picture', () => page.evaluate(() => Module.appgen.stats.firstLit !== null));
  if (await page.evaluate(() => document.body.classList.contains('text-view'))) {
    // A narrow screen starts in the text view: one tap away from the picture.
    const box = await (await page.$('#view-switch')).boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await until('the picture view', () => page.evaluate(() => !document.body.classList.contains('text-view')));
  }
  assert.equal(await page.$eval('#prompt', (p) => getComputedStyle(p).display !== 'none' && p.textContent), 'Press any key or tap');
  assert.ok(await inView(page, '#prompt'), 'the prompt is out of view');
  assert.ok(await page.$eval('#prompt', (p) => {
    const prompt = p.getBoundingClientRect(), screen = document.getElementById('screen').getBoundingClientRect();
    return prompt.top >= screen.bottom || prompt.left >= screen.right;
  }), 'the prompt is on the picture');
  assert.ok(await inView(page, '#key-bar'), 'the key bar is out of view');
  await tapScreen(page, 0.5, 0.5);
  await waitsFor(page, 'menu');
  await tapScreen(page, 0.5, menuRow(1));  // the rules, highlighted at the start
  await waitsFor(page, 'document');
  await readingHolds(page, 'Policy, Rules and Regulations');
  // A swipe up brings lines from below; End the document's end.
  const before = await page.$eval('#reading', (r) => r.innerText);
  const box = await (await page.$('#screen')).boundingBox();
  const touch = await page.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height * 0.8);
  for (let k = 1; k <= 10; ++k) await touch.move(box.x + box.width / 2, box.y + box.height * (0.8 - 0.05 * k));
  await touch.end();
  await until('the swipe scrolled the document', async () => (await page.$eval('#reading', (r) => r.innerText)) !== before);
  await tapKey(page, 'End');
  await tapKey(page, 'Escape');
  await waitsFor(page, 'menu');
  await tapScreen(page, 0.5, menuRow(0));  // the form, above the highlight
  await waitsFor(page, 'line');
  for (let k = 0; k < labels.length; ++k) {
    await readingHolds(page, `Question ${k + 1} of ${labels.length}, ${labels[k]}`);
    if (k === 0) {
      // The tap that raises the on-screen keyboard.
      await tapScreen(page, 0.5, 0.2);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'typing');
    }
    await give(page, k);
    if (k === labels.length - 1 && beforeLast) await beforeLast();
    await tapKey(page, 'Enter');
    // The key bar never takes the keyboard from the typing field.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'typing', `focus left the field at question ${k + 1}`);
  }
  await readingHolds(page, `being saved as '${savedName}'`, 20000);
  await waitsFor(page, 'any-key');
  return page.taps;
}

async function leaveByTouch(page) {
  await tapScreen(page, 0.5, 0.5);
  await waitsFor(page, 'menu');
  await tapKey(page, 'Escape');
  await waitsFor(page, 'any-key', 20000);
  await tapScreen(page, 0.5, 0.5);
  await page.waitForSelector('#ended:not([hidden])', { timeout: 10000 });
}

const offline = (page, off) => page.cdp.send('Network.emulateNetworkConditions',
                                             { offline: off, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });

const figures = {};

try {
  const portrait = await openPage({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 });

  await check('390x844 by touch alone: the rules read and left, the form answered as a phone types, saved ' +
              'while offline (not sent yet), sent once back online; the file equals the native program\'s', async () => {
    await portrait.goto(url + 'submit.html');
    const taps = await roadByTouch(portrait, (page, k) => typeLikeAPhone(page, roadAnswers[k]), {
      beforeLast: () => offline(portrait, true),
    });
    figures.taps = taps;
    await waitForDownload(savedName, 1);
    assert.deepEqual(fs.readFileSync(path.join(downloads, savedName)), road.file);
    const said = await delivery(portrait, 'was not sent');
    assert.match(said, /offline/);
    assert.ok(await inView(portrait, '#delivery'), 'the save and send status is out of view');
    assert.match(await portrait.$eval(`#saved-list a[download="${savedName}"]`, (a) => a.parentElement.textContent), /not sent yet/);
    assert.equal(received.filter((r) => r.path === '/apply').length, 0);
    await offline(portrait, false);
    await delivery(portrait, 'arrived');
    const posts = received.filter((r) => r.path === '/apply');
    assert.equal(posts.length, 1);
    assert.ok(posts[0].body.includes(road.file), 'the posted body lacks the file');
    await leaveByTouch(portrait);
    assert.deepEqual(portrait.errors, []);
  });

  await check('a reload without the network (and with the site gone) shows the title from the kept files; ' +
              'a new build deployed replaces them', async () => {
    const port = server.address().port;
    const siteGone = async () => {
      await offline(portrait, true);
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    };
    const siteBack = async () => {
      await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
      await offline(portrait, false);
    };
    const reloadShowsTitle = async () => {
      await portrait.reload();
      if (!(await waitForPicture(portrait, road.title, 15000))) {
        throw new Error(`the title never showed: ${await describeDifference(portrait, road.title)}`);
      }
    };
    await portrait.evaluate(() => navigator.serviceWorker.ready);
    await until('the service worker controls the page', () => portrait.evaluate(() => navigator.serviceWorker.controller !== null));
    const [firstCache] = await portrait.evaluate(() => caches.keys());
    await siteGone();
    await reloadShowsTitle();
    await siteBack();
    // The next build: another page and another worker.
    for (const file of ['index.html', 'submit.html']) {
      const page = fs.readFileSync(path.join(served, file), 'utf8');
      fs.writeFileSync(path.join(served, file), page.replace('<head>', '<head>\n<meta name="build" content="next">'));
    }
    const worker = fs.readFileSync(path.join(served, 'sw.js'), 'utf8');
    assert.ok(worker.includes(firstCache), `sw.js does not name its cache ${firstCache}`);
    fs.writeFileSync(path.join(served, 'sw.js'), worker.replace(firstCache, 'appgen-next'));
    await portrait.reload();
    await until('the new build\'s files kept and the old ones dropped',
                async () => (await portrait.evaluate(() => caches.keys())).join() === 'appgen-next', 15000);
    await siteGone();
    await reloadShowsTitle();
    assert.equal(await portrait.$eval('meta[name="build"]', (meta) => meta.content), 'next');
    await siteBack();
  });

  await check('844x390 by touch alone, answers by an input method and a paste: characters outside code page 437 ' +
              'become their base letters or "?", the page says so for each answer, the file equals the native program\'s', async () => {
    const landscape = await openPage({ width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    await landscape.goto(url + 'index.html');
    const notes = [];
    await roadByTouch(landscape, async (page, k) => {
      if (k === 15) await paste(page, foreignTyped[k]);
      else await typeByComposition(page, foreignTyped[k]);
      // What the program got is on its answer row by now; the page's note says how.
      const expected = k < foreign.length ? foreign[k][2] : k === 15 ? pasted[2] : [];
      if (expected.length > 0) {
        const note = await until(`a note for answer ${k + 1}`, () => landscape.$eval('#input-note', (p) => !p.hidden && p.textContent));
        for (const said of expected) assert.ok(note.includes(said), `answer ${k + 1}: the note "${note}" lacks ${said}`);
        notes.push(note);
      }
    });
    await waitForDownload(savedName, 2);
    assert.deepEqual(fs.readFileSync(path.join(downloads, savedName)), foreignRoad.file);
    assert.ok(await inView(landscape, '#delivery'), 'the save status is out of view');
    figures.note = notes[0];
    await leaveByTouch(landscape);
    assert.deepEqual(landscape.errors, []);
    await landscape.browserContext().close();
  });

  await check('on a desktop, mouse clicks on menu items bring them to the middle and open them; the key bar shows on request', async () => {
    const desktop = await openPage({ width: 1024, height: 768 });
    await desktop.goto(url + 'index.html');
    assert.equal(await desktop.$eval('#key-bar', (bar) => bar.hidden), true);
    await desktop.click('#show-keys');
    assert.equal(await desktop.$eval('#key-bar', (bar) => bar.hidden), false);
    await until('the title picture', () => desktop.evaluate(() => Module.appgen.stats.firstLit !== null));
    const click = async (x, y) => {
      const box = await (await desktop.$('#screen')).boundingBox();
      await desktop.mouse.click(box.x + box.width * x, box.y + box.height * y);
    };
    await click(0.1, 0.1);
    await waitsFor(desktop, 'menu');
    await click(0.5, menuRow(2));  // the message bases, below the highlight
    await waitsFor(desktop, 'document');
    await desktop.keyboard.press('Escape');
    await waitsFor(desktop, 'menu');
    await readingHolds(desktop, 'View Message Bases');
    await click(0.5, menuRow(0));  // the rules, now above it
    await readingHolds(desktop, 'Policy, Rules and Regulations');
    await desktop.keyboard.press('Escape');
    await waitsFor(desktop, 'menu');
    await click(0.1, menuRow(1));  // beside the menu: nothing
    await click(0.5, menuRow(1));  // the highlighted item: the rules again
    await waitsFor(desktop, 'document');
    await desktop.keyboard.press('Escape');
    await waitsFor(desktop, 'menu');
    await click(0.5, menuRow(0));  // the form, above the highlight (the rules in the middle)
    await waitsFor(desktop, 'line');
    // Typed on the keyboard and by an input method on the same answer, then Backspace.
    await desktop.keyboard.type('Jos');
    await desktop.cdp.send('Input.imeSetComposition', { text: 'e', selectionStart: 1, selectionEnd: 1 });
    await desktop.cdp.send('Input.insertText', { text: 'é' });
    await desktop.keyboard.type(' Ñ!');
    await desktop.keyboard.press('Backspace');
    await until('the answer "José Ñ"', () => desktop.evaluate(() => Module.textView.shown().typed === 'José Ñ'));
    assert.deepEqual(desktop.errors, []);
    await desktop.browserContext().close();
  });

  await check('sending: only a 2xx to the POST itself counts, no answer in time is not sent and Send is offered, ' +
              'a full storage is said and the download kept', async () => {
    const desktop = await openPage({ width: 1366, height: 768 });
    await desktop.goto(url + 'submit.html');
    await until('the program', () => desktop.evaluate(() => Module.appgen.stats.firstLit !== null));
    let serial = 0;
    const save = (text) => desktop.evaluate((name, t) => {
      FS.writeFile('/' + name, new TextEncoder().encode(t));
      Module.appgen.applicationSaved(name);
    }, `${++serial}-0000.000`, text);
    const cases = [
      ['ok', 'arrived'], ['301', 'redirect'], ['302', 'redirect'], ['303', 'redirect'], ['307', 'redirect'],
      ['500', 'the server answered 500'], ['silent', 'no answer within 2 seconds'],
    ];
    for (const [answer, said] of cases) {
      receiverAnswer = answer;
      received.length = 0;
      await save(`application ${serial}\r\n`);
      const name = `${serial}-0000.000`;
      const message = await delivery(desktop, said, 10000);
      assert.match(message, new RegExp(`^Application ${name} `), message);
      assert.deepEqual(received.map((r) => `${r.method} ${r.path}`), ['POST /apply'], `${answer}: the requests made`);
      const listed = await desktop.$eval(`#saved-list a[download="${name}"]`, (a) => a.parentElement.textContent);
      if (answer === 'ok') {
        assert.match(listed, /, sent/);
        assert.ok(await inView(desktop, '#delivery'), 'the send status is out of view');
      } else {
        assert.match(message, /was not sent/);
        assert.match(listed, /not sent yet/);
        assert.ok(await desktop.$(`#saved-list button[aria-label="Send ${name} to the network"]`), `${answer}: no Send button`);
      }
    }
    // Send by hand, once the receiver answers.
    receiverAnswer = 'ok';
    await desktop.click(`#saved-list button[aria-label="Send ${serial}-0000.000 to the network"]`);
    await delivery(desktop, `Application ${serial}-0000.000 was sent to the network and arrived.`);
    // The browser's storage full, the receiver refusing: nothing claims it is kept.
    await desktop.evaluate(() => {
      const block = 'x'.repeat(1 << 20);
      for (let k = 0; ; ++k) {
        try { localStorage.setItem('filler-' + k, block); } catch (error) { break; }
      }
      for (let size = 1 << 19; size >= 1; size >>= 1) {
        try { localStorage.setItem('filler-small-' + size, 'x'.repeat(size)); } catch (error) { /* smaller */ }
      }
    });
    receiverAnswer = '500';
    await save('kept nowhere\r\n');
    const name = `${serial}-0000.000`;
    const message = await delivery(desktop, 'was not sent');
    assert.doesNotMatch(message, /kept in this browser/);
    assert.match(message, /could not keep it.*keep the download/);
    await waitForDownload(name, 1);
    const listed = await desktop.$eval(`#saved-list a[download="${name}"]`, (a) => a.parentElement.textContent);
    assert.match(listed, /not kept in this browser/);
    assert.ok(await desktop.$(`#saved-list button[aria-label="Send ${name} to the network"]`), 'no Send button');
    assert.deepEqual(desktop.errors, []);
    await desktop.browserContext().close();
  });

  await check('a phone turned before the program has loaded: no script error, the title fits the new shape', async () => {
    const held = await serveFolder(served, { hold: { 'appgen.wasm': 1500 } });
    const phone = await openPage({ width: 844, height: 390, isMobile: true, hasTouch: true });
    await phone.goto(held.url + 'index.html', { waitUntil: 'domcontentloaded' });
    await phone.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await sleep(200);
    await phone.setViewport({ width: 844, height: 390, isMobile: true, hasTouch: true });
    await until('the title picture', () => phone.evaluate(() => Module.appgen.stats.firstLit !== null), 15000);
    assert.deepEqual(phone.errors, []);
    const box = await (await phone.$('#screen')).boundingBox();
    assert.ok(box.height <= 390 && box.width <= 844 && Math.abs(box.width / box.height - 4 / 3) < 0.02, JSON.stringify(box));
    await phone.browserContext().close();
    held.server.close();
  });
} finally {
  await browser.close();
  server.close();
  receiver.close();
  receiver.closeAllConnections();
  fs.rmSync(work, { recursive: true, force: true });
}

if (figures.taps) console.log(`figure: ${figures.taps} taps from the title to a saved application (the rules read to the end on the way)`);
if (figures.note) console.log(`figure: the page's note: ${figures.note}`);
finish();
