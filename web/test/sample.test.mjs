// The bundled sample through the page: what it shows and what it saves are
// what ecgconv makes of the same files.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { join } from 'node:path';

import {
  OUTPUT, SAMPLE, SAMPLE_PALETTE, assertSameBytes, assertSamePalette, coloursOf, download, drop, ecgconvPng, ecgconvPngBytes,
  openPage, readIndexedPng, settle,
  shownPicture,
} from './harness.mjs';

let session;
let page;
let reference;

before(async () => {
  reference = await ecgconvPng(SAMPLE);
  session = await openPage();
  page = session.page;
  await drop(page, [SAMPLE, SAMPLE_PALETTE]);
});

after(async () => {
  await session?.close();
  assert.deepEqual(session?.errors ?? [], [], 'the page logged no errors');
});

test('names the picture, its size and the palette that served', async () => {
  assert.equal(await page.textContent('#picture-name'), 'vemlot.ECG');
  assert.equal(await page.textContent('#picture-size'), '384 × 256 pixels');
  assert.match(await page.textContent('#palette-source'), /vemlot\.EPL, the picture’s own palette/);
  assert.deepEqual(await page.locator('#messages li').allTextContents(), []);
});

for (const zoom of ['1', '3', '8']) {
  test(`shows every pixel in ecgconv's colours at ${zoom}x`, async () => {
    await page.selectOption('#zoom', zoom);
    await settle(page);
    const shown = await shownPicture(page, reference.width, reference.height);
    assert.equal(shown.zoom, Number(zoom));
    // At 8x the picture is larger than the stage: what is in view is compared.
    const rows = Math.min(reference.height, Math.floor((await page.locator('#scroller').evaluate((e) => e.clientHeight)) / shown.zoom));
    const columns = Math.min(reference.width, Math.floor((await page.locator('#scroller').evaluate((e) => e.clientWidth)) / shown.zoom));
    const expected = coloursOf(reference);
    for (let y = 0; y < rows; y++) {
      const got = shown.rgb.subarray(3 * y * reference.width, 3 * (y * reference.width + columns));
      const want = expected.subarray(3 * y * reference.width, 3 * (y * reference.width + columns));
      assert.deepEqual(Buffer.from(got), Buffer.from(want), `row ${y}`);
    }
  });
}

test('at a whole zoom each pixel is a solid square', async () => {
  await page.selectOption('#zoom', '4');
  await settle(page);
  const squares = await page.evaluate(() => {
    const canvas = document.getElementById('view');
    const { left, top } = canvas.dataset;
    const data = canvas.getContext('2d').getImageData(Number(left), Number(top), 40, 40).data;
    let mixed = 0;
    for (let y = 0; y < 40; y++) {
      for (let x = 0; x < 40; x++) {
        const corner = 4 * ((y - (y % 4)) * 40 + (x - (x % 4)));
        const at = 4 * (y * 40 + x);
        if (data[at] !== data[corner] || data[at + 1] !== data[corner + 1] || data[at + 2] !== data[corner + 2]) mixed++;
      }
    }
    return mixed;
  });
  assert.equal(squares, 0);
});

test('the pointer tells the index and colour under it, and marks it in the strip', async () => {
  await page.selectOption('#zoom', '2');
  await settle(page);
  const { left, top } = await page.locator('#view').evaluate((c) => ({ left: Number(c.dataset.left), top: Number(c.dataset.top) }));
  const box = await page.locator('#scroller').boundingBox();
  for (const [x, y] of [[0, 0], [300, 10], [383, 255], [200, 128]]) {
    await page.mouse.move(box.x + left + 2 * x + 1, box.y + top + 2 * y + 1);
    const index = reference.indices[y * reference.width + x];
    const hex = reference.palette[index].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();
    assert.equal(await page.textContent('#pointer'), `x ${x}, y ${y}: index ${index}, #${hex}`);
    assert.equal(await page.isVisible('#strip-mark'), true);
  }
});

test('the strip shows the 256 colours of the palette in order', async () => {
  const strip = await page.evaluate(() =>
    Array.from(document.getElementById('strip').getContext('2d').getImageData(0, 0, 256, 1).data),
  );
  // ecgconv's PLTE may stop at the highest index used; those entries must match.
  reference.palette.forEach((rgb, i) => assert.deepEqual(strip.slice(4 * i, 4 * i + 3), rgb, `entry ${i}`));
});

test('the saved PNG is ecgconv’s PNG, byte for byte', async () => {
  const saved = await download(page, '#save-png');
  assert.equal(saved.name, 'vemlot.png');
  assertSameBytes(assert, saved.bytes, await ecgconvPngBytes(SAMPLE), 'vemlot.png');
  const png = readIndexedPng(saved.bytes);
  assert.equal(png.width, reference.width);
  assert.equal(png.height, reference.height);
  assertSamePalette(assert, png.palette, reference.palette, 'vemlot.png');
  assert.ok(Buffer.from(png.indices).equals(Buffer.from(reference.indices)), 'indices');
});

test('a screenshot of the page with the sample', async () => {
  await page.selectOption('#zoom', 'fit');
  await settle(page);
  // pointing into the colour wheel, so that the status line has something to say
  const box = await page.locator('#scroller').boundingBox();
  await page.mouse.move(box.x + box.width / 2 - 180, box.y + box.height / 2 - 90);
  await page.screenshot({ path: join(OUTPUT, 'web.png'), fullPage: true });
});

test('on a screen of two device pixels to the CSS pixel, each picture pixel is a solid 2 x 2 square', async () => {
  const sharp = await openPage({ deviceScaleFactor: 2 });
  try {
    await drop(sharp.page, [SAMPLE, SAMPLE_PALETTE]);
    await sharp.page.selectOption('#zoom', '1');
    await settle(sharp.page);
    const shown = await shownPicture(sharp.page, reference.width, reference.height);
    assert.equal(shown.ratio, 2);
    assert.ok(Buffer.from(shown.rgb).equals(Buffer.from(coloursOf(reference))), 'pixel centres');
    const mixed = await sharp.page.evaluate(() => {
      const canvas = document.getElementById('view');
      const left = 2 * Number(canvas.dataset.left);
      const top = 2 * Number(canvas.dataset.top);
      const data = canvas.getContext('2d').getImageData(left, top, 768, 512).data;
      let count = 0;
      for (let y = 0; y < 512; y++) {
        for (let x = 0; x < 768; x++) {
          const at = 4 * (y * 768 + x);
          const corner = 4 * ((y & ~1) * 768 + (x & ~1));
          if (data[at] !== data[corner] || data[at + 1] !== data[corner + 1] || data[at + 2] !== data[corner + 2]) count++;
        }
      }
      return count;
    });
    assert.equal(mixed, 0);
    assert.deepEqual(sharp.errors, []);
  } finally {
    await sharp.close();
  }
});
