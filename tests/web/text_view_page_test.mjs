// The text view of the web page in headless Chromium emulating phones with touch, in
// portrait (390x844, where it starts by itself) and landscape (844x390, one tap from the
// picture): the whole road by taps, with the answers delivered as text without key events
// (the DevTools protocol's Input.insertText); the rules paged to their end; the saved file
// equal to the native program's for the same answers; the view switched mid-document and
// the picture showing the same place as the script front-end, and half an answer carried
// from one view to the other; what the accessibility tree says at the menu and at a
// question.
//
//   node text_view_page_test.mjs SITE_FOLDER APPGEN DATA_FOLDER
//
// Exits 77 (skipped) when the web page was not built because emscripten is absent.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { decodePng, describeDifference, launchChromium, runScript, serveFolder, sleep,
         waitForPicture, check, finish, formLabels, pageTestArguments } from './chromium.mjs';

const [site, appgen, data] = pageTestArguments();

const labels = formLabels;
const answers = labels.map((_, k) => (k === 12 ? '123-456-7890' : k === 1 ? 'José Ñúñez-Raven' : `answer ${k + 1}`));
const savedName = '456-7890.123';
const rulesPages = 10;  // 269 lines, 29 a page

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'appgen-text-view-test-'));

// ---- The native program: its file for the same answers, and the rules' second page.
const native = path.join(work, 'native');
fs.mkdirSync(native);
for (const file of fs.readdirSync(data)) fs.copyFileSync(path.join(data, file), path.join(native, file));
const nativeRun = runScript(appgen, native, `wait 3000
key Space
wait 500
key Enter
wait 3000
${'key Down\n'.repeat(29)}wait 1000
snap rules-page2.png
key Esc
wait 1000
key Up
key Enter
wait 3000
${answers.map((answer) => `text ${answer}\nkey Enter\nwait 3000\n`).join('')}wait 30000
key Space
wait 1000
key Esc
wait 1500
key Space
`);
if (nativeRun.status !== 0) {
  console.log(`FAILED  the script front-end's run: exit ${nativeRun.status}\n${nativeRun.stderr}`);
  process.exit(1);
}
const nativeFile = fs.readFileSync(path.join(native, savedName));
const rulesPage2 = decodePng(path.join(native, 'rules-page2.png'));

const { server, url } = await serveFolder(path.join(work, 'site'), {});
fs.cpSync(site, path.join(work, 'site'), { recursive: true });

const browser = await launchChromium(path.join(work, 'profile'));
const errors = [];

let phones = 0;
// A fresh page in a context of its own (no stored choice of view), as a phone.
async function phone(width, height) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.on('pageerror', (error) => errors.push(error.stack || error.message));
  page.on('dialog', (dialog) => dialog.accept());  // leaving with an answer half typed asks first
  await page.setViewport({ width, height, isMobile: true, hasTouch: true, deviceScaleFactor: 3 });
  const downloads = path.join(work, `downloads-${++phones}`);
  fs.mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true,
                                                   browserContextId: context.id });
  await page.goto(url);
  return { page, cdp, context, downloads };
}

async function tap(page, selector) {
  const found = await page.waitForSelector(selector, { visible: true, timeout: 15000 });
  await found.tap();
}

async function textHolds(page, selector, text, timeout = 15000) {
  try {
    await page.waitForFunction((s, t) => {
      const found = document.querySelector(s);
      return found && found.textContent.includes(t);
    }, { timeout }, selector, text);
  } catch (error) {
    const now = await page.$eval(selector, (e) => e.textContent).catch(() => '(none)');
    throw new Error(`${selector} never held "${text}"; it holds "${now}"`);
  }
}

// What Chromium's accessibility tree says of the focused element ("role: name") and
// the names of every node.
async function accessibility(page, cdp) {
  const named = (node) => (node.name && node.name.value) || '';
  const { result: active } = await cdp.send('Runtime.evaluate', { expression: 'document.activeElement' });
  const { nodes: [focused] } = await cdp.send('Accessibility.getPartialAXTree',
                                              { objectId: active.objectId, fetchRelatives: false });
  await cdp.send('Runtime.releaseObject', { objectId: active.objectId });
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  return { focused: `${focused.role.value}: ${named(focused)}`, names: nodes.map(named) };
}

async function waitForFile(file, timeout = 15000) {
  const start = Date.now();
  while (!fs.existsSync(file)) {
    if (Date.now() - start > timeout) throw new Error(`${file} never came`);
    await sleep(50);
  }
  await sleep(200);
}

async function road(width, height) {
  const { page, cdp, context, downloads } = await phone(width, height);
  try {
    if (width >= 640) {
      // A wide window starts with the picture; the text view is one tap away.
      assert.equal(await page.$eval('#text-view', (e) => e.hidden), true);
      await tap(page, '#view-switch');
    }
    await textHolds(page, '#text-view', 'The title picture is showing.');
    await tap(page, '#text-view button.go');

    await textHolds(page, '#text-view .menu', 'View Message Bases');
    const menu = await accessibility(page, cdp);
    assert.equal(menu.focused, 'button: View Rules and Regulations, selected, 2 of 3');
    assert.ok(menu.names.includes('Fill Out Application, 1 of 3'), menu.names.join(' | '));

    // The rules, a page at a time to the end.
    await tap(page, '#text-view .menu li:nth-child(2) button');
    await textHolds(page, '#text-view .where', `Page 1 of ${rulesPages}`);
    const first = await page.$eval('#text-view .document', (e) => e.innerText);
    assert.match(first, /CORVONET/);
    assert.ok((await accessibility(page, cdp)).names.every((name) => !/[═─]{3}/.test(name)), 'a rule in the tree');
    for (let k = 2; k <= rulesPages; ++k) {
      await tap(page, '#text-view .pages button:nth-of-type(2)');  // Next
      await textHolds(page, '#text-view .where', `Page ${k} of ${rulesPages}`);
    }
    const last = await page.$eval('#text-view .document', (e) => e.innerText);
    assert.match(last, /\S/);
    assert.equal(await page.$eval('#text-view .pages button:nth-of-type(2)', (b) => b.disabled), true, 'Next at the end');
    await tap(page, '#text-view button.back');

    // The form, each answer delivered as text without key events.
    await textHolds(page, '#text-view .menu', 'Fill Out Application');
    await tap(page, '#text-view .menu li:nth-child(1) button');
    for (let k = 0; k < labels.length; ++k) {
      await textHolds(page, '#text-view label', `Question ${k + 1} of 20`);
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'answer');
      if (k === 0) {
        const question = await accessibility(page, cdp);
        assert.equal(question.focused, 'textbox: Question 1 of 20, Handle');
      }
      await cdp.send('Input.insertText', { text: answers[k] });
      await tap(page, '#text-view .question button');
    }
    await textHolds(page, '#text-view .message', `Your Appication is being saved as '${savedName}'.`, 30000);
    await waitForFile(path.join(downloads, savedName));
    assert.deepEqual(fs.readFileSync(path.join(downloads, savedName)), nativeFile);

    // Back at the menu, and out through the exit screen.
    await tap(page, '#text-view button.go');
    await textHolds(page, '#text-view .menu', 'Fill Out Application');
    await tap(page, '#text-view button.leave');
    await textHolds(page, '#text-view .running', 'See you on the wire!', 20000);
    assert.match(await page.$eval('#text-view .notes', (e) => e.innerText), /^Call The Following Boards For More Info:/);
    await tap(page, '#text-view button.go');
    await page.waitForSelector('#ended:not([hidden])', { timeout: 10000 });
  } finally {
    await context.close();
  }
}

try {
  await check('at 390x844 the text view starts by itself and goes the whole road by taps and text', () => road(390, 844));
  await check('at 844x390 the text view is one tap from the picture and goes the whole road', () => road(844, 390));

  await check('switched mid-document, the picture shows the page the text view was on, and back', async () => {
    const { page, cdp, context } = await phone(390, 844);
    try {
      await tap(page, '#text-view button.go');
      await tap(page, '#text-view .menu li:nth-child(2) button');
      await textHolds(page, '#text-view .where', `Page 1 of ${rulesPages}`);
      await tap(page, '#text-view .pages button:nth-of-type(2)');
      await textHolds(page, '#text-view .where', `Page 2 of ${rulesPages}`);
      await textHolds(page, '#text-status', `Page 2 of ${rulesPages}`);
      await tap(page, '#view-switch');
      assert.equal(await page.$eval('#text-view', (e) => e.hidden), true);
      if (!(await waitForPicture(page, rulesPage2, 10000))) {
        throw new Error(`the picture is not the rules' second page: ${await describeDifference(page, rulesPage2)}`);
      }
      assert.equal(await page.evaluate(() => localStorage.getItem('appgen.view')), 'picture');

      // Half an answer typed in one view is there in the other.
      await page.keyboard.press('Escape');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      await tap(page, '#view-switch');
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'answer');
      await cdp.send('Input.insertText', { text: 'Mun' });
      await tap(page, '#view-switch');
      await page.keyboard.type('in');
      await tap(page, '#view-switch');
      await page.waitForFunction(() => document.getElementById('answer').value === 'Munin', { timeout: 10000 });
      await tap(page, '#view-switch');
      await page.reload();
      await page.waitForFunction(() => document.getElementById('text-view').hidden);  // the choice kept
      await tap(page, '#view-switch');
      assert.equal(await page.evaluate(() => localStorage.getItem('appgen.view')), 'text');
      await textHolds(page, '#text-view', 'The title picture is showing.');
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
  fs.rmSync(work, { recursive: true, force: true });
}

finish();
