// The page while the worker is busy with a long decode: what it saves is
// what it shows once the work begun before the click is done.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  download, drop, openPage, paletteFile, pictureFile, readIndexedPng, scratch, shownPicture, widen, writeFixture,
} from './harness.mjs';

// Large enough that its decode is still running while the test acts.
const LARGE_SIDE = 8192;

let session;
let page;
let large;

before(async () => {
  large = writeFixture(scratch('busy'), 'large.ECG', pictureFile(LARGE_SIDE, LARGE_SIDE, (x, y) => (x ^ y) & 0xff));
  session = await openPage();
  page = session.page;
});

after(async () => {
  await session?.close();
  assert.deepEqual(session?.errors ?? [], []);
});

test('Save PNG clicked while a palette waits behind a long decode saves the palette’s colours, as then shown', async () => {
  const palette = paletteFile((i) => [i & 31, 31 - (i & 31), (i >> 3) & 31]);
  const expected = Array.from({ length: 4 }, (_, i) => [i & 31, 31 - (i & 31), (i >> 3) & 31].map(widen));
  await drop(page, [['pic.ECG', pictureFile(4, 1, (x) => x)]]);
  assert.equal(await page.textContent('#palette-source'), 'No palette found: shown in the grey ramp.');

  await page.setInputFiles('#pick-files', large);
  await page.waitForSelector('#busy:not([hidden])');
  await drop(page, [['pic.EPL', palette]], { settled: false });
  const saved = readIndexedPng((await download(page, '#save-png')).bytes);

  assert.equal(await page.textContent('#picture-name'), 'pic.ECG');
  assert.equal(await page.textContent('#palette-source'), 'Colours from pic.EPL, the picture’s own palette.');
  const shown = await shownPicture(page, 4, 1);
  assert.deepEqual([...shown.rgb], expected.flat(), 'the screen shows the palette');
  assert.deepEqual(saved.palette, expected, 'the PNG holds what the screen shows');
});
