// A large picture decodes in the worker: a progress bar moves while the
// page goes on drawing frames, and the whole picture can be scrolled through.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { SAMPLE, SAMPLE_PALETTE, drop, messages, openPage, pictureFile, scratch, settle, writeFixture } from './harness.mjs';

const SIDE = 8192;
const pixel = (x, y) => (x ^ (y >> 1)) & 0xff;

let session;
let page;
let seen;
let path;

before(async () => {
  path = writeFixture(scratch('large'), 'large.ECG', pictureFile(SIDE, SIDE, pixel));
  session = await openPage();
  page = session.page;
  // Records, frame by frame, whether the bar shows and what it says.
  await page.evaluate(() => {
    window.seen = { frames: 0, busyFrames: 0, values: [] };
    const look = () => {
      window.seen.frames++;
      if (!document.getElementById('busy').hidden) {
        window.seen.busyFrames++;
        window.seen.values.push(document.getElementById('progress').value);
      }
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
  assert.ok(seen.busyFrames >= 3, `frames drawn while decoding: ${seen.busyFrames}`);
  const between = seen.values.filter((v) => v > 0 && v < 1);
  assert.ok(between.length >= 1, `progress values seen: ${seen.values.join(' ')}`);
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
