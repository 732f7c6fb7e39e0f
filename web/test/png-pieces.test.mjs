// The PNG writer's pieces on the page, which has no threads: pictures that
// are not drawn art are deflated by libdeflate in pieces of whole rows, each
// a raw stream whose final mark is cleared and which an empty stored block
// realigns, and the page must join them as ecgconv does, byte for byte.
// Noise deflates to stored blocks, the ones a misaligned join would break.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  assertSameBytes, download, ecgconvPngBytes, openPage, pickFolder, pictureFile, scratch, settle, writeFixture,
} from './harness.mjs';

let session;
let page;
let folder;

// The same numbers everywhere: an integer hash of the position.
const noise = (x, y) => ((Math.imul(x, 2654435761) ^ Math.imul(y, 40503)) >>> 7) & 0xff;

const PICTURES = {
  // Grainy shading: libdeflate's thorough level, several pieces.
  'pictures/grain.ECG': pictureFile(700, 600, (x, y) => ((x / 3 | 0) + (y >> 1) + noise(x, y) % 24) & 0xff),
  // Noise: its quick level, stored blocks in every piece.
  'pictures/noise.ECG': pictureFile(640, 480, noise),
};

before(async () => {
  folder = join(scratch('png-pieces'), 'pictures');
  mkdirSync(folder, { recursive: true });
  for (const [name, bytes] of Object.entries(PICTURES)) writeFixture(folder, name.replace('pictures/', ''), bytes);
  session = await openPage();
  page = session.page;
  await pickFolder(page, folder);
});

after(async () => {
  await session?.close();
  assert.deepEqual(session?.errors ?? [], []);
});

test('pictures deflated in libdeflate\u2019s pieces save as ecgconv\u2019s bytes', async () => {
  for (const title of Object.keys(PICTURES)) {
    await page.click(`#thumbnails button[title="${title}"]`);
    await settle(page);
    const saved = await download(page, '#save-png');
    assertSameBytes(assert, saved.bytes, await ecgconvPngBytes(join(folder, '..', title)), title);
  }
});
