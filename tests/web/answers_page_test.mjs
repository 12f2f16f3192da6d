// The coordinator's answer on the page, in headless Chromium against a receiver of the
// test's own: the receipt of the receiver's 201 kept beside the saved application (and a
// malformed one not kept), the receiver asked by receipt when the page opens and every
// ten minutes while it is open, and the answer shown under the application ("Answered
// 14 Dec: accepted as 93:100/6", the whole text a tap away) in the picture view and the
// text view, its text never taken as markup; a receipt the receiver does not know is not
// asked after again in the same visit.
//
//   node answers_page_test.mjs SITE_FOLDER APPGEN DATA_FOLDER
//
// Exits 77 (skipped) when the web page was not built because emscripten is absent.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, listen, serveFolder, sleep, until, check, finish, pageTestArguments } from './chromium.mjs';

const [site] = pageTestArguments();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'appgen-answers-test-'));

// ---- A receiver: each POST gets the next receipt of `receipts`; a GET by receipt is
// answered from `states` (404 for one it does not hold).
const receipts = [];
const states = new Map();
const asked = [];
const receiver = http.createServer((request, response) => {
  request.resume();
  request.on('end', () => {
    const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Expose-Headers': 'Appgen-Receipt' };
    const url = new URL(request.url, 'http://receiver');
    if (request.method === 'POST') {
      response.writeHead(201, { ...cors, 'Appgen-Receipt': receipts.shift() || '' }).end('arrived\n');
      return;
    }
    const receipt = url.searchParams.get('receipt');
    asked.push(receipt);
    if (!states.has(receipt)) return response.writeHead(404, cors).end('no such receipt\n');
    response.writeHead(200, { ...cors, 'Content-Type': 'application/json' }).end(JSON.stringify(states.get(receipt)));
  });
});
const { url: receiverUrl } = await listen(receiver);
const served = path.join(work, 'site');
fs.cpSync(site, served, { recursive: true });
const index = fs.readFileSync(path.join(served, 'index.html'), 'utf8');
fs.writeFileSync(path.join(served, 'submit.html'), index.replace('<body', `<body data-submission-address="${receiverUrl}apply"`));
const { server, url } = await serveFolder(served);
const browser = await launchChromium(path.join(work, 'profile'));

// The page, its timers of ten minutes or more held by the test (run by `tick`).
async function openPage(context) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.evaluateOnNewDocument(() => {
    window.heldTimers = [];
    const setInterval = window.setInterval;
    window.setInterval = (callback, delay, ...rest) => {
      if (delay >= 600000) return window.heldTimers.push({ callback, delay });
      return setInterval(callback, delay, ...rest);
    };
  });
  await page.setViewport({ width: 1024, height: 768 });
  await page.goto(url + 'submit.html');
  await until('the program', () => page.evaluate(() => Module.appgen.stats.firstLit !== null), 20000);
  return page;
}

const tick = (page) => page.evaluate(() => window.heldTimers.forEach((timer) => timer.callback()));

// Saves an application as the program does once its form is done.
const save = (page, name) => page.evaluate((n) => {
  FS.writeFile('/' + n, new TextEncoder().encode('application ' + n + '\r\n'));
  Module.appgen.applicationSaved(n);
}, name);

// One at a time, so that each takes the receipt meant for it.
async function saveAndSend(page, name) {
  await save(page, name);
  await until(`${name} sent`, async () => (await stored(page)).some((a) => a.name === name && a.unsent === false));
}

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('appgen.applications') || '[]'));
const listed = (page, name) => page.$eval(`#saved-list a[download="${name}"]`, (a) => a.parentElement.innerText);

const accepted = {
  arrived: '2026-12-14T09:00:00Z', sent: '2026-12-14T09:00:01Z',
  answered: { date: '2026-12-14T10:02:00+01:00', subject: 'Re: Application: Corvid\'s Nest',
              text: 'Welcome to CorvoNet!\n\n<b id="injected">Your node number: 93:100/6</b>\nYour nodelist line:\n,6,Corvid\'s_Nest\n',
              node: '93:100/6', nodelistLine: ',6,Corvid\'s_Nest' },
};

try {
  await check('the receipt is kept, asked after when the page opens and every ten minutes, and the answer shown ' +
              'in both views, a tap away', async () => {
    const context = await browser.createBrowserContext();
    let page = await openPage(context);
    const receipt = '0123456789abcdef0123456789abcdef';
    receipts.push(receipt.toUpperCase(), 'not-a-receipt');
    await saveAndSend(page, '456-7890.123');
    await saveAndSend(page, '555-0142.312');
    const kept = await stored(page);
    assert.equal(kept.find((a) => a.name === '456-7890.123').receipt, receipt);
    assert.equal(kept.find((a) => a.name === '555-0142.312').receipt, undefined, 'a malformed receipt is not kept');

    // Reopened: asked at once; not answered yet, then answered at the next ten minutes.
    states.set(receipt, { arrived: '2026-12-14T09:00:00Z', sent: '2026-12-14T09:00:01Z', answered: null });
    asked.length = 0;
    await page.close();
    page = await openPage(context);
    await until('the receipt asked after', () => asked.includes(receipt));
    assert.deepEqual(asked, [receipt], 'only the kept receipt is asked after');
    assert.doesNotMatch(await listed(page, '456-7890.123'), /Answered/);
    assert.deepEqual(await page.evaluate(() => window.heldTimers.map((timer) => timer.delay)), [600000]);
    states.set(receipt, accepted);
    await tick(page);
    const summary = '#saved-list details.answer summary';
    await until('the answer shown', () => page.$(summary));
    assert.equal(await page.$eval(summary, (s) => s.textContent), 'Answered 14 Dec: accepted as 93:100/6');
    assert.equal(await page.$('#injected'), null, 'the text is shown as text');
    assert.equal(await page.$eval('#saved-list details.answer', (d) => d.open), false);
    await page.click(summary);
    const text = await page.$eval('#saved-list details.answer', (d) => d.innerText);
    assert.match(text, /Re: Application: Corvid's Nest/);
    assert.match(text, /<b id="injected">Your node number: 93:100\/6<\/b>/);
    assert.match(text, /,6,Corvid's_Nest/);

    // Kept: a reopened page shows it without asking again, in the text view as well.
    asked.length = 0;
    await page.close();
    page = await openPage(context);
    await page.click('#view-switch');
    await until('the text view', () => page.evaluate(() => document.body.classList.contains('text-view')));
    assert.ok(await page.$eval(summary, (s) => s.offsetParent !== null), 'the answer is not shown in the text view');
    assert.equal(await page.$eval(summary, (s) => s.textContent), 'Answered 14 Dec: accepted as 93:100/6');
    await tick(page);
    await sleep(300);
    assert.deepEqual(asked, [], 'an answered application is not asked after');
    assert.deepEqual(page.errors, []);
    await context.close();
  });

  await check('a declined application shows its date only; a receipt the receiver does not hold is asked after ' +
              'once a visit', async () => {
    const context = await browser.createBrowserContext();
    let page = await openPage(context);
    const known = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', lost = 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb';
    receipts.push(known, lost);
    await saveAndSend(page, '111-1111.111');
    await saveAndSend(page, '222-2222.222');
    states.set(known, { arrived: '2026-12-01T09:00:00Z', sent: null,
                        answered: { date: '2026-01-03T08:00:00Z', subject: 'Re: Application: X',
                                    text: 'We cannot accept your application.\n', node: null, nodelistLine: null } });
    asked.length = 0;
    await page.close();
    page = await openPage(context);
    await until('the answer shown', () => page.$('#saved-list details.answer summary'));
    assert.equal(await page.$eval('#saved-list details.answer summary', (s) => s.textContent), 'Answered 3 Jan');
    await until('the lost receipt asked after', () => asked.includes(lost));
    await tick(page);
    await tick(page);
    await sleep(300);
    assert.deepEqual(asked.filter((r) => r === lost), [lost]);
    assert.doesNotMatch(await listed(page, '222-2222.222'), /Answered/);
    assert.deepEqual(page.errors, []);
    await context.close();
  });
} finally {
  await browser.close();
  server.close();
  receiver.close();
  receiver.closeAllConnections();
  fs.rmSync(work, { recursive: true, force: true });
}
finish();
