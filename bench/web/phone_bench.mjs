// The web page on a phone, in headless Chromium from Debian at 390x844 (isMobile, touch,
// 3 device pixels a CSS pixel): the time from navigation start to the text view's first
// text and to the picture view's first lit pixel; the main thread's tasks from Chromium's
// tracing, up to the title's first pixel plus 3 s, each as its thread's own CPU time
// times 4 (a phone's processor, as Lighthouse's mobile simulation counts it; the CPU time
// leaves out the time a loaded machine keeps the thread waiting): their total blocking
// time (the time beyond 50 ms of each) and the longest; the CPU of the renderer and GPU
// processes while the exit screen's running text scrolls, in each view; and the page's
// bytes gzipped. Each figure is the median of 3 runs (min and max beside it).
//
//   node bench/web/phone_bench.mjs [SITE_FOLDER]   (default build/default/web)

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const { launchChromium, serveFolder, sleep } = await import(path.join(root, 'tests/web/chromium.mjs'));

const site = path.resolve(process.argv[2] || path.join(root, 'build/default/web'));
const runs = Number(process.env.RUNS || 3);
const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
const slowdown = 4;
const ticks = 100;  // clock ticks a second in /proc/PID/stat (USER_HZ)

// ---- Bytes: the site's files as a web server gzips them; the icon, fetched only to
// install the page, apart.
let raw = 0, gzipped = 0, icon = 0;
for (const file of fs.readdirSync(site)) {
  const full = path.join(site, file);
  if (!fs.statSync(full).isFile()) continue;
  const bytes = fs.readFileSync(full);
  if (file.endsWith('.png')) {
    icon += zlib.gzipSync(bytes, { level: 9 }).length;
    continue;
  }
  raw += bytes.length;
  gzipped += zlib.gzipSync(bytes, { level: 9 }).length;
}

// ---- CPU of Chromium's renderer and GPU processes (found by their command lines).
function descendants(pid) {
  const all = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      all.push({ pid: Number(entry), parent: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) });
    } catch { /* gone */ }
  }
  const found = [];
  const walk = (p) => all.filter((e) => e.parent === p).forEach((child) => { found.push(child.pid); walk(child.pid); });
  walk(pid);
  return found.filter((p) => {
    try {
      const cmdline = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8');
      return cmdline.includes('--type=renderer') || cmdline.includes('--type=gpu-process');
    } catch {
      return false;
    }
  });
}
function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      total += Number(fields[11]) + Number(fields[12]);  // utime, stime
    } catch { /* gone */ }
  }
  return total;
}
async function cpuDuring(browser, ms) {
  const pids = descendants(browser.process().pid);
  const before = cpuTicks(pids), start = process.hrtime.bigint();
  await sleep(ms);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return ((cpuTicks(pids) - before) / ticks / seconds) * 100;
}

async function until(page, test, timeout = 30000) {
  await page.waitForFunction(test, { timeout, polling: 20 });
}

// The page's first text in the text view, stamped when it appears (before any script of
// the page runs, so nothing is missed).
const stampFirstText = () => {
  new MutationObserver((changes, observer) => {
    const view = document.getElementById('text-view');
    if (view && view.textContent.trim() !== '' && !view.hidden) {
      window.firstText = performance.now();
      observer.disconnect();
    }
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
};

async function openPage(browser, view) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(phone);
  await page.evaluateOnNewDocument((chosen) => localStorage.setItem('appgen.view', chosen), view);
  await page.evaluateOnNewDocument(stampFirstText);
  return { page, context };
}

// Tasks of the renderer's main thread from a trace: their CPU times in milliseconds, from
// navigation start until `untilMs` after it.
function mainThreadTasks(trace, untilMs) {
  const events = JSON.parse(Buffer.from(trace).toString("utf8")).traceEvents;
  const mainThreads = new Set(events.filter((e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain')
                                    .map((e) => `${e.pid}:${e.tid}`));
  const navigation = events.find((e) => e.name === 'navigationStart' && mainThreads.has(`${e.pid}:${e.tid}`));
  const start = navigation ? navigation.ts : Math.min(...events.filter((e) => e.ts > 0).map((e) => e.ts));
  const tasks = events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && mainThreads.has(`${e.pid}:${e.tid}`) &&
                                     e.ts >= start && (e.ts - start) / 1000 <= untilMs)
                     .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // An event that holds other tasks (a module's evaluation, awaited across tasks, as the
  // trace shows it) is no task of its own: the tasks within it count.
  const holdsOthers = (task) => tasks.some((other) => other !== task && other.tid === task.tid && other.ts >= task.ts &&
                                                    other.ts + other.dur <= task.ts + task.dur);
  // The bench's own look-ups (puppeteer's evaluations, run as modules) are not the page's.
  const evaluations = events.filter((e) => e.name === 'v8.evaluateModule');
  const harness = (task) => evaluations.some((e) => e.tid === task.tid && e.ts >= task.ts && e.ts <= task.ts + task.dur);
  return tasks.filter((task) => !holdsOthers(task) && !harness(task)).map((e) => (e.tdur ?? e.dur) / 1000);
}

const figures = { firstText: [], firstPixel: [], blocking: [], longest: [], cpuPicture: [], cpuText: [] };
const { server, url } = await serveFolder(site, { gzip: true });
for (let run = 0; run < runs; ++run) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'appgen-phone-bench-'));
  const browser = await launchChromium(profile);
  try {
    // The text view (where a phone starts): its first text.
    {
      const { page, context } = await openPage(browser, 'text');
      await page.goto(url + 'index.html');
      await until(page, () => window.firstText !== undefined);
      figures.firstText.push(await page.evaluate(() => window.firstText));
      await context.close();
    }
    // The picture view: its first pixel, and the main thread's tasks until 3 s after it.
    {
      const { page, context } = await openPage(browser, 'picture');
      await page.tracing.start({ categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing'] });
      await page.goto(url + 'index.html');
      await until(page, () => Module.appgen && Module.appgen.stats.firstLit !== null);
      const firstPixel = await page.evaluate(() => Module.appgen.stats.firstLit);
      figures.firstPixel.push(firstPixel);
      await sleep(3000 * 1.2);
      const tasks = mainThreadTasks(await page.tracing.stop(), firstPixel + 3000);
      figures.blocking.push(tasks.reduce((sum, d) => sum + Math.max(0, d * slowdown - 50), 0));
      figures.longest.push(Math.max(...tasks) * slowdown);
      await context.close();
    }
    // The exit screen's running text, in each view.
    for (const view of ['picture', 'text']) {
      const { page, context } = await openPage(browser, view);
      await page.goto(url + 'index.html');
      await until(page, () => Module.textView && Module.textView.shown() !== null);
      await page.evaluate(() => Module.appgen.sendKeys(['Enter']));
      await until(page, () => document.body.dataset.waitsFor === 'menu');
      // The menu takes its first key before it looks for Esc: two.
      await page.evaluate(() => Module.appgen.sendKeys(['Escape']));
      await sleep(400);
      await page.evaluate(() => Module.appgen.sendKeys(['Escape']));
      await until(page, () => document.body.dataset.waitsFor === 'any-key');
      await sleep(1500);
      figures[view === 'picture' ? 'cpuPicture' : 'cpuText'].push(await cpuDuring(browser, 5000));
      await context.close();
    }
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}
server.close();

const summary = (values, digits = 0) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `${sorted[Math.floor(sorted.length / 2)].toFixed(digits)} (${sorted[0].toFixed(digits)}-${sorted[sorted.length - 1].toFixed(digits)})`;
};
console.log(`web page on a phone (${site}), 390x844, median (min-max) of ${runs} runs; ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
console.log(`page bytes:                         ${raw} raw, ${gzipped} gzip (goal <= 153600 gzip); icon ${icon} gzip`);
console.log(`first text, text view (ms):         ${summary(figures.firstText)}`);
console.log(`first pixel, picture view (ms):     ${summary(figures.firstPixel)} (goal: first text no later)`);
console.log(`total blocking time (ms):           ${summary(figures.blocking)} (CPU time x ${slowdown}; goal < 200)`);
console.log(`longest main-thread task (ms):      ${summary(figures.longest)} (CPU time x ${slowdown}; goal <= 50)`);
console.log(`CPU, running text, picture (%):     ${summary(figures.cpuPicture, 1)} (renderer + GPU; goal <= 10)`);
console.log(`CPU, running text, text view (%):   ${summary(figures.cpuText, 1)} (renderer + GPU; goal <= 10)`);
