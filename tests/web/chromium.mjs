// What the web page's tests and benchmark share: a static server for the page, headless
// Chromium from Debian, PNG snapshots decoded, the canvas watched for a picture, and the
// form's twenty labels.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

export const chromiumPath = '/usr/bin/chromium';

// Headless Chromium as root on a shared machine: no sandbox (root), no GPU process
// work, nothing fetched from the network, a fresh profile each time.
export async function launchChromium(profile, extraArgs = []) {
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           ...extraArgs],
  });
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm', '.data': 'application/octet-stream',
                '.webmanifest': 'application/manifest+json', '.png': 'image/png' };

// Serves `folder` on 127.0.0.1 (a free port); `gzip` compresses as a web server would;
// `hold` names files answered only after that many milliseconds (a slow network).
export function serveFolder(folder, { gzip = false, hold = {} } = {}) {
  const server = http.createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(folder, name);
    if (!file.startsWith(folder + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    let body = fs.readFileSync(file);
    const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                      'Cache-Control': 'max-age=3600' };
    if (gzip && /\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
      body = zlib.gzipSync(body, { level: 9 });
      headers['Content-Encoding'] = 'gzip';
    }
    if (hold[name]) await sleep(hold[name]);
    response.writeHead(200, headers).end(body);
  });
  return listen(server);
}

export function listen(server) {
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

// The RGB pixels of an 8-bit RGB PNG (as the snapshots are written): width, height and
// RGBA bytes, alpha opaque, as a canvas gives them.
export function decodePng(file) {
  const bytes = fs.readFileSync(file);
  let width = 0, height = 0;
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 2 || data[12] !== 0) throw new Error(`${file}: not an 8-bit RGB PNG`);
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const up = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const upLeft = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      rgb[y * stride + x] = (line[x] + predictor) & 0xFF;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    rgba[i * 4] = rgb[i * 3];
    rgba[i * 4 + 1] = rgb[i * 3 + 1];
    rgba[i * 4 + 2] = rgb[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  return { width, height, rgba };
}

// Waits until the canvas's own pixels (before any CSS scaling) equal `picture`, looking
// at every animation frame; false when they did not within `timeout` milliseconds.
// `skipLines` are [first, end) ranges of pixel lines left out: a part of the screen that
// never stands still (the exit screen's marquee moves a step every frame, so its one
// matching frame is missed whenever a loaded machine drops frames).
export async function waitForPicture(page, picture, timeout, skipLines = []) {
  return page.evaluate(async (width, height, base64, limit, skip) => {
    const expected = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const canvas = document.getElementById('screen');
    const context = canvas.getContext('2d');
    const same = () => {
      if (canvas.width !== width || canvas.height !== height) return false;
      const now = context.getImageData(0, 0, width, height).data;
      for (let y = 0; y < height; ++y) {
        if (skip.some(([first, end]) => y >= first && y < end)) continue;
        for (let i = y * width * 4; i < (y + 1) * width * 4; ++i) if (now[i] !== expected[i]) return false;
      }
      return true;
    };
    const start = performance.now();
    return new Promise((resolve) => {
      const look = () => {
        if (same()) return resolve(true);
        if (performance.now() - start > limit) return resolve(false);
        requestAnimationFrame(look);
      };
      look();
    });
  }, picture.width, picture.height, picture.rgba.toString('base64'), timeout, skipLines);
}

// The first difference between the canvas and `picture`, for a failure's message (the
// lines of `skipLines` left out as waitForPicture leaves them).
export async function describeDifference(page, picture, skipLines = []) {
  return page.evaluate((width, height, base64, skip) => {
    const expected = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const canvas = document.getElementById('screen');
    if (canvas.width !== width || canvas.height !== height) {
      return `canvas ${canvas.width}x${canvas.height}, snapshot ${width}x${height}`;
    }
    const now = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    let count = 0, first = -1;
    for (let i = 0; i < now.length; i += 4) {
      const y = Math.floor(i / 4 / width);
      if (skip.some(([start, end]) => y >= start && y < end)) continue;
      if (now[i] !== expected[i] || now[i + 1] !== expected[i + 1] || now[i + 2] !== expected[i + 2]) {
        if (first < 0) first = i / 4;
        ++count;
      }
    }
    return `${count} pixels differ, the first at (${first % width}, ${Math.floor(first / width)})`;
  }, picture.width, picture.height, picture.rgba.toString('base64'), skipLines);
}

// Runs the native program's script front-end in `folder` (holding the data files).
export function runScript(appgen, folder, script) {
  fs.writeFileSync(path.join(folder, 'script.txt'), script);
  const run = spawnSync(appgen, ['--script', 'script.txt'], { cwd: folder, encoding: 'utf8', timeout: 60000 });
  return run;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `test()` gives something true, and gives it; fails saying `what` after
// `timeout` milliseconds.
export async function until(what, test, timeout = 10000) {
  const start = Date.now();
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() - start > timeout) throw new Error(`never: ${what}`);
    await sleep(50);
  }
}

// The form's twenty labels, as the tests state them (not taken from the page).
export const formLabels = ['Handle', 'Name', 'Age', 'Address', 'City', 'State', 'Zip Code', 'Voice Phone',
                           'System you plan to poll for messages', 'FIDO Address', 'Other Address', 'BBS Name',
                           'BBS Number', 'Nodes', 'Number of Users', 'BBS Software', 'Modem Speed', 'Modem Model',
                           'Storage Space', 'Front End Mailer'];

// A page test's arguments (SITE_FOLDER APPGEN DATA_FOLDER) as absolute paths; ends the
// test as skipped (77) where the web page was not built because emscripten is absent.
export function pageTestArguments() {
  const [site, appgen, data] = process.argv.slice(2).map((p) => path.resolve(p));
  if (!fs.existsSync(path.join(site, 'appgen.wasm'))) {
    console.log(`skipped: no web page in ${site} (scripts/setup.sh installs emscripten)`);
    process.exit(77);
  }
  return [site, appgen, data];
}

// A page test's checks, each run and reported on a line of its own; `finish` says how many
// passed and ends the test, failed when any did.
const results = { passed: 0, failed: 0 };
export async function check(name, body) {
  const began = Date.now();
  try {
    await body();
    results.passed++;
    console.log(`ok      ${name} (${((Date.now() - began) / 1000).toFixed(1)} s)`);
  } catch (error) {
    results.failed++;
    console.log(`FAILED  ${name}\n        ${String(error.stack || error.message).replace(/\n/g, '\n        ')}`);
  }
}
export function finish() {
  console.log(`${results.passed} passed, ${results.failed} failed`);
  process.exit(results.failed === 0 ? 0 : 1);
}
