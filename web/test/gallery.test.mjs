// Many pictures: a gallery of thumbnails to choose from, and all of them
// saved at once as a ZIP of the PNGs ecgconv would write.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { unzipSync } from 'fflate';

import {
  PHONE, SAMPLE, SAMPLE_PALETTE, assertSameBytes, assertSamePalette, download, ecgconvPngBytes, ecgconvPng, openPage, paletteFile, pickFolder, pictureFile, readIndexedPng,
  scratch, settle, writeFixture,
} from './harness.mjs';

let session;
let page;
let folder;

before(async () => {
  const root = scratch('gallery');
  folder = join(root, 'pictures');
  mkdirSync(folder, { recursive: true });
  copyFileSync(SAMPLE, join(folder, 'vemlot.ECG'));
  copyFileSync(SAMPLE_PALETTE, join(folder, 'vemlot.EPL'));
  // Two pictures of one name in two folders, one with a default palette.
  // The first uses indices up to 40 only, so its PLTE is short.
  writeFixture(folder, 'a/pic.ECG', pictureFile(40, 30, (x, y) => (x * y) % 41));
  writeFixture(folder, 'b/pic.ECG', pictureFile(300, 7, (x, y) => (x + 40 * y) & 0xff));
  writeFixture(folder, 'b/default.epl', paletteFile((i) => [i & 31, (i >> 3) & 31, 31 - (i & 31)]));
  // Drawn (bands, a block), large enough that its PNG is deflated in several
  // pieces joined into one stream, which the page, without threads, must
  // join as ecgconv does.
  writeFixture(folder, 'c/drawn.ECG', pictureFile(768, 480, (x, y) => (x > 200 && x < 500 && y > 100 ? 90 + (y >> 4) : 16 + (y >> 3))));
  session = await openPage();
  page = session.page;
  await pickFolder(page, folder);
});

after(async () => {
  await session?.close();
  assert.deepEqual(session?.errors ?? [], []);
});

const PICTURES = ['pictures/a/pic.ECG', 'pictures/b/pic.ECG', 'pictures/c/drawn.ECG', 'pictures/vemlot.ECG'];

test('each picture has a thumbnail, and a click shows it', async () => {
  assert.equal(await page.textContent('#gallery h2'), '4 pictures');
  const titles = await page.locator('#thumbnails button').evaluateAll((buttons) => buttons.map((b) => b.title));
  assert.deepEqual([...titles].sort(), PICTURES);
  for (const title of PICTURES) {
    await page.click(`#thumbnails button[title="${title}"]`);
    await settle(page);
    assert.equal(await page.textContent('#picture-name'), title);
    assert.equal(await page.getAttribute(`#thumbnails button[title="${title}"]`, 'aria-current'), 'true');
    const size = await page.locator(`#thumbnails button[title="${title}"] canvas`).evaluate((c) => [c.width, c.height]);
    assert.ok(size[0] <= 128 && size[1] <= 128 && size[0] > 1, `thumbnail size ${size}`);
  }
});

test('a thumbnail is the picture in its colours, a small one grown by a whole factor', async () => {
  // 40 x 30 grows three times to fit 128.
  const reference = await ecgconvPng(join(folder, 'a/pic.ECG'));
  const thumbnail = await page.locator('#thumbnails button[title="pictures/a/pic.ECG"] canvas').evaluate((c) =>
    ({ width: c.width, height: c.height, data: Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data) }));
  assert.deepEqual([thumbnail.width, thumbnail.height], [120, 90]);
  for (let y = 0; y < 90; y++) {
    for (let x = 0; x < 120; x++) {
      const index = reference.indices[Math.floor(y / 3) * 40 + Math.floor(x / 3)];
      const at = 4 * (y * 120 + x);
      assert.deepEqual(thumbnail.data.slice(at, at + 3), reference.palette[index], `pixel ${x}, ${y}`);
    }
  }
});

test('all pictures save as one ZIP of ecgconv’s PNGs, in their folders', async () => {
  const saved = await download(page, '#save-all');
  assert.equal(saved.name, 'ecg-pictures.zip');
  const members = unzipSync(new Uint8Array(saved.bytes));
  assert.deepEqual(Object.keys(members).sort(), ['pictures/a/pic.png', 'pictures/b/pic.png', 'pictures/c/drawn.png', 'pictures/vemlot.png']);
  for (const picture of PICTURES) {
    const reference = await ecgconvPng(join(folder, '..', picture));
    const member = members[picture.replace(/\.ECG$/, '.png')];
    assertSameBytes(assert, member, await ecgconvPngBytes(join(folder, '..', picture)), picture);
    const png = readIndexedPng(member);
    assert.equal(png.width, reference.width, picture);
    assert.equal(png.height, reference.height, picture);
    assertSamePalette(assert, png.palette, reference.palette, picture);
    assert.ok(Buffer.from(png.indices).equals(Buffer.from(reference.indices)), `${picture}: indices`);
  }
});

test('a PNG’s palette stops at the highest index the picture uses', async () => {
  await page.click('#thumbnails button[title="pictures/a/pic.ECG"]');
  await settle(page);
  const png = readIndexedPng((await download(page, '#save-png')).bytes);
  assert.equal(png.palette.length, 41);
});

test('the same folder chosen again replaces its pictures rather than doubling them', async () => {
  writeFixture(folder, 'a/pic.ECG', pictureFile(12, 5));
  await pickFolder(page, folder);
  assert.equal(await page.textContent('#gallery h2'), '4 pictures');
  await page.click('#thumbnails button[title="pictures/a/pic.ECG"]');
  await settle(page);
  assert.equal(await page.textContent('#picture-size'), '12 × 5 pixels');
});

test('pictures of one name in two folders each show their folder', async () => {
  const folders = await page.locator('#thumbnails button').evaluateAll((buttons) =>
    Object.fromEntries(buttons.map((b) => [b.title, b.querySelector('.folder').textContent])));
  assert.equal(folders['pictures/a/pic.ECG'], 'pictures/a/');
  assert.equal(folders['pictures/b/pic.ECG'], 'pictures/b/');
});

test('Save all as ZIP is in the gallery itself', async () => {
  assert.equal(await page.locator('#gallery #save-all').isVisible(), true);
});

test('a palette chosen for one picture can serve them all', async () => {
  await page.click('#thumbnails button[title="pictures/a/pic.ECG"]');
  await settle(page);
  await page.selectOption('#palette-choice', { label: 'pictures/vemlot.EPL' });
  await page.click('#use-for-all');
  await settle(page);
  for (const title of PICTURES) {
    await page.click(`#thumbnails button[title="${title}"]`);
    await settle(page);
    assert.equal(await page.textContent('#palette-source'), 'Colours from pictures/vemlot.EPL, as chosen.', title);
  }
  const members = unzipSync(new Uint8Array((await download(page, '#save-all')).bytes));
  for (const picture of PICTURES) {
    const reference = await ecgconvPng(join(folder, '..', picture), { palette: join(folder, 'vemlot.EPL') });
    const member = members[picture.replace(/\.ECG$/, '.png')];
    assertSameBytes(assert, member, await ecgconvPngBytes(join(folder, '..', picture), { palette: join(folder, 'vemlot.EPL') }), picture);
    assertSamePalette(assert, readIndexedPng(member).palette, reference.palette, picture);
  }
  // and back to each picture's own
  await page.selectOption('#palette-choice', { label: 'As the plug-in finds it' });
  await page.click('#use-for-all');
  await settle(page);
  await page.click('#thumbnails button[title="pictures/b/pic.ECG"]');
  await settle(page);
  assert.equal(await page.textContent('#palette-source'), 'Colours from pictures/b/default.epl, the folder’s default palette.');
});

test('two loose pictures of one name from two picks are both kept, told apart', async () => {
  const root = scratch('gallery-picks');
  const first = writeFixture(join(root, 'x'), 'pic.ECG', pictureFile(3, 2));
  const second = writeFixture(join(root, 'y'), 'pic.ECG', pictureFile(5, 4));
  const session2 = await openPage();
  try {
    const p = session2.page;
    for (const path of [first, second]) {
      await p.setInputFiles('#pick-files', path);
      await settle(p);
    }
    assert.equal(await p.textContent('#gallery h2'), '2 pictures');
    const shown = await p.locator('#thumbnails button').evaluateAll((buttons) =>
      buttons.map((b) => `${b.querySelector('.name').textContent} ${b.querySelector('.folder').textContent}`));
    assert.deepEqual(shown, ['pic.ECG pick 1', 'pic.ECG pick 2']);
    const sizes = [];
    for (const button of await p.locator('#thumbnails button').all()) {
      await button.click();
      await settle(p);
      sizes.push(await p.textContent('#picture-size'));
    }
    assert.deepEqual(sizes, ['3 × 2 pixels', '5 × 4 pixels']);
    const members = unzipSync(new Uint8Array((await download(p, '#save-all')).bytes));
    assert.deepEqual(Object.keys(members).sort(), ['pic-2.png', 'pic.png']);
    // The very same file picked again is one picture still.
    await p.setInputFiles('#pick-files', second);
    await settle(p);
    assert.equal(await p.textContent('#gallery h2'), '2 pictures');
    assert.deepEqual(session2.errors, []);
  } finally {
    await session2.close();
  }
});

// A long gallery: the viewer sits below it, out of sight, unless the page
// brings it up when a thumbnail is chosen.
for (const [what, options] of [['a desktop', {}], ['a phone', PHONE]]) {
  test(`on ${what}, choosing a thumbnail far down a gallery of 60 brings the viewer into view`, async () => {
    const root = scratch(`gallery-long-${what.replace(/\W/g, '')}`);
    for (let n = 0; n < 60; n++) writeFixture(join(root, 'many'), `p${String(n).padStart(2, '0')}.ECG`, pictureFile(16, 12, (x, y) => (x + y + n) & 0xff));
    const session2 = await openPage(options);
    try {
      const p = session2.page;
      await pickFolder(p, join(root, 'many'));
      await p.click('#thumbnails button[title="many/p59.ECG"]');
      await settle(p);
      assert.equal(await p.textContent('#picture-name'), 'many/p59.ECG');
      const { top, stageTop, height } = await p.evaluate(() => ({
        top: document.getElementById('viewer').getBoundingClientRect().top,
        stageTop: document.getElementById('scroller').getBoundingClientRect().top,
        height: window.innerHeight,
      }));
      assert.ok(top >= -1 && stageTop < height / 2, `viewer at ${top}, its picture at ${stageTop} of a ${height} px window`);
      assert.deepEqual(session2.errors, []);
    } finally {
      await session2.close();
    }
  });
}
