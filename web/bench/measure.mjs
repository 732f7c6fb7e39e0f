// The page's figures: its size, and how long a picture takes from being
// picked to being drawn, in headless Chromium, for the sample, a 4096 x 4096
// picture and damaged files that claim far more rows than they hold, and
// how long those take to save as PNG (with the decoder's memory after each,
// which a damaged file must not grow beyond what the sample takes). Shown:
// timed in the page, from the file input's change event to the first frame
// drawn after the page has settled; saved: from the click to the download.
// The median of a few runs, each on a fresh page.
//
//   node web/bench/measure.mjs [--runs R]    (after the web and native presets are built; default 9 runs)
import { readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

import { SAMPLE, SAMPLE_PALETTE, openPage, pictureFile, scratch, timedPick, trailer, writeFixture } from '../test/harness.mjs';

const runsAt = process.argv.indexOf('--runs');
const RUNS = runsAt >= 0 ? Number(process.argv[runsAt + 1]) : 9;
const pagePath = process.env.VEMLOT_PAGE ?? new URL('../../build/web/index.html', import.meta.url).pathname;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const decoderBytes = async (page) => Number(await page.getAttribute('html', 'data-decoder-bytes'));

// Milliseconds from a click on Save PNG to the download, timed from here,
// or the page's words when it refuses instead.
async function timeToSave(page) {
  const told = await page.locator('#messages li').count();
  const start = performance.now();
  const saved = page.waitForEvent('download', { timeout: 0 }).then(() => performance.now() - start);
  const refused = page.waitForFunction((n) => document.querySelectorAll('#messages li').length > n, told, { timeout: 0 })
    .then(() => page.locator('#messages li span').last().textContent());
  await page.click('#save-png');
  return Promise.race([saved, refused]);
}

// The median times to show and, with `save`, to save as PNG, and the
// largest decoder memory seen (bytes).
async function measure(files, { save = false } = {}) {
  const shown = [];
  const saved = [];
  let memory = 0;
  for (let run = 0; run < RUNS; run++) {
    const session = await openPage();
    const { page } = session;
    shown.push(await timedPick(page, files));
    memory = Math.max(memory, await decoderBytes(page));
    if (save) {
      saved.push(await timeToSave(page));
      memory = Math.max(memory, await decoderBytes(page));
    }
    if (session.errors.length) throw session.errors[0];
    await session.close();
  }
  const refusal = saved.find((outcome) => typeof outcome === 'string');
  return { shown: median(shown), saved: refusal ?? (save ? median(saved) : null), memory };
}

// A damaged file: 100 bytes of body and a trailer claiming `width` x `height`.
function damaged(width, height) {
  const bytes = new Uint8Array(132);
  bytes.set(trailer('.ECG', width, height), 100);
  return writeFixture(scratch('measure'), `damaged-${width}x${height}.ECG`, bytes);
}

async function report(what, files, options) {
  const { shown, saved, memory } = await measure(files, options);
  const save = saved === null ? '' : typeof saved === 'string' ? `, Save PNG refused: "${saved}"` : `, ${saved.toFixed(0)} ms to save as PNG`;
  console.log(`${what}: ${shown.toFixed(0)} ms to show${save} (medians of ${RUNS}), decoder memory ${(memory / 2 ** 20).toFixed(0)} MiB`);
}

const large = writeFixture(scratch('measure'), 'large.ECG', pictureFile(4096, 4096, (x, y) => (x ^ y) & 0xff));
const bytes = statSync(pagePath).size;
console.log(`page: ${bytes} bytes (${gzipSync(readFileSync(pagePath)).length} gzipped)`);
await report('sample 384 x 256 with its palette', [SAMPLE, SAMPLE_PALETTE]);
await report('4096 x 4096', [large]);
for (const [width, height] of [[40000, 40000], [46341, 46341], [65535, 65535]]) {
  await report(`132-byte file claiming ${width} x ${height}`, [damaged(width, height)], { save: true });
}
