// The page's figures: its size, and how long a picture takes from being
// picked to being drawn, in headless Chromium, for the sample and a
// 4096 x 4096 picture. Timed in the page, from the file input's change event
// to the first frame drawn after the page has settled; the median of a few
// runs, each on a fresh page.
//
//   node web/bench/measure.mjs      (after the web and native presets are built)
import { readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

import { SAMPLE, SAMPLE_PALETTE, openPage, pictureFile, scratch, writeFixture } from '../test/harness.mjs';

const RUNS = 9;
const pagePath = process.env.VEMLOT_PAGE ?? new URL('../../build/web/index.html', import.meta.url).pathname;

async function timeToShow(files) {
  const times = [];
  for (let run = 0; run < RUNS; run++) {
    const session = await openPage();
    const { page } = session;
    await page.evaluate(() => {
      window.shown = new Promise((resolve) => {
        document.getElementById('pick-files').addEventListener('change', () => {
          const start = performance.now();
          const watch = new MutationObserver(() => {
            if (document.documentElement.dataset.working !== '0') return;
            watch.disconnect();
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
          });
          watch.observe(document.documentElement, { attributes: true, attributeFilter: ['data-working'] });
        }, { capture: true, once: true });
      });
    });
    await page.setInputFiles('#pick-files', files);
    times.push(await page.evaluate(() => window.shown));
    if (session.errors.length) throw session.errors[0];
    await session.close();
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const large = writeFixture(scratch('measure'), 'large.ECG', pictureFile(4096, 4096, (x, y) => (x ^ y) & 0xff));
const bytes = statSync(pagePath).size;
console.log(`page: ${bytes} bytes (${gzipSync(readFileSync(pagePath)).length} gzipped)`);
console.log(`sample 384 x 256 with its palette: ${(await timeToShow([SAMPLE, SAMPLE_PALETTE])).toFixed(0)} ms to show (median of ${RUNS})`);
console.log(`4096 x 4096: ${(await timeToShow([large])).toFixed(0)} ms to show (median of ${RUNS})`);
