// A large picture decodes in the worker: a progress bar moves while the
// page goes on drawing frames, and the whole picture can be scrolled through.
//
// How many frames fall inside a decode depends on the machine's load, not
// on the page, so the test stretches the decode itself: the page's worker
// is started with a prelude that, at its first report from the rows being
// decoded, holds the worker inside the decoder for DECODER_HOLD_MS. A page
// whose main thread waits on the decode draws no frame meanwhile; one that
// does not draws many, whatever else the machine runs.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { SAMPLE, SAMPLE_PALETTE, drop, messages, openPage, pictureFile, scratch, settle, writeFixture } from './harness.mjs';

const SIDE = 8192;
const pixel = (x, y) => (x ^ (y >> 1)) & 0xff;
// Held this long, a free main thread draws dozens of frames even on a
// loaded machine; the test asks for a few.
const DECODER_HOLD_MS = 1000;
const FRAMES_WHILE_HELD = 3;
// Longer than the worker's 50 ms between reports.
const READ_REPORT_HOLD_MS = 60;

// Runs in the worker before its own script. The worker counts a file's bytes
// once as read (the bar's first half) and once as decoded (its second half),
// and reports at most once in 50 ms; holding each report from the reading a
// little longer than that makes the decoder's first rows report at once.
function holdTheDecoder({ holdMs, readHoldMs }) {
  const post = self.postMessage.bind(self);
  const spin = (ms) => {
    const until = performance.now() + ms;
    while (performance.now() < until);
  };
  let held = false;
  self.postMessage = (data, ...rest) => {
    post(data, ...rest);
    if (typeof data?.progress !== 'number') return;
    if (data.progress <= 0.5) spin(readHoldMs);
    else if (!held) {
      held = true;
      spin(holdMs);
    }
  };
}

let session;
let page;
let seen;
let path;

before(async () => {
  path = writeFixture(scratch('large'), 'large.ECG', pictureFile(SIDE, SIDE, pixel));
  session = await openPage();
  page = session.page;
  // The page makes its worker's script a Blob of JavaScript as it loads; the
  // first such Blob gets holdTheDecoder before it (a worker of a page opened
  // from a file cannot import another Blob's script, its origin being opaque).
  await page.addInitScript(({ prelude, holds }) => {
    const createObjectURL = URL.createObjectURL;
    URL.createObjectURL = (object) => {
      if (!(object instanceof Blob) || object.type !== 'text/javascript') return createObjectURL(object);
      URL.createObjectURL = createObjectURL;
      return createObjectURL(new Blob([`(${prelude})(${JSON.stringify(holds)});\n`, object], { type: object.type }));
    };
  }, { prelude: holdTheDecoder.toString(), holds: { holdMs: DECODER_HOLD_MS, readHoldMs: READ_REPORT_HOLD_MS } });
  await page.reload();
  // Records, frame by frame, what the bar says while it shows.
  await page.evaluate(() => {
    window.seen = { values: [] };
    const look = () => {
      if (!document.getElementById('busy').hidden) window.seen.values.push(document.getElementById('progress').value);
      requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
  await page.setInputFiles('#pick-files', path);
  await settle(page);
  seen = await page.evaluate(() => window.seen);
});

after(async () => {
  await session?.close();
  assert.deepEqual(session?.errors ?? [], []);
});

test('the progress bar moves while the page keeps drawing', () => {
  const decoding = seen.values.filter((v) => v > 0.5 && v < 1);
  assert.ok(decoding.length >= FRAMES_WHILE_HELD,
    `frames drawn while the worker decoded rows: ${decoding.length} (bar values seen: ${seen.values.join(' ')})`);
  for (let i = 1; i < seen.values.length; i++) assert.ok(seen.values[i] >= seen.values[i - 1], 'never goes back');
});

test('the picture shows whole, from its first pixel to its last', async () => {
  assert.equal(await page.textContent('#picture-size'), `${SIDE} × ${SIDE} pixels`);
  await page.selectOption('#zoom', '1');
  await settle(page);
  for (const corner of ['start', 'end']) {
    await page.locator('#scroller').evaluate((s, c) => s.scrollTo(c === 'end' ? s.scrollWidth : 0, c === 'end' ? s.scrollHeight : 0), corner);
    await page.locator('#scroller').scrollIntoViewIfNeeded();
    await settle(page);
    const box = await page.locator('#scroller').boundingBox();
    const inner = await page.locator('#scroller').evaluate((s) => [s.clientWidth, s.clientHeight]);
    const [x, y] = corner === 'start' ? [0, 0] : [inner[0] - 1, inner[1] - 1];
    await page.mouse.move(box.x + x + 0.5, box.y + y + 0.5);
    const [px, py] = corner === 'start' ? [0, 0] : [SIDE - 1, SIDE - 1];
    const index = pixel(px, py);
    const grey = index.toString(16).padStart(2, '0').toUpperCase();
    assert.equal(await page.textContent('#pointer'), `x ${px}, y ${py}: index ${index}, #${grey}${grey}${grey}`);
  }
});

test('Clear while a picture decodes drops it quietly, and the page goes on', async () => {
  await page.click('#clear');
  await page.setInputFiles('#pick-files', path);
  await page.click('#clear');
  await settle(page);
  assert.equal(await page.isVisible('#viewer'), false);
  assert.equal(await page.isVisible('#busy'), false);
  assert.deepEqual(await messages(page), []);
  await drop(page, [SAMPLE, SAMPLE_PALETTE]);
  assert.equal(await page.textContent('#picture-size'), '384 × 256 pixels');
  assert.equal(await page.isVisible('#gallery'), false);
});
