// Input the page cannot show whole: each gets its own words, and the page
// goes on working after it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { unzipSync } from 'fflate';

import {
  SAMPLE, SAMPLE_PALETTE, assertSameBytes, clearPage, coloursOf, download, drop, ecgconvPng, ecgconvPngBytes, messages,
  openPage, pictureFile, readIndexedPng, scratch, settle, shownPicture, trailer, writeFixture,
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
  // The page shows the size the trailer claims, as ecgconv --claimed-size writes it.
  const reference = await ecgconvPng(path, { claimedSize: true });

  await drop(page, [path, palette]);
  assert.deepEqual(await messages(page), [
    'short.ECG is damaged: it holds 10 of its 32 rows; the missing rows are shown as index 0.',
  ]);
  await page.selectOption('#zoom', '1');
  await settle(page);
  const shown = await shownPicture(page, width, height);
  assert.ok(Buffer.from(shown.rgb).equals(Buffer.from(coloursOf(reference))), 'pixels as ecgconv shows them');
  assert.ok(reference.indices.subarray(width * 11).every((i) => i === 0), 'rows past the file are index 0');
});

// A damaged file costs what its bytes are worth: the rows its bytes reach are
// held, not the size its trailer claims, and it is called damaged, never too
// large, however large the claim.
const damaged = [
  { name: '132 bytes claiming 40000 x 40000', width: 40000, height: 40000, body: 100 },
  { name: '132 bytes claiming 46341 x 46341, past 2 GiB of pixels', width: 46341, height: 46341, body: 100 },
  { name: '132 bytes claiming 65535 x 65535', width: 65535, height: 65535, body: 100 },
  { name: 'a trailer alone claiming 65535 x 65535', width: 65535, height: 65535, body: 0 },
];

function damagedFile({ width, height, body }) {
  const bytes = new Uint8Array(body + 32);
  for (let i = 0; i < body; i++) bytes[i] = 1 + (i % 200);
  bytes.set(trailer('.ECG', width, height), body);
  return bytes;
}

for (const row of damaged) {
  test(`damaged: ${row.name} shows at once as damaged, its bytes as its first row, and saves as ecgconv’s PNG`, async () => {
    await clear();
    const bytes = damagedFile(row);
    const path = writeFixture(scratch(`damaged-${damaged.indexOf(row)}`), 'broken.ECG', bytes);
    await drop(page, [path]);
    assert.deepEqual(await messages(page), [
      `broken.ECG is damaged: it holds 0 of its ${row.height} rows; the missing rows are shown as index 0.`,
    ]);
    assert.equal(await page.textContent('#picture-size'), `${row.width} × ${row.height} pixels`);
    const memory = Number(await page.getAttribute('html', 'data-decoder-bytes'));
    assert.ok(memory <= 64 << 20, `the decoder's memory grew to ${memory} bytes`);
    // The file's bytes from its start are the first row's pixels, the trailer among them; the rest index 0.
    await page.selectOption('#zoom', '1');
    await settle(page);
    const shown = await shownPicture(page, 140, 2);
    const grey = (i) => [i, i, i];
    for (let x = 0; x < 140; x++) {
      assert.deepEqual([...shown.rgb.subarray(3 * x, 3 * x + 3)], grey(x < bytes.length ? bytes[x] : 0), `pixel ${x}, 0`);
      assert.deepEqual([...shown.rgb.subarray(3 * (140 + x), 3 * (140 + x) + 3)], grey(0), `pixel ${x}, 1`);
    }
    // Saved, it is the one row its bytes reach, as ecgconv converts it by
    // default: no memory of the claimed size, no "too large".
    const saved = await download(page, '#save-png');
    assertSameBytes(assert, saved.bytes, await ecgconvPngBytes(path), 'broken.png');
    const png = readIndexedPng(saved.bytes);
    assert.deepEqual([png.width, png.height], [row.width, 1]);
    assert.deepEqual([...png.indices.subarray(0, bytes.length)], [...bytes]);
    assert.ok(png.indices.subarray(bytes.length).every((i) => i === 0), 'the rest of the row index 0');
    assert.equal((await messages(page)).length, 1, 'nothing more to say');
    assert.ok(Number(await page.getAttribute('html', 'data-decoder-bytes')) <= 64 << 20, 'the decoder\'s memory, saved');
  });
}

test('damaged files of any claimed size are all in the ZIP, each as ecgconv’s PNG', async () => {
  await clear();
  const folder = scratch('damaged-zip');
  const paths = damaged.map((row, i) => writeFixture(folder, `broken${i}.ECG`, damagedFile(row)));
  await drop(page, paths);
  const members = unzipSync(new Uint8Array((await download(page, '#save-all')).bytes));
  assert.deepEqual(Object.keys(members).sort(), damaged.map((_, i) => `broken${i}.png`));
  for (const [i, path] of paths.entries()) {
    assertSameBytes(assert, members[`broken${i}.png`], await ecgconvPngBytes(path), `broken${i}.png`);
  }
  assert.ok((await messages(page)).every((text) => text.includes('is damaged')), 'only the damage is told');
});

test('a damaged file saves as the rows its bytes reach, the last in part, as ecgconv saves it, byte for byte', async () => {
  await clear();
  const width = 300;
  const height = 200;
  const whole = pictureFile(width, height, (x, y) => (x * 3 + y) & 0xff);
  const kept = width * 7 + 11;
  const bytes = new Uint8Array(kept + 32);
  bytes.set(whole.subarray(0, kept));
  bytes.set(whole.subarray(width * height), kept);
  const path = writeFixture(scratch('damaged-save'), 'cut.ECG', bytes);
  await drop(page, [path]);
  assert.deepEqual(await messages(page), ['cut.ECG is damaged: it holds 7 of its 200 rows; the missing rows are shown as index 0.']);
  const saved = await download(page, '#save-png');
  assertSameBytes(assert, saved.bytes, await ecgconvPngBytes(path), 'cut.png');
  const png = readIndexedPng(saved.bytes);
  assert.deepEqual([png.width, png.height], [width, 8]);
  // The file's bytes from its start, its trailer among them, then index 0.
  assert.ok(Buffer.from(png.indices.subarray(0, bytes.length)).equals(Buffer.from(bytes)), 'the bytes it holds');
  assert.ok(png.indices.subarray(bytes.length).every((i) => i === 0), 'the eighth row index 0 past them');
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
