// The web page in headless Chromium fills in the form with real key events and, once
// the program has saved the application, sends it to the page's submission address as
// it does for any visitor; waits until the page says it arrived and writes the bytes the
// page saved (kept in the browser's storage) to OUTPUT. With --profile, the browser's
// profile (and so the page's storage) is that folder, kept after the run.
//
//   node page_post.mjs [--profile DIR] PAGE_URL OUTPUT [SCREENSHOT.png]
//
// Exits 0 when the page said the application arrived, 1 otherwise.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { formLabels, launchChromium, sleep } from '../web/chromium.mjs';

const args = process.argv.slice(2);
const kept = args[0] === '--profile' ? args.splice(0, 2)[1] : '';
const [url, output, screenshot] = args;
const labels = formLabels;
const answers = labels.map((_, k) => (k === 1 ? 'Ann Aberg' : k === 12 ? '123-456-7890' : `answer ${k + 1}`));

const profile = kept || fs.mkdtempSync(path.join(os.tmpdir(), 'appgen-page-post-'));
const browser = await launchChromium(profile);
let status = 1;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 768 });
  // `text` a string the element must hold, or a list of which it must hold one.
  const waitFor = async (selector, text, timeout) => {
    const start = Date.now();
    const wanted = Array.isArray(text) ? text : [text];
    for (;;) {
      const now = await page.$eval(selector, (element) => element.textContent);
      if (wanted.some((one) => now.includes(one))) return now;
      if (Date.now() - start > timeout) throw new Error(`${selector} never held "${text}"; it holds "${now}"`);
      await sleep(50);
    }
  };
  await page.goto(url);
  await page.waitForFunction(() => Module.appgen && Module.appgen.stats.firstLit !== null, { timeout: 20000 });
  await page.click('#screen');
  await page.keyboard.press('Space');
  await waitFor('#reading', 'View', 10000);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  for (let k = 0; k < labels.length; ++k) {
    // The question as the screen reader is told it: its number, or its label with ':'.
    await waitFor('#reading', [`Question ${k + 1} of 20`, `${labels[k]}:`], 15000);
    await page.keyboard.type(answers[k]);
    await page.keyboard.press('Enter');
  }
  const said = await waitFor('#delivery', 'arrived', 30000);
  console.log(`the page said: ${said}`);
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('appgen.applications') || '[]'));
  const saved = stored.find((application) => application.name === '456-7890.123');
  if (!saved) throw new Error('the page kept no 456-7890.123');
  fs.writeFileSync(output, Buffer.from(saved.data, 'base64'));
  status = 0;
} catch (error) {
  console.log(`page_post: ${error.message}`);
} finally {
  await browser.close();
  if (!kept) fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(status);
