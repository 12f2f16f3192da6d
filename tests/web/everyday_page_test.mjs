// The web page as people use it every day, in headless Chromium emulating phones (touch,
// answers as text without key events): a reload after five answers carried on to a saved
// file equal to the native program's, the field keeping the focus through all twenty
// questions of the text view and the note on changed characters shown as typed; phone
// punctuation taken as the PC's nearest characters; axe-core at six screens in both views;
// Back then Forward; two tabs sending one application saved offline once to a receiver on
// loopback; a receiver's refusals said in its words, a 429 sent again; the documents'
// headings and their columns at 360 px.
//
//   node everyday_page_test.mjs SITE_FOLDER APPGEN DATA_FOLDER
//
// Exits 77 (skipped) when the web page was not built because emscripten is absent.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { AxePuppeteer } from '@axe-core/puppeteer';
import { launchChromium, listen, runScript, serveFolder, sleep, check as runCheck, finish, formLabels,
         pageTestArguments } from './chromium.mjs';

const [site, appgen, data] = pageTestArguments();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'appgen-everyday-test-'));

// Answers as a phone types them, and what the program is given for each.
const typed = formLabels.map((_, k) => (k === 12 ? '123-456-7890' : `answer ${k + 1}`));
typed[0] = 'Raven\u2019s \u201CRoost\u201D \u2013 ok\u2026';
typed[3] = '12\u00A0Main St';
const given = typed.map((answer) => answer.replace('\u2019', "'").replace(/[\u201C\u201D]/g, '"')
  .replace('\u2013', '-').replace('\u2026', '...').replace('\u00A0', ' '));
const savedName = '456-7890.123';

// The PC's nearest characters for what phone keyboards type (the page's table).
const punctuation = [
  ['It\u2019s \u2018ok\u2019 \u201A\u2032', "It's 'ok' ''", ['"\u2019" became "\'"', '"\u2018" became "\'"', '"\u201A" became "\'"', '"\u2032" became "\'"']],
  ['\u201C\u201D\u201E\u2033', '""""', ['"\u201C" became """', '"\u201E" became """', '"\u2033" became """']],
  ['a\u2013b\u2014c\u2012d\u2212e', 'a-b-c-d-e', ['"\u2013" became "-"', '"\u2014" became "-"', '"\u2212" became "-"']],
  ['wait\u2026', 'wait...', ['"\u2026" became "..."']],
  ['1\u00A02\u202F3\u20094', '1 2 3 4', ['a no-break or narrow space became a blank']],
  ['\u2022 3\u00D74', '\u2219 3x4', ['"\u2022" became "\u2219"', '"\u00D7" became "x"']],
  ['caf\u00E9 \u00BD', 'caf\u00E9 \u00BD', []],  // the PC has these: nothing said
];

// ---- The native program's file for the same answers.
const native = path.join(work, 'native');
fs.mkdirSync(native);
for (const file of fs.readdirSync(data)) fs.copyFileSync(path.join(data, file), path.join(native, file));
const nativeRun = runScript(appgen, native, `wait 3000\nkey Space\nwait 500\nkey Up\nkey Enter\nwait 3000\n${
  given.map((answer) => `text ${answer}\nkey Enter\nwait 3000\n`).join('')}wait 30000\nkey Space\nwait 1000\nkey Esc\nwait 1500\nkey Space\n`);
if (nativeRun.status !== 0 || !fs.existsSync(path.join(native, savedName))) {
  console.log(`FAILED  the script front-end's run: exit ${nativeRun.status}\n${nativeRun.stderr}`);
  process.exit(1);
}
const nativeFile = fs.readFileSync(path.join(native, savedName));

// ---- The page, and a receiver that counts what it is sent (slow to answer, so that two
// tabs sending at once overlap) and gives the answers a check lines up, then 201.
const served = path.join(work, 'site');
fs.cpSync(site, served, { recursive: true });
const received = [];
const refusals = [];
const receiver = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', async () => {
    received.push(Buffer.concat(chunks).toString('latin1'));
    await sleep(500);
    const [status, sentence, headers] = refusals.shift() || [201, 'stored', {}];
    response.writeHead(status, { 'Access-Control-Allow-Origin': '*', ...headers }).end(sentence + '\n');
  });
});
const { url: receiverUrl } = await listen(receiver);
const index = fs.readFileSync(path.join(served, 'index.html'), 'utf8');
fs.writeFileSync(path.join(served, 'submit.html'), index.replace('<body', `<body data-submission-address="${receiverUrl}apply"`));
const { server, url } = await serveFolder(served);

const browser = await launchChromium(path.join(work, 'profile'));
const errors = [];

async function phone(width, height, context = null) {
  context = context || await browser.createBrowserContext();
  const page = await context.newPage();
  page.on('pageerror', (error) => errors.push(error.stack || error.message));
  page.dialogs = [];
  page.on('dialog', (dialog) => {
    page.dialogs.push(dialog.type());
    dialog.accept();
  });
  await page.setViewport({ width, height, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  page.cdp = await page.createCDPSession();
  return { page, context };
}

async function tap(page, selector) {
  const found = await page.waitForSelector(selector, { visible: true, timeout: 20000 });
  await found.tap();
}

async function holds(page, selector, text, timeout = 20000) {
  try {
    await page.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent.includes(t)),
                               { timeout }, selector, text);
  } catch (error) {
    const now = await page.$$eval(selector, (all) => all.map((e) => e.textContent).join(' | ')).catch(() => '(none)');
    throw new Error(`${selector} never held "${text}"; it holds "${now}"`);
  }
}

const offline = (page, off) => page.cdp.send('Network.emulateNetworkConditions',
                                             { offline: off, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
const insert = (page, text) => page.cdp.send('Input.insertText', { text });
const shownTyped = (page) => page.evaluate(() => Module.textView.shown() && Module.textView.shown().typed);

// axe-core's WCAG 2.2 A and AA rules on the page as it is; each violation named.
async function noViolations(page, where) {
  const result = await new AxePuppeteer(page).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa']).analyze();
  const found = result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  assert.deepEqual(found, [], `axe-core at ${where}`);
}

// axe-core on the screen shown, in the text view and then in the picture view; back in the
// text view. `inPicture` runs while the picture is shown.
async function noViolationsInBothViews(page, where, inPicture = async () => {}) {
  await noViolations(page, `${where} in the text view`);
  await tap(page, '#view-switch');
  await page.waitForFunction(() => document.getElementById('text-view').hidden && !document.body.classList.contains('text-view'));
  await noViolations(page, `${where} in the picture view`);
  await inPicture();
  await tap(page, '#view-switch');
  await page.waitForFunction(() => document.getElementById('text-view').childElementCount > 0);
}

// Answers questions `from` to `to` (1-based) in the text view, each followed by a tap on
// Next; the field must keep the focus throughout (nothing else focused in between).
async function answerInTextView(page, from, to) {
  await page.evaluate(() => {
    window.focusedSince = [];
    document.addEventListener('focusin', (event) => window.focusedSince.push(event.target.id || event.target.tagName));
  });
  for (let k = from; k <= to; ++k) {
    await holds(page, '#text-view label', `Question ${k} of 20`);
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'answer');
    await page.evaluate(() => window.focusedSince.splice(0));
    await insert(page, typed[k - 1]);
    if (k === 1) {
      // Said as typed, before Next, for this answer's characters only.
      const note = await page.$eval('#answer-note', (p) => !p.hidden && p.textContent);
      for (const said of ['"\u2019" became "\'"', '"\u201C" became """', '"\u2013" became "-"', '"\u2026" became "..."']) {
        assert.ok(note && note.includes(said), `the note "${note}" lacks ${said}`);
      }
    }
    if (k === 2) assert.equal(await page.$eval('#answer-note', (p) => p.hidden), true, 'question 2 names question 1\'s characters');
    await tap(page, '#text-view .question button');
    if (k < 20) await holds(page, '#text-view label', `Question ${k + 1} of 20`);
    const focused = await page.evaluate(() => [document.activeElement.id, window.focusedSince.splice(0)]);
    assert.equal(focused[0], 'answer', `the focus after Next at question ${k}`);
    assert.ok(focused[1].every((id) => id === 'answer'), `focused after Next at question ${k}: ${focused[1].join(', ')}`);
  }
}

// APPGEN_CHECK=WORDS runs only the checks whose names hold them (while working on one).
const only = process.env.APPGEN_CHECK;
const check = (name, body) => (!only || name.includes(only) ? runCheck(name, body) : undefined);

try {
  await check('a reload after five answers and half a sixth carries on to a file equal to the native program\'s; ' +
              'the field keeps the focus through all twenty; phone punctuation in the picture view; axe-core at six ' +
              'screens in both views', async () => {
    const { page, context } = await phone(390, 844);
    try {
      const downloads = path.join(work, 'downloads');
      fs.mkdirSync(downloads);
      await page.cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads,
                                                            browserContextId: context.id });
      await page.goto(url);
      await holds(page, '#text-view', 'The title picture is showing.');
      assert.equal(await page.$('#keys-help'), null, 'the keyboard\'s help on a touch screen');
      await noViolationsInBothViews(page, 'the title');
      await tap(page, '#text-view button.go');
      await holds(page, '#text-view .menu', 'Fill Out Application');
      await noViolationsInBothViews(page, 'the menu');
      await tap(page, '#text-view .menu li:nth-child(1) button');
      await answerInTextView(page, 1, 5);
      await holds(page, '#text-view label', 'Question 6 of 20');
      await noViolationsInBothViews(page, 'a question', async () => {
        // The picture view's typing field: labelled with the question, and phone punctuation
        // going in as the PC's nearest characters, each said once.
        assert.equal(await page.$eval('#typing', (field) => field.getAttribute('aria-label')), `Question 6 of 20, ${formLabels[5]}`);
        for (const [phoneText, pcText, notes] of punctuation) {
          await page.focus('#typing');
          await insert(page, phoneText);
          await page.waitForFunction((want) => Module.textView.shown().typed === want, { timeout: 10000 }, pcText)
            .catch(async () => assert.fail(`"${phoneText}" went in as "${await shownTyped(page)}", not "${pcText}"`));
          const note = await page.$eval('#input-note', (p) => (p.hidden ? '' : p.textContent));
          for (const said of notes) assert.ok(note.includes(said), `"${phoneText}": the note "${note}" lacks ${said}`);
          if (notes.length === 0) assert.equal(note, '', `"${phoneText}" changed nothing`);
          const phrases = note.replace(/^Your answer was changed: | \(the program.*$/g, '').split(', ').filter((p) => p);
          assert.equal(new Set(phrases).size, phrases.length, `"${phoneText}": each change said once: ${note}`);
          // Esc takes the answer back, and its note with it.
          await page.keyboard.press('Escape');
          await page.waitForFunction(() => Module.textView.shown().typed === '' && document.getElementById('input-note').hidden);
        }
      });
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'answer');
      await insert(page, 'Half');
      await page.waitForFunction(() => JSON.parse(localStorage.getItem('appgen.progress')).typing === 'Half');
      assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('appgen.progress')).answers), given.slice(0, 5));

      await page.reload();
      assert.deepEqual(page.dialogs, ['beforeunload'], 'leaving with answers unsaved asks first');
      await holds(page, '#carry-on-button', 'Carry on with your application (5 of 20 answered)');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'carry-on-button');
      await noViolations(page, 'the offer to carry on');
      await tap(page, '#carry-on-button');
      await holds(page, '#text-view label', 'Question 6 of 20', 60000);
      await page.waitForFunction(() => document.getElementById('carry-on').hidden &&
                                       document.activeElement.id === 'answer' && document.activeElement.value === 'Half');
      await page.$eval('#answer', (field) => field.select());
      await answerInTextView(page, 6, 20);
      await holds(page, '#text-view .message', `saved as '${savedName}'`, 30000);
      const file = path.join(downloads, savedName);
      for (let waited = 0; !fs.existsSync(file) && waited < 15000; waited += 100) await sleep(100);
      await sleep(200);
      assert.deepEqual(fs.readFileSync(file), nativeFile);
      assert.equal(await page.evaluate(() => localStorage.getItem('appgen.progress')), null, 'kept after the save');
      await noViolationsInBothViews(page, 'the closing message');

      // The rest of the road's screens: a document and the exit screen.
      await tap(page, '#text-view button.go');
      await tap(page, '#text-view .menu li:nth-child(2) button');
      await holds(page, '#text-view .where', 'Page 1 of');
      await noViolationsInBothViews(page, 'a document');
      await holds(page, '#text-view .where', 'Page 1 of');
      await tap(page, '#text-view button.back');
      await holds(page, '#text-view .menu', 'Fill Out Application');
      await tap(page, '#text-view button.leave');
      await holds(page, '#text-view .running', 'See you on the wire!', 30000);
      await noViolationsInBothViews(page, 'the exit screen');
    } finally {
      await context.close();
    }
  });

  await check('Back then Forward after two answers: the answers are there, or offered to carry on', async () => {
    const { page, context } = await phone(390, 844);
    try {
      await page.goto(url);
      await tap(page, '#text-view button.go');
      await tap(page, '#text-view .menu li:nth-child(1) button');
      await answerInTextView(page, 1, 2);
      await page.goto(url + 'elsewhere');
      await page.goBack();
      await page.waitForFunction(() => document.querySelector('#text-view label') || !document.getElementById('carry-on').hidden,
                                 { timeout: 20000 });
      if (!(await page.$eval('#carry-on', (offer) => offer.hidden))) {
        await holds(page, '#carry-on-button', '(2 of 20 answered)');
        await tap(page, '#carry-on-button');
      }
      await holds(page, '#text-view label', 'Question 3 of 20', 30000);
      assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('appgen.progress')).answers), given.slice(0, 2));
      // Started afresh instead, nothing is offered again.
      await page.reload();
      await tap(page, '#start-afresh');
      assert.equal(await page.evaluate(() => localStorage.getItem('appgen.progress')), null);
    } finally {
      await context.close();
    }
  });

  await check('two tabs, one application saved offline: sent once, with its identity, when they are back online; ' +
              'both lists say so', async () => {
    const context = await browser.createBrowserContext();
    try {
      const tabs = [(await phone(390, 844, context)).page, (await phone(390, 844, context)).page];
      await Promise.all(tabs.map((tab) => tab.goto(url + 'submit.html')));
      await Promise.all(tabs.map((tab) => offline(tab, true)));
      const id = 'f0e1d2c3-b4a5-4697-8899-aabbccddeeff';
      // As the page keeps an application saved while offline.
      await tabs[0].evaluate((name, data, identity) => localStorage.setItem('appgen.applications', JSON.stringify(
        [{ name, data, saved: new Date().toISOString(), id: identity, unsent: true }])), savedName, nativeFile.toString('base64'), id);
      await tabs[1].waitForFunction(() => document.getElementById('saved-list').textContent.includes('not sent yet'),
                                    { polling: 100 });
      await Promise.all(tabs.map((tab) => offline(tab, false)));
      for (const tab of tabs) {
        await tab.waitForFunction(() => document.getElementById('saved-list').textContent.includes(', sent'),
                                 { timeout: 20000, polling: 100 })  // (a tab behind has no animation frames)
          .catch(async () => assert.fail(`the list says "${await tab.$eval('#saved-list', (l) => l.textContent)}", the page "${
            await tab.$eval('#delivery', (p) => p.textContent)}"; ${received.length} received`));
      }
      await sleep(1500);  // a second sending would have arrived by now
      assert.equal(received.length, 1, 'the application arrived more than once');
      assert.match(received[0], new RegExp(`name="id"\\r\\n\\r\\n${id}\\r\\n`));
    } finally {
      await context.close();
    }
  });

  await check('a hub\'s refusal is said in its own words; a 429 is said as such and sent again after the time the hub ' +
              'gives', async () => {
    const { page, context } = await phone(390, 844);
    try {
      received.length = 0;
      const tooLarge = 'An application\'s request is at most 16384 bytes.';
      refusals.push([413, tooLarge, {}],
                    [429, 'Too many applications have come from your address in the last hour; please try again later.',
                     { 'Retry-After': '2', 'Access-Control-Expose-Headers': 'Retry-After' }]);
      // Kept as an application saved before the page gave them identities; everything the
      // page says, in order (the 429's words last only until the retry).
      await page.evaluateOnNewDocument((name, data) => {
        if (!localStorage.getItem('appgen.applications')) {
          localStorage.setItem('appgen.applications', JSON.stringify([{ name, data, saved: new Date().toISOString(), unsent: true }]));
        }
        window.said = [];
        document.addEventListener('DOMContentLoaded', () => {
          const delivery = document.getElementById('delivery');
          new MutationObserver(() => window.said.push(delivery.textContent))
            .observe(delivery, { childList: true, characterData: true, subtree: true });
        });
      }, savedName, nativeFile.toString('base64'));
      const hasSaid = (text, timeout = 20000) => page.waitForFunction((t) => window.said.some((s) => s.includes(t)),
                                                                      { timeout, polling: 100 }, text)
        .catch(async () => assert.fail(`the page never said "${text}"; it said ${JSON.stringify(await page.evaluate(() => window.said))}`));
      await page.goto(url + 'submit.html');
      await hasSaid(`the server answered 413: "${tooLarge}"`);
      // (Once the text view has drawn the title, so that nothing moves under the finger.)
      await holds(page, '#text-view', 'The title picture is showing.');
      await tap(page, `#saved-list button[aria-label="Send ${savedName} to the network"]`);
      await hasSaid('this hub takes only so many applications an hour from one address');
      await hasSaid('will be sent later, by itself');
      await hasSaid(`Application ${savedName} was sent to the network and arrived.`);
      await holds(page, '#saved-list', ', sent');
      assert.equal(received.length, 3);
      // The identity given to an application kept without one, the same at each attempt.
      const ids = received.map((body) => (body.match(/name="id"\r\n\r\n([^\r]+)\r\n/) || [])[1]);
      assert.ok(ids[0] && ids.every((id) => id === ids[0]), ids.join(', '));
    } finally {
      await context.close();
    }
  });

  await check('at 360x740 the headings name the document shown, and lines in columns keep their columns', async () => {
    const { page, context } = await phone(360, 740);
    try {
      await page.goto(url);
      await tap(page, '#text-view button.go');
      await holds(page, '#text-view .menu', 'Fill Out Application');
      // The message bases opened by a tap on the picture's menu, their heading in the text view.
      await tap(page, '#view-switch');
      const box = await (await page.waitForSelector('#screen', { visible: true })).boundingBox();
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height * 15.5 / 25);
      await page.waitForFunction(() => document.body.dataset.waitsFor === 'document', { timeout: 20000 });
      await tap(page, '#view-switch');
      await holds(page, '#text-view .where', 'Page 1 of');
      assert.equal(await page.$eval('#text-view h2', (h) => h.textContent), 'Message Bases');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Message Bases');
      await tap(page, '#text-view button.back');
      await tap(page, '#text-view .menu li:nth-child(2) button');  // the text view's own menu
      await holds(page, '#text-view .where', 'Page 1 of');
      assert.equal(await page.$eval('#text-view h2', (h) => h.textContent), 'Rules and Regulations');
      // Where each of two texts starts on the page.
      const at = (first, second) => page.evaluate((texts) => texts.map((text) => {
        const walker = document.createTreeWalker(document.getElementById('text-view'), NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const k = node.data.indexOf(text);
          if (k < 0) continue;
          const range = document.createRange();
          range.setStart(node, k);
          range.setEnd(node, k + 1);
          const box = range.getBoundingClientRect();
          return { x: box.x, y: box.y };
        }
        return null;
      }), [first, second]);
      const [one, six] = await at('1. Purpose of the network', '6. Coordinators and structure');
      const [two, seven] = await at('2. Membership', '7. Disputes');
      assert.ok(one && six && two && seven, 'the CONTENTS are not shown');
      assert.equal(six.y, one.y, 'items 1 and 6 are on one line');
      assert.equal(seven.x, six.x, 'items 6 and 7 start in one column');
      assert.equal(two.x, one.x, 'items 1 and 2 start in one column');
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), 'the page scrolls sideways');
      await tap(page, '#text-view button.back');
      await tap(page, '#text-view button.leave');
      await holds(page, '#text-view .notes', 'Call The Following Boards', 30000);
      const boards = await page.$$eval('#text-view .notes pre.columns', (blocks) => blocks.map((b) => b.textContent));
      assert.ok(boards.length > 0, 'the board list is not in columns');
    } finally {
      await context.close();
    }
  });

  await check('no script errors on the pages', async () => {
    assert.deepEqual(errors, []);
  });
} finally {
  await browser.close();
  server.close();
  receiver.close();
  fs.rmSync(work, { recursive: true, force: true });
}

finish();
