// The gallery with many pictures, each with its own palette, against
// ecgconv converting the same files: how long until every thumbnail is
// drawn, and how long a click takes to show a picture while the rest are
// still decoding, one that is ready and the last one, still waiting. The
// page and ecgconv take turns, run after run, so that both see the same
// machine; medians of the runs.
//
//   node web/bench/gallery.mjs [--runs R] [COUNT ...]   (default: 3 runs of 50 200 500)
//
// (after the web and native presets are built; VEMLOT_PAGE and
// VEMLOT_ECGCONV choose other builds)
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { ROOT, openPage, paletteFile, pictureFile, scratch, timedPick, writeFixture } from '../test/harness.mjs';

const ECGCONV = process.env.VEMLOT_ECGCONV ?? join(ROOT, 'build', 'native', 'tools', 'ecgconv');
const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const RUNS = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 3;
const COUNTS = args.length ? args.map(Number) : [50, 200, 500];
// Pictures the size of the sample, each different, each with a companion.
const WIDTH = 384;
const HEIGHT = 256;
// How long a click may take to show its picture before it counts as not shown.
const PATIENCE_MS = 5000;

function folderOf(count) {
  const folder = join(scratch(`gallery-bench-${count}`), 'pictures');
  const pictures = [];
  for (let n = 0; n < count; n++) {
    const name = `P${String(n).padStart(4, '0')}`;
    pictures.push(writeFixture(folder, `${name}.ECG`, pictureFile(WIDTH, HEIGHT, (x, y) => ((x >> 2) + (y >> 2) * 7 + n) & 0xff)));
    writeFixture(folder, `${name}.EPL`, paletteFile((i) => [(i + n) & 31, (i >> 3) & 31, (31 - i - n) & 31]));
  }
  return { folder, pictures };
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function ecgconvTime(pictures, out) {
  const start = performance.now();
  await promisify(execFile)(ECGCONV, ['--force', '-o', out, ...pictures], { maxBuffer: 1 << 26 });
  return performance.now() - start;
}

async function readyTime(folder) {
  const session = await openPage();
  try {
    const time = await timedPick(session.page, folder, { folder: true });
    if (session.errors.length) throw session.errors[0];
    return time;
  } finally {
    await session.close();
  }
}

// Milliseconds from a click on thumbnail `title` to the frame after the
// viewer names it (its timestamp is when the browser took the click, so
// time the page kept it waiting counts), or null if not shown in `patience`.
async function clickToShown(page, title, patience) {
  await page.evaluate(({ title, patience }) => {
    window.vemlotShown = new Promise((resolve) => {
      document.addEventListener('click', (event) => {
        const start = event.timeStamp;
        const look = () => {
          if (document.getElementById('picture-name').textContent === title) {
            requestAnimationFrame(() => resolve(performance.now() - start));
          } else if (performance.now() - start > patience) {
            resolve(null);
          } else {
            requestAnimationFrame(look);
          }
        };
        requestAnimationFrame(look);
      }, { capture: true, once: true });
    });
  }, { title, patience });
  // Clicked where it is, at once: Playwright's own click would wait for the
  // page to stop redrawing the thumbnail, which is part of what is measured.
  const { x, y } = await page.evaluate((title) => {
    const button = document.querySelector(`#thumbnails button[title="${title}"]`);
    button.scrollIntoView({ block: 'center' });
    const box = button.getBoundingClientRect();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  }, title);
  await page.mouse.click(x, y);
  return page.evaluate(() => window.vemlotShown);
}

// Once ten thumbnails are drawn: a click on the fifth of them, then on the
// last thumbnail still waiting to be decoded.
async function clickTimes(folder, patience) {
  const session = await openPage();
  try {
    const { page } = session;
    await page.setInputFiles('#pick-folder', folder);
    await page.waitForFunction(() => document.querySelectorAll('#thumbnails progress[hidden]').length >= 10, null, { polling: 20, timeout: 0 });
    const titles = await page.evaluate(() => {
      const buttons = [...document.querySelectorAll('#thumbnails button')];
      const drawn = buttons.filter((b) => b.querySelector('progress').hidden);
      const waiting = buttons.filter((b) => !b.querySelector('progress').hidden);
      return { ready: drawn[4].title, waiting: waiting.at(-1)?.title };
    });
    const ready = await clickToShown(page, titles.ready, patience);
    const waiting = titles.waiting ? await clickToShown(page, titles.waiting, patience) : null;
    return { ready, waiting };
  } finally {
    await session.close();
  }
}

console.log(`| pictures | page: all thumbnails drawn (s) | ecgconv, all PNGs (s) | page / ecgconv | click on a ready one (ms) | click on the last, waiting (ms) |`);
console.log('|---|---|---|---|---|---|');
for (const count of COUNTS) {
  const { folder, pictures } = folderOf(count);
  const out = scratch(`gallery-bench-${count}-ecgconv`);
  const page = [];
  const converter = [];
  const ready = [];
  const waiting = [];
  for (let run = 0; run < RUNS; run++) {
    page.push(await readyTime(folder));
    converter.push(await ecgconvTime(pictures, out));
    const clicks = await clickTimes(folder, PATIENCE_MS);
    ready.push(clicks.ready ?? Infinity);
    waiting.push(clicks.waiting ?? Infinity);
  }
  const shown = (list) => (median(list) === Infinity ? `not in ${PATIENCE_MS / 1000} s` : median(list).toFixed(0));
  console.log(`| ${count} | ${(median(page) / 1000).toFixed(2)} | ${(median(converter) / 1000).toFixed(2)} | ${(median(page) / median(converter)).toFixed(0)} | ${shown(ready)} | ${shown(waiting)} |`);
}
