// The page's sizes and layout on a phone, in headless Chromium's phone emulation (isMobile,
// touch): its bytes gzipped within 150 KB; along the road by touch in the picture view, at
// 390x844, 844x390 and on a 1024x768 desktop, every control of the page at least 44x44 CSS
// px (on the phones), none over the picture (the "Text view" button among them), nothing
// wider than the window (no sideways scroll), and the layout shift under 0.02; the menu's
// highlighted item a 44 px target; nothing moving as the page loads on a slow network (the
// text view upright, the picture view on its side); in the text view at 360x740 every
// control at least 44x44 and no sideways scroll at each screen; installable, with the web
// app manifest and its icon kept for offline visits.
//
//   node layout_test.mjs SITE_FOLDER APPGEN DATA_FOLDER
//
// Exits 77 (skipped) when the web page was not built because emscripten is absent.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchChromium, serveFolder, sleep, check, finish, formLabels, pageTestArguments, until as waitUntil } from './chromium.mjs';

const [site] = pageTestArguments();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'appgen-layout-test-'));
const { server, url } = await serveFolder(site, { gzip: true });
const browser = await launchChromium(path.join(work, 'profile'));

const smallest = 44;  // CSS px, each way, of anything a finger presses

// The shared wait, with the 15 s this test's waits have always been given.
const until = (what, test, timeout = 15000) => waitUntil(what, test, timeout);

// A phone-sized page in a context of its own, in the view chosen, with the layout shifts
// of its whole life counted (the browser's own measure; `recent` marks one it leaves out
// as right after an input, which the emulated phone's start may also count as one).
// (A context of its own is one without a profile: where a test needs the profile, the
// browser's own context.)
async function openPhone(viewport, view, phone = true, context = null, prepare = null) {
  const page = await (context || await browser.createBrowserContext()).newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.setViewport({ ...viewport, isMobile: phone, hasTouch: phone, deviceScaleFactor: phone ? 2 : 1 });
  await page.evaluateOnNewDocument((chosen) => {
    localStorage.setItem('appgen.view', chosen);
    window.shifts = [];
    new PerformanceObserver((list) => {
      for (const shift of list.getEntries()) {
        window.shifts.push({ value: shift.value, recent: shift.hadRecentInput,
                             moved: shift.sources.map((s) => s.node ? (s.node.id || s.node.nodeName) : '?') });
      }
    }).observe({ type: 'layout-shift', buffered: true });
  }, view);
  page.cdp = await page.createCDPSession();
  if (prepare) await prepare(page);
  await page.goto(url + 'index.html');
  return page;
}

// Each fault once, with the screens where it was seen.
class Faults {
  constructor() { this.seen = new Map(); }
  add(where, faults) {
    for (const fault of faults) this.seen.set(fault, [...(this.seen.get(fault) || []), where]);
  }
  check() {
    const lines = [...this.seen].map(([fault, where]) => `${fault} (${where.join(', ')})`);
    assert.ok(lines.length === 0, `\n${lines.join('\n')}`);
  }
}

// What a finger cannot press well, what lies over the picture, and what makes the page
// scroll sideways.
async function layoutFaults(page, least = smallest) {
  return page.evaluate((least) => {
    const found = [];
    const screen = document.getElementById('screen');
    const picture = screen.getClientRects().length > 0 ? screen.getBoundingClientRect() : null;
    const controls = document.querySelectorAll('button, a[href], input, select, textarea');
    for (const control of controls) {
      // The typing field is out of sight over the picture: the picture is what is tapped.
      if (control.id === 'typing' || control.getClientRects().length === 0) continue;
      if (getComputedStyle(control).visibility === 'hidden') continue;
      const box = control.getBoundingClientRect();
      const name = `"${control.id || control.textContent.trim() || control.getAttribute('aria-label')}"`;
      if (box.width < least - 0.01 || box.height < least - 0.01) {
        found.push(`${name} ${box.width.toFixed(1)}x${box.height.toFixed(1)}`);
      }
      if (picture && box.left < picture.right && picture.left < box.right && box.top < picture.bottom &&
          picture.top < box.bottom) {
        found.push(`${name} is over the picture`);
      }
    }
    // (A phone's browser widens its layout to what is wider than the window: the window's
    // own width is the root's client width.)
    const wide = document.documentElement.scrollWidth, window = document.documentElement.clientWidth;
    if (wide > window) found.push(`the page is ${wide} px wide in a window of ${window}`);
    return found;
  }, least);
}

const tapAt = (page, x, y) => page.touchscreen.tap(x, y);
async function tap(page, selector) {
  const element = await page.waitForSelector(selector, { visible: true });
  const box = await element.boundingBox();
  await tapAt(page, box.x + box.width / 2, box.y + box.height / 2);
}
async function tapScreen(page, x, y) {
  const box = await (await page.$('#screen')).boundingBox();
  await tapAt(page, box.x + box.width * x, box.y + box.height * y);
}
const waitsFor = (page, kind, timeout) =>
  until(`the program waits for ${kind}`, () => page.evaluate((k) => document.body.dataset.waitsFor === k, kind), timeout);
const screenIs = (page, kind, timeout) =>
  until(`the text view shows the ${kind}`, () => page.evaluate((k) => Module.textView.shown()?.screen === k &&
                                                                  document.querySelector('#text-view h2, #text-view form') !== null, kind), timeout);

try {
  await check('the page\'s files are 150 KB or less gzipped (all but the icon, fetched only to install it)', async () => {
    let gzipped = 0;
    for (const file of fs.readdirSync(site)) {
      const full = path.join(site, file);
      if (fs.statSync(full).isFile() && !file.endsWith('.png')) gzipped += zlib.gzipSync(fs.readFileSync(full), { level: 9 }).length;
    }
    assert.ok(gzipped <= 150 * 1024, `${gzipped} bytes gzipped`);
  });

  for (const viewport of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) {
    const size = `${viewport.width}x${viewport.height}`;
    await check(`${size}, the picture view by touch from the title to the end: every control at least 44 px, ` +
                'nothing over the picture, no sideways scroll, layout shift under 0.02', async () => {
      const page = await openPhone(viewport, 'picture');
      const faults = new Faults();
      await until('the title picture', () => page.evaluate(() => Module.appgen.stats.firstLit !== null));
      faults.add('title', await layoutFaults(page));
      await tapScreen(page, 0.5, 0.5);
      await waitsFor(page, 'menu');
      await tapScreen(page, 0.5, 13.5 / 25);  // the form, above the highlight
      await waitsFor(page, 'line');
      await tapScreen(page, 0.5, 0.2);        // raises the on-screen keyboard
      for (let k = 0; k < formLabels.length; ++k) {
        // A character the program lacks brings the note under the picture.
        const answer = k === 12 ? '123-456-7890' : k === 1 ? 'Łukasz' : `answer ${k + 1}`;
        await page.cdp.send('Input.insertText', { text: answer });
        if (k === 1) await until('the note on changed characters', () => page.$eval('#input-note', (n) => !n.hidden));
        await tap(page, '#key-bar button[data-key="Enter"]');
        await until(`question ${k + 2}`, () => page.evaluate((n) => Module.textView.shown()?.number !== n, k + 1));
      }
      await until('the saved list', () => page.$eval('#saved-list', (l) => l.children.length === 1), 20000);
      await waitsFor(page, 'any-key');
      faults.add('saved', await layoutFaults(page));
      await tapScreen(page, 0.5, 0.5);
      await waitsFor(page, 'menu');
      await tap(page, '#key-bar button[data-key="Escape"]');
      await waitsFor(page, 'any-key', 20000);
      await sleep(1000);  // the running text scrolls
      faults.add('exit screen', await layoutFaults(page));
      await tapScreen(page, 0.5, 0.5);
      await page.waitForSelector('#ended:not([hidden])', { timeout: 10000 });
      faults.add('ended', await layoutFaults(page));
      const shifts = (await page.evaluate(() => window.shifts)).filter((s) => !s.recent);
      const total = shifts.reduce((sum, s) => sum + s.value, 0);
      if (total >= 0.02) faults.add('the road', [`layout shift ${total.toFixed(3)}: ${JSON.stringify(shifts)}`]);
      assert.deepEqual(page.errors, []);
      faults.check();
      await page.browserContext().close();
    });
  }

  await check('390x844, the picture view\'s menu: the highlighted item answers a tap anywhere in a 44 px square ' +
              'around its bar\'s left end', async () => {
    const page = await openPhone({ width: 390, height: 844 }, 'picture');
    await until('the title picture', () => page.evaluate(() => Module.appgen.stats.firstLit !== null));
    await tapScreen(page, 0.5, 0.5);
    await waitsFor(page, 'menu');
    const box = await (await page.$('#screen')).boundingBox();
    const left = box.x + box.width * 19 / 80, middle = box.y + box.height * 14.5 / 25;
    const reach = smallest / 2 - 1;  // the square's corners, just within it
    for (const [x, y] of [[left - reach, middle - reach], [left + reach, middle + reach]]) {
      await tapAt(page, x, y);
      await waitsFor(page, 'document');
      await tap(page, '#key-bar button[data-key="Escape"]');
      await waitsFor(page, 'menu');
    }
    assert.deepEqual(page.errors, []);
    await page.browserContext().close();
  });

  // The script held back until the page has been drawn once, as on a slow network.
  const holdScript = async (page) => {
    await page.setRequestInterception(true);
    page.on('request', async (request) => {
      if (new URL(request.url()).pathname !== '/appgen.js') return request.continue();
      await until('the first paint', () => page.evaluate(() => performance.getEntriesByType('paint').length > 0));
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      request.continue();
    });
  };
  for (const [viewport, view] of [[{ width: 390, height: 844 }, 'text'], [{ width: 844, height: 390 }, 'picture']]) {
    await check(`${viewport.width}x${viewport.height}, the ${view} view on a slow network: nothing moves between ` +
                'the page\'s first paint and the program\'s first screen', async () => {
      const page = await openPhone(viewport, view, true, null, holdScript);
      await until('the program', () => page.evaluate(() => Module.calledRun === true));
      if (view === 'picture') await until('the title picture', () => page.evaluate(() => Module.appgen.stats.firstLit !== null));
      // Shifts are counted as the frames after them are drawn.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      // No input was given: every shift counts.
      const shifts = await page.evaluate(() => window.shifts);
      const total = shifts.reduce((sum, shift) => sum + shift.value, 0);
      assert.ok(total < 0.02, `layout shift ${total.toFixed(3)}: ${JSON.stringify(shifts)}`);
      assert.deepEqual(page.errors, []);
      await page.browserContext().close();
    });
  }

  await check('1024x768 with a mouse, the picture view with its keys shown: nothing over the picture, no sideways scroll', async () => {
    const page = await openPhone({ width: 1024, height: 768 }, 'picture', false);
    const faults = new Faults();
    await until('the title picture', () => page.evaluate(() => Module.appgen.stats.firstLit !== null));
    faults.add('title', await layoutFaults(page, 0));
    await page.click('#show-keys');
    await page.waitForSelector('#key-bar:not([hidden])');
    faults.add('keys shown', await layoutFaults(page, 0));
    faults.check();
    await page.browserContext().close();
  });

  await check('360x740, the text view by touch at each screen: every control at least 44 px, no sideways scroll', async () => {
    const faults = new Faults();
    let page = await openPhone({ width: 360, height: 740 }, 'text');
    await screenIs(page, 'picture');
    faults.add('title', await layoutFaults(page));
    await tap(page, '#text-view button.go');
    await screenIs(page, 'menu');
    faults.add('menu', await layoutFaults(page));
    await tap(page, '#text-view .menu .selected');  // the rules
    await screenIs(page, 'document');
    faults.add('document', await layoutFaults(page));
    await tap(page, '#text-view button.back');
    await screenIs(page, 'menu');
    await tap(page, '#text-view button.leave');
    await screenIs(page, 'exit', 20000);
    faults.add('exit screen', await layoutFaults(page));
    await tap(page, '#text-view button.go');
    await page.waitForSelector('#ended:not([hidden])', { timeout: 10000 });
    faults.add('ended', await layoutFaults(page));
    await page.browserContext().close();

    page = await openPhone({ width: 360, height: 740 }, 'text');
    await screenIs(page, 'picture');
    await tap(page, '#text-view button.go');
    await screenIs(page, 'menu');
    await tap(page, '#text-view .menu li:first-child button');  // the form
    await screenIs(page, 'question');
    faults.add('question', await layoutFaults(page));
    assert.deepEqual(page.errors, []);
    await page.browserContext().close();
    faults.check();
  });

  await check('installable: the manifest names the program and its icon, Chromium finds nothing against ' +
              'installing it, and the service worker keeps both for a visit without the network', async () => {
    // Installing needs a browser profile: the browser's own context.
    const page = await openPhone({ width: 390, height: 844 }, 'text', true, browser.defaultBrowserContext());
    const { url: manifestUrl, errors } = await page.cdp.send('Page.getAppManifest');
    assert.match(manifestUrl, /appgen\.webmanifest$/);
    assert.deepEqual(errors, []);
    const manifest = await page.evaluate(async (address) => (await fetch(address)).json(), manifestUrl);
    assert.equal(manifest.name, 'CorvoNet Application Generator');
    assert.equal(manifest.display, 'standalone');
    const icon = manifest.icons.find((i) => i.type === 'image/png' && Number(i.sizes.split('x')[0]) >= 144);
    assert.ok(icon, 'no PNG icon of 144 px or more');
    await page.evaluate(() => navigator.serviceWorker.ready);
    await until('the service worker keeps the manifest and the icon', () => page.evaluate(async (files) => {
      const kept = await caches.keys();
      const cache = await caches.open(kept.find((name) => name.startsWith('appgen-')) || 'none');
      return (await Promise.all(files.map((file) => cache.match(file)))).every((answer) => answer !== undefined);
    }, ['appgen.webmanifest', icon.src]));
    await page.cdp.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    const offline = await page.evaluate(async (file) => (await fetch(file)).status, icon.src);
    assert.equal(offline, 200);
    const { installabilityErrors } = await page.cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    await page.close();
  });
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
finish();
