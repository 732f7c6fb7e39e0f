// What the screen shows, not what the canvas holds: the browser scales the
// view canvas onto the device's pixels, and at a fractional ratio (most
// Windows laptops, many phones) a smoothing scaler would blend neighbours
// into colours of no palette entry. Judged on screenshots, device pixel by
// device pixel.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { decode as decodePng } from 'fast-png';

import { drop, openPage, paletteFile, pictureFile, settle, widen } from './harness.mjs';

// 67 x 45: odd sizes, so that no zoom lines its edges up with whole device pixels.
const WIDTH = 67;
const HEIGHT = 45;
const picture = pictureFile(WIDTH, HEIGHT, (x, y) => (x * 7 + y * 13) & 0xff);
// 256 distinct colours, neighbours far apart, so that any blend is seen.
const level = (i) => [i & 31, ((i >> 5) * 4 + 3) & 31, (i * 11) & 31];
const palette = paletteFile(level);
const paletteColours = new Set(Array.from({ length: 256 }, (_, i) => level(i).map(widen).join(',')));

// The device pixels strictly inside the picture's on-screen rectangle whose
// colour is in no palette entry, and how many there were.
async function offPalettePixels(page, ratio) {
  const stage = await page.locator('#scroller').boundingBox();
  const { left, top, zoom } = await page.locator('#view').evaluate((c) => ({
    left: Number(c.dataset.left), top: Number(c.dataset.top), zoom: Number(c.dataset.zoom),
  }));
  const shot = decodePng(await page.screenshot({ scale: 'device' }));
  // The picture's CSS rectangle, in device pixels, one pixel kept off each
  // edge, where the rectangle may cross a device pixel.
  const x0 = Math.ceil((stage.x + left) * ratio) + 1;
  const y0 = Math.ceil((stage.y + top) * ratio) + 1;
  const x1 = Math.floor((stage.x + left + WIDTH * zoom) * ratio) - 1;
  const y1 = Math.floor((stage.y + top + HEIGHT * zoom) * ratio) - 1;
  assert.ok(x1 <= shot.width && y1 <= shot.height, 'the picture is on the screen');
  let off = 0;
  let all = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const at = (y * shot.width + x) * shot.channels;
      all++;
      if (!paletteColours.has(`${shot.data[at]},${shot.data[at + 1]},${shot.data[at + 2]}`)) off++;
    }
  }
  return { off, all };
}

for (const ratio of [1, 1.25, 1.5, 1.75, 2, 3]) {
  test(`at ${ratio} device pixels to the CSS pixel, every device pixel of the picture is a palette colour`, async () => {
    const session = await openPage({ deviceScaleFactor: ratio });
    try {
      const { page } = session;
      await drop(page, [['pic.ECG', picture], ['pic.EPL', palette]]);
      await page.locator('#viewer').scrollIntoViewIfNeeded();
      for (const zoom of ['1', '2', '8', 'fit']) {
        await page.selectOption('#zoom', zoom);
        await settle(page);
        const { off, all } = await offPalettePixels(page, ratio);
        assert.ok(all > 0, 'pixels looked at');
        assert.equal(off, 0, `zoom ${zoom}: ${off} of ${all} device pixels (${((100 * off) / all).toFixed(1)} %) in no palette entry`);
      }
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
}
