// The web page as a visitor meets it, in headless Chromium from Debian: the bytes of the
// page (raw and as a web server sends them gzipped), the time from navigation start to the
// first title pixel (a fresh profile, then a reload with the browser's cache), the pace of
// the exit screen's marquee in program frames a second (against the VGA's 70.086), and
// the CPU of Chromium's renderer and GPU processes during the title's fade-in, the
// marquee and the menu waiting for a key. Each figure is the min/median/max of 5 runs.
//
//   node bench/web/web_bench.mjs [SITE_FOLDER]   (default build/default/web; build it first
//                                                  with scripts/web.sh or the CMake build)

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
// The test folder's driver of Chromium and its npm packages (scripts/setup.sh).
const { launchChromium, serveFolder, sleep } = await import(path.join(root, 'tests/web/chromium.mjs'));

const site = path.resolve(process.argv[2] || path.join(root, 'build/default/web'));
const runs = Number(process.env.RUNS || 5);
const vgaRate = 70.086;
const ticks = 100;  // clock ticks a second in /proc/PID/stat (USER_HZ)

// ---- Bytes.
const files = ['index.html', 'appgen.css', 'appgen.js', 'appgen.wasm', 'appgen.data'];
let raw = 0, gzipped = 0;
for (const file of files) {
  const bytes = fs.readFileSync(path.join(site, file));
  raw += bytes.length;
  gzipped += zlib.gzipSync(bytes, { level: 9 }).length;
}

// ---- Chromium's processes: the renderer(s) and the GPU process, by their command lines.
function descendants(pid) {
  const all = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      all.push({ pid: Number(entry), parent });
    } catch { /* gone */ }
  }
  const found = [];
  const walk = (p) => {
    for (const child of all.filter((e) => e.parent === p)) {
      found.push(child.pid);
      walk(child.pid);
    }
  };
  walk(pid);
  return found;
}

function processesOfType(browserPid, types) {
  return descendants(browserPid).filter((pid) => {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      return types.some((type) => cmdline.includes(`--type=${type}`));
    } catch {
      return false;
    }
  });
}

function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += Number(fields[11]) + Number(fields[12]);  // utime, stime
    } catch { /* gone */ }
  }
  return total;
}

// Per cent of one core used by Chromium's renderer and GPU processes over `ms`: both
// together, and each.
async function cpuDuring(browser, ms) {
  const renderer = processesOfType(browser.process().pid, ['renderer']);
  const gpu = processesOfType(browser.process().pid, ['gpu-process']);
  const before = [cpuTicks(renderer), cpuTicks(gpu)], start = process.hrtime.bigint();
  await sleep(ms);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const share = (pids, i) => ((cpuTicks(pids) - before[i]) / ticks / seconds) * 100;
  const parts = [share(renderer, 0), share(gpu, 1)];
  return { total: parts[0] + parts[1], renderer: parts[0], gpu: parts[1] };
}

async function firstLit(page) {
  await page.waitForFunction(() => Module.appgen && Module.appgen.stats.firstLit !== null, { timeout: 20000, polling: 10 });
  return page.evaluate(() => Module.appgen.stats.firstLit);
}

// Program frames a second, by a line fitted through (time, frame) at every animation frame.
async function pace(page, ms) {
  return page.evaluate((limit) => new Promise((resolve) => {
    const samples = [];
    const start = performance.now();
    const look = (now) => {
      samples.push([now, Module.appgen.stats.frame]);
      if (now - start < limit) return requestAnimationFrame(look);
      const n = samples.length;
      const mt = samples.reduce((s, [t]) => s + t, 0) / n, mf = samples.reduce((s, [, f]) => s + f, 0) / n;
      let num = 0, den = 0;
      for (const [t, f] of samples) {
        num += (t - mt) * (f - mf);
        den += (t - mt) * (t - mt);
      }
      resolve((num / den) * 1000);
    };
    requestAnimationFrame(look);
  }), ms);
}

const figures = { cold: [], warm: [], pace: [], fadeCpu: [], marqueeCpu: [], waitingCpu: [] };
const { server, url } = await serveFolder(site, { gzip: true });
for (let run = 0; run < runs; ++run) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'appgen-web-bench-'));
  const browser = await launchChromium(profile);
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1024, height: 768 });
    await page.goto(url + 'index.html');
    figures.cold.push(await firstLit(page));
    await sleep(2500);
    // A reload with the cache: the fade-in's CPU is measured from its first pixel on
    // (the fade of 64 steps lasts about a second).
    await page.reload();
    figures.warm.push(await firstLit(page));
    figures.fadeCpu.push(await cpuDuring(browser, 900));
    await sleep(1000);
    await page.click('#screen');
    await page.keyboard.press('Space');
    await sleep(1500);
    figures.waitingCpu.push(await cpuDuring(browser, 5000));
    // The menu's first key after the start is taken before Esc is looked for: two.
    await page.keyboard.press('Escape');
    await sleep(300);
    await page.keyboard.press('Escape');
    await sleep(1000);
    const cpu = cpuDuring(browser, 5000);
    figures.pace.push(await pace(page, 5000));
    figures.marqueeCpu.push(await cpu);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}
server.close();

const summary = (values, digits = 1) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `${sorted[0].toFixed(digits)} / ${sorted[Math.floor(sorted.length / 2)].toFixed(digits)} / ${sorted[sorted.length - 1].toFixed(digits)}`;
};
console.log(`web page (${site}), ${runs} runs, min / median / max; ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
console.log(`page bytes:                      ${raw} raw, ${gzipped} gzip (goal <= 409600 gzip)`);
console.log(`first title pixel, cold (ms):    ${summary(figures.cold, 0)} (goal <= 500)`);
console.log(`first title pixel, warm (ms):    ${summary(figures.warm, 0)} (goal <= 150)`);
console.log(`marquee pace (frames/s):         ${summary(figures.pace, 3)} (VGA ${vgaRate})`);
console.log(`marquee pace error (%):          ${summary(figures.pace.map((p) => (Math.abs(p - vgaRate) / vgaRate) * 100), 2)} (goal <= 0.5)`);
const cpu = (label, values, goal) => {
  console.log(`CPU, ${label} (% of core):`.padEnd(33) + `${summary(values.map((v) => v.total))}` +
              (goal ? ` (goal <= ${goal})` : '') +
              `; renderer ${summary(values.map((v) => v.renderer))}, GPU ${summary(values.map((v) => v.gpu))}`);
};
cpu('title fade-in', figures.fadeCpu);
cpu('marquee', figures.marqueeCpu, 20);
cpu('menu waiting', figures.waitingCpu, 2);
