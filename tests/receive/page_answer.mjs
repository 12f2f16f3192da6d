// The web page reopened in headless Chromium with the browser profile an earlier visit
// sent its application from: waits until the page shows the coordinator's answer under
// the saved application, opens it with a click, and prints what it shows as JSON
// ({"summary": ..., "text": ...}).
//
//   node page_answer.mjs PAGE_URL PROFILE
//
// Exits 0 when the answer was shown, 1 otherwise.

import { launchChromium } from '../web/chromium.mjs';

const [url, profile] = process.argv.slice(2);
const browser = await launchChromium(profile);
let status = 1;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 768 });
  await page.goto(url);
  const summary = '#saved-list details.answer summary';
  await page.waitForSelector(summary, { timeout: 30000 });
  await page.click(summary);
  const shown = await page.$eval('#saved-list details.answer', (details) => ({
    summary: details.querySelector('summary').textContent,
    open: details.open,
    text: details.querySelector('pre').innerText,
  }));
  console.log(JSON.stringify(shown));
  status = 0;
} catch (error) {
  console.log(`page_answer: ${error.message}`);
} finally {
  await browser.close();
}
process.exit(status);
