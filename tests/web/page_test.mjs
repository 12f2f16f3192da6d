// The program on its web page in headless Chromium, driven by real key events: the title,
// the menu, both documents, the whole form and the exit screen, each picture compared
// pixel for pixel with the script front-end's snapshot of the same moment; the saved
// application as a download, kept in the browser's storage beside an earlier one of the
// same number, listed again after a reload, and sent to the page's submission address
// (first with the receiver down, then by itself at the next visit with it up); and what a screen reader
// finds in the accessibility tree; an end from inside the program reported on the page.
// One run of the form, at the program's own pace.
//
//   node page_test.mjs SITE_FOLDER APPGEN DATA_FOLDER
//
// Exits 77 (skipped) when the web page was not built because emscripten is absent.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { decodePng, describeDifference, launchChromium, listen, runScript, serveFolder, sleep,
         waitForPicture, check, finish, formLabels, pageTestArguments } from './chromium.mjs';

const [site, appgen, data] = pageTestArguments();

const labels = formLabels;
const answers = labels.map((_, k) => (k === 12 ? '123-456-7890' : `answer ${k + 1}`));
const savedName = '456-7890.123';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'appgen-web-test-'));

// ---- The native program's pictures and file for the same keys.
const native = path.join(work, 'native');
fs.mkdirSync(native);
for (const file of fs.readdirSync(data)) fs.copyFileSync(path.join(data, file), path.join(native, file));
const formKeys = answers.map((answer) => `text ${answer}\nkey Enter\nwait 3000\n`).join('');
const script = `wait 3000
snap title.png
key Space
wait 500
snap menu.png
key Enter
wait 3000
key End
wait 3000
snap rules.png
key Esc
wait 1000
key Down
key Enter
wait 3000
key End
wait 3000
snap bases.png
key Esc
wait 1000
key Up
key Up
key Enter
wait 3000
snap question.png
${formKeys}wait 30000
key Space
wait 1000
key Esc
wait 1500
snap exit.png
key Space
`;
const nativeRun = runScript(appgen, native, script);
if (nativeRun.status !== 0) {
  console.log(`FAILED  the script front-end's run: exit ${nativeRun.status}\n${nativeRun.stderr}`);
  process.exit(1);
}
const snap = (name) => decodePng(path.join(native, `${name}.png`));
const nativeFile = fs.readFileSync(path.join(native, savedName));

// ---- The page, served with a submission address, and a receiver for submitted
// applications on that address: down (its port closed) until told to listen.
const served = path.join(work, 'site');
fs.cpSync(site, served, { recursive: true });
const received = [];
const receiver = http.createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    received.push({ method: request.method, type: request.headers['content-type'] || '', body: Buffer.concat(chunks) });
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' }).end('received\n');
  });
});
const { url: receiverUrl } = await listen(receiver);
const receiverPort = receiver.address().port;
await new Promise((resolve) => receiver.close(resolve));
const index = fs.readFileSync(path.join(served, 'index.html'), 'utf8');
fs.writeFileSync(path.join(served, 'submit.html'),
                 index.replace('<body', `<body data-submission-address="${receiverUrl}apply"`));
const { server, url } = await serveFolder(served);

const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);
const browser = await launchChromium(path.join(work, 'profile'));
const page = await browser.newPage();
const errors = [];
page.on('pageerror', (error) => errors.push(error.message));
await page.setViewport({ width: 1024, height: 768 });
const cdp = await browser.target().createCDPSession();
await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
const finished = new Map();
cdp.on('Browser.downloadWillBegin', (event) => finished.set(event.guid, { name: event.suggestedFilename }));
cdp.on('Browser.downloadProgress', (event) => {
  if (event.state === 'completed' && finished.has(event.guid)) finished.get(event.guid).done = true;
});
const pageCdp = await page.createCDPSession();

async function expectPicture(name, timeout = 10000, skipLines = []) {
  const picture = snap(name);
  if (!(await waitForPicture(page, picture, timeout, skipLines))) {
    throw new Error(`the canvas never showed ${name}.png: ${await describeDifference(page, picture, skipLines)}`);
  }
}

async function readingHolds(text, timeout = 10000) {
  const start = Date.now();
  for (;;) {
    const now = await page.$eval('#reading', (region) => region.innerText);
    if (now.includes(text)) return;
    if (Date.now() - start > timeout) throw new Error(`the live region never read "${text}"; it holds "${now}"`);
    await sleep(50);
  }
}

async function accessibleNames() {
  const { nodes } = await pageCdp.send('Accessibility.getFullAXTree');
  return nodes.map((node) => (node.name && node.name.value) || '').filter((name) => name !== '');
}

// Waits until `count` downloads named `name` have completed.
async function waitForDownload(name, count, timeout = 10000) {
  const start = Date.now();
  while ([...finished.values()].filter((d) => d.name === name && d.done).length < count) {
    if (Date.now() - start > timeout) throw new Error(`no download of ${name} completed`);
    await sleep(50);
  }
}

async function deliveryMessage(text, timeout = 10000) {
  const start = Date.now();
  for (;;) {
    const now = await page.$eval('#delivery', (p) => p.textContent);
    if (now.includes(text)) return now;
    if (Date.now() - start > timeout) throw new Error(`the page never said "${text}"; it says "${now}"`);
    await sleep(50);
  }
}

// An earlier application of the same number, kept in this browser before the run.
const earlier = Buffer.from('an earlier application\r\n', 'latin1');

try {
  await check('the page loads and the title picture fades in as the script front-end shows it', async () => {
    await page.goto(url + 'submit.html');
    await page.evaluate((name, data) => {
      localStorage.setItem('appgen.applications', JSON.stringify([{ name, data, saved: new Date().toISOString() }]));
    }, savedName, earlier.toString('base64'));
    await page.reload();
    assert.equal(await page.title(), 'CorvoNet Application Generator');
    await expectPicture('title');
    const label = await page.$eval('#screen', (canvas) => canvas.getAttribute('aria-label'));
    assert.match(label, /CorvoNet Application Generator/);
  });

  await check('keys walk the menu; the accessibility tree holds its items', async () => {
    await page.click('#screen');
    await page.keyboard.press('Space');
    await expectPicture('menu');
    await readingHolds('View Rules and Regulations, selected, 2 of 3');
    const names = (await accessibleNames()).join('\n');
    for (const item of ['Fill Out Application', 'View Rules and Regulations, selected, 2 of 3', 'View Message Bases']) {
      assert.ok(names.includes(item), `"${item}" is not in the accessibility tree`);
    }
  });

  await check('both documents open, End shows their ends as the script front-end does, Esc leaves', async () => {
    await page.keyboard.press('Enter');
    await readingHolds('Policy, Rules and Regulations');
    await page.keyboard.press('End');
    await expectPicture('rules');
    // The page is longer than the window; the program's keys never scroll it.
    assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight), 'the page does not scroll');
    assert.equal(await page.evaluate(() => scrollY), 0, 'End scrolled the page');
    await page.keyboard.press('Escape');
    await expectPicture('menu');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await sleep(300);
    await page.keyboard.press('End');
    await expectPicture('bases');
    await page.keyboard.press('Escape');
  });

  await check('the form asks its first question as the script front-end shows it, read out as text', async () => {
    await readingHolds('View Message Bases');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await expectPicture('question');
    await readingHolds('Question 1 of 20, Handle');
    const names = (await accessibleNames()).join('\n');
    assert.ok(names.includes('Question 1 of 20, Handle'), 'the question is not in the accessibility tree');
  });

  await check('the whole form saves the application: the download equals the native program\'s file, ' +
              'the earlier one of the same number is kept, and the page says the send failed', async () => {
    for (let k = 0; k < answers.length; ++k) {
      await readingHolds(`Question ${k + 1} of 20, ${labels[k]}`);
      await page.keyboard.type(answers[k]);
      await page.keyboard.press('Enter');
    }
    await readingHolds(`being saved as '${savedName}'`, 20000);
    await waitForDownload(savedName, 1);
    assert.deepEqual(fs.readFileSync(path.join(downloads, savedName)), nativeFile);
    const said = await deliveryMessage('was not sent');
    assert.match(said, /kept in this browser, listed below as not sent yet/);
    assert.match(await page.$eval(`#saved-list a[download="${savedName}"]`, (a) => a.parentElement.textContent),
                 /not sent yet/);
    const names = await page.$$eval('#saved-list a', (links) => links.map((a) => a.download));
    assert.deepEqual(names.sort(), [savedName, `${savedName}.~1~`]);
  });

  await check('the exit screen equals the script front-end\'s, and the end is offered a restart', async () => {
    await page.keyboard.press('Space');
    await readingHolds('View Message Bases');
    await page.keyboard.press('Escape');
    // The marquee's two rows of the 25 (12 and 22) run on: the screen around them must be
    // the script front-end's; the marquee's own frame is never sure to be seen.
    const row = snap('exit').height / 25;
    const marquee = [[11 * row, 12 * row], [21 * row, 22 * row]];
    await expectPicture('exit', 20000, marquee);
    const moving = await page.evaluate((first, end) => {
      const canvas = document.getElementById('screen');
      const line = () => Array.from(canvas.getContext('2d').getImageData(0, first, canvas.width, end - first).data).join();
      const before = line();
      return new Promise((resolve) => setTimeout(() => resolve(line() !== before), 500));
    }, marquee[0][0], marquee[0][1]);
    assert.equal(moving, true, 'the marquee runs');
    await page.keyboard.press('Space');
    await page.waitForSelector('#ended:not([hidden])', { timeout: 10000 });
    assert.equal(await page.$eval('#end-message', (p) => p.textContent), 'The program has ended.');
    assert.equal(await page.$eval('#restart', (b) => document.activeElement === b), true);
  });

  await check('with the receiver up, the next visit sends it by itself and the page says it arrived', async () => {
    await new Promise((resolve) => receiver.listen(receiverPort, '127.0.0.1', resolve));
    await page.reload();
    await deliveryMessage('arrived');
    await page.waitForFunction((name) => /, sent$/.test(document.querySelector(`#saved-list a[download="${name}"]`)
                                                                 .parentElement.textContent.replace(/Remove$/, '')),
                               { timeout: 10000 }, savedName);
    assert.equal(received.length, 1);
    assert.equal(received[0].method, 'POST');
    assert.match(received[0].type, /^multipart\/form-data; boundary=/);
    assert.ok(received[0].body.includes(nativeFile), 'the posted body lacks the file');
    assert.ok(received[0].body.toString('latin1').includes(`filename="${savedName}"`), 'the posted body lacks the name');
  });

  await check('after a reload the page without an address still offers both, byte for byte', async () => {
    await page.goto(url + 'index.html');
    const fetched = {};
    for (const name of [savedName, `${savedName}.~1~`]) {
      const link = await page.waitForSelector(`#saved-list a[download="${name}"]`, { timeout: 10000 });
      fetched[name] = Buffer.from(await link.evaluate(
          async (a) => Array.from(new Uint8Array(await (await fetch(a.href)).arrayBuffer()))));
    }
    assert.deepEqual(fetched[savedName], nativeFile);
    assert.deepEqual(fetched[`${savedName}.~1~`], earlier);
    assert.equal(await page.$$eval('#saved-list button', (buttons) => buttons.map((b) => b.textContent).join()),
                 'Remove,Remove');
  });

  await check('an end from inside the program shows its report, and Start again starts it anew', async () => {
    await expectPicture('title');
    // The rules go missing from the program's folder after its start.
    await page.evaluate(() => FS.unlink('/corvo.txt'));
    await page.click('#screen');
    await page.keyboard.press('Space');
    await expectPicture('menu');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#ended:not([hidden])', { timeout: 10000 });
    assert.equal(await page.$eval('#end-message', (p) => p.textContent), 'The program has ended with exit code 1.');
    assert.match(await page.$eval('#error-report', (pre) => pre.textContent), /document "corvo.txt" is missing/);
    await readingHolds('corvo.txt');
    await page.click('#restart');
    await page.waitForFunction(() => document.getElementById('ended').hidden, { timeout: 10000 });
    await expectPicture('title');
  });

  await check('no script errors on the page', async () => {
    assert.deepEqual(errors, []);
  });
} finally {
  await browser.close();
  server.close();
  receiver.close();
  fs.rmSync(work, { recursive: true, force: true });
}

finish();
