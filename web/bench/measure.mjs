// The page's figures: its size, and how long a picture takes from being
// picked to being drawn, in headless Chromium, for the sample, a 4096 x 4096
// picture and damaged files that claim far more rows than they hold (with
// the decoder's memory after each, which a damaged file must not grow
// beyond what the sample takes). Timed in the page, from the file input's change event
// to the first frame drawn after the page has settled; the median of a few
// runs, each on a fresh page.
//
//   node web/bench/measure.mjs      (after the web and native presets are built)
import { readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

import { SAMPLE, SAMPLE_PALETTE, openPage, pictureFile, scratch, timedPick, trailer, writeFixture } from '../test/harness.mjs';

const RUNS = 9;
const pagePath = process.env.VEMLOT_PAGE ?? new URL('../../build/web/index.html', import.meta.url).pathname;

// The median time to show, and the largest decoder memory seen (bytes).
async function timeToShow(files) {
  const times = [];
  let memory = 0;
  for (let run = 0; run < RUNS; run++) {
    const session = await openPage();
    const { page } = session;
    times.push(await timedPick(page, files));
    memory = Math.max(memory, Number(await page.getAttribute('html', 'data-decoder-bytes')));
    if (session.errors.length) throw session.errors[0];
    await session.close();
  }
  times.sort((a, b) => a - b);
  return { time: times[Math.floor(times.length / 2)], memory };
}

// A damaged file: 100 bytes of body and a trailer claiming `width` x `height`.
function damaged(width, height) {
  const bytes = new Uint8Array(132);
  bytes.set(trailer('.ECG', width, height), 100);
  return writeFixture(scratch('measure'), `damaged-${width}x${height}.ECG`, bytes);
}

async function report(what, files) {
  const { time, memory } = await timeToShow(files);
  console.log(`${what}: ${time.toFixed(0)} ms to show (median of ${RUNS}), decoder memory ${(memory / 2 ** 20).toFixed(0)} MiB`);
}

const large = writeFixture(scratch('measure'), 'large.ECG', pictureFile(4096, 4096, (x, y) => (x ^ y) & 0xff));
const bytes = statSync(pagePath).size;
console.log(`page: ${bytes} bytes (${gzipSync(readFileSync(pagePath)).length} gzipped)`);
await report('sample 384 x 256 with its palette', [SAMPLE, SAMPLE_PALETTE]);
await report('4096 x 4096', [large]);
for (const [width, height] of [[40000, 40000], [46341, 46341], [65535, 65535]]) {
  await report(`132-byte file claiming ${width} x ${height}`, [damaged(width, height)]);
}
