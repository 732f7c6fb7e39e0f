// Input the page cannot show whole: each gets its own words, and the page
// goes on working after it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  SAMPLE, SAMPLE_PALETTE, coloursOf, drop, ecgconvPng, messages, openPage, pictureFile, scratch, settle,
  shownPicture, trailer, writeFixture,
  clearPage,
} from './harness.mjs';

let session;
let page;

before(async () => {
  session = await openPage();
  page = session.page;
});

after(async () => {
  await session?.close();
  assert.deepEqual(session?.errors ?? [], []);
});

const clear = () => clearPage(page);

async function sampleStillShows() {
  await drop(page, [SAMPLE, SAMPLE_PALETTE]);
  if (await page.isVisible('#gallery')) await page.click('#thumbnails button[title="vemlot.ECG"]');
  await settle(page);
  assert.equal(await page.textContent('#picture-size'), '384 × 256 pixels');
}

const notPictures = [
  ['text named like a picture', 'notes.ECG', new TextEncoder().encode('not a picture at all, only words\n')],
  ['an empty file', 'empty.ECG', new Uint8Array(0)],
  ['a tag without the picture type', 'other.ECG', (() => { const t = trailer('.ECG', 4, 4); t.set([0x2e, 0x42, 0x4d, 0x50], 20); return t; })()],
];

for (const [name, file, bytes] of notPictures) {
  test(`not a picture: ${name}`, async () => {
    await clear();
    await drop(page, [[file, bytes]]);
    assert.deepEqual(await messages(page), [`${file}: not an ECG picture.`]);
    assert.equal(await page.isVisible('#viewer'), false);
    await sampleStillShows();
  });
}

test('a palette alone is no picture, and no fault', async () => {
  await clear();
  await drop(page, [SAMPLE_PALETTE]);
  assert.deepEqual(await messages(page), []);
  assert.equal(await page.isVisible('#viewer'), false);
});

test('a truncated body shows what ecgconv shows, its missing rows index 0, and says so', async () => {
  await clear();
  const width = 64;
  const height = 32;
  const whole = pictureFile(width, height, (x, y) => 1 + ((x + 3 * y) % 250));
  const kept = width * 10 + 5;  // ten whole rows and a piece of the eleventh
  const bytes = new Uint8Array(kept + 32);
  bytes.set(whole.subarray(0, kept));
  bytes.set(whole.subarray(width * height), kept);
  const folder = scratch('truncated');
  const path = writeFixture(folder, 'short.ECG', bytes);
  const palette = writeFixture(folder, 'short.EPL', new Uint8Array(512).fill(0x5a));
  const reference = await ecgconvPng(path);

  await drop(page, [path, palette]);
  assert.deepEqual(await messages(page), [
    'short.ECG: the file ends early. It holds 10 of the picture’s 32 rows; the missing rows are shown as index 0.',
  ]);
  await page.selectOption('#zoom', '1');
  await settle(page);
  const shown = await shownPicture(page, width, height);
  assert.ok(Buffer.from(shown.rgb).equals(Buffer.from(coloursOf(reference))), 'pixels as ecgconv shows them');
  assert.ok(reference.indices.subarray(width * 11).every((i) => i === 0), 'rows past the file are index 0');
});

test('a picture too large for the memory says so, and the page goes on', async () => {
  await clear();
  await drop(page, [['huge.ECG', trailer('.ECG', 65535, 65535)]]);
  assert.deepEqual(await messages(page), ['huge.ECG (65535 × 65535): too large for this browser’s memory.']);
  await sampleStillShows();
});

test('a picture without pixels has nothing to show', async () => {
  await clear();
  await drop(page, [['flat.ECG', trailer('.ECG', 0, 7)]]);
  assert.deepEqual(await messages(page), [
    'flat.ECG (0 × 7) has no pixels: there is nothing to show or to save as PNG.',
  ]);
  assert.equal(await page.isVisible('#viewer'), false);
});

test('a message can be dismissed', async () => {
  await clear();
  await drop(page, [['a.txt', new Uint8Array(3)], ['b.txt', new Uint8Array(3)]]);
  await page.click('#messages li:first-child button');
  assert.deepEqual(await messages(page), ['b.txt: not an ECG picture.']);
});
