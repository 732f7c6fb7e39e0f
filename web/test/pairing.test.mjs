// Which dropped palette colours a picture: the plug-in's lookup (companion,
// then default.epl in the same folder, then the grey ramp), names matched
// without regard to ASCII case, pictures found by trailer alone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  assertSameBytes, clearPage, download, drop, ecgconvPngBytes, openPage, paletteFile, pickFolder, pictureFile, scratch,
  settle, shownPicture, widen, writeFixture,
} from './harness.mjs';

// Palette n gives index 1 the levels (n, 31 - n, 9); every other entry black.
const palette = (n, tagged = true) => paletteFile((i) => (i === 1 ? [n, 31 - n, 9] : [0, 0, 0]), tagged);
const colourOf = (n) => [widen(n), widen(31 - n), widen(9)];
const GREY_1 = [1, 1, 1];
const picture = pictureFile(4, 1, (x) => x);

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

async function select(name) {
  if (await page.isVisible('#gallery')) await page.click(`#thumbnails button[title="${name}"]`);
  await settle(page);
  assert.equal(await page.textContent('#picture-name'), name);
}

async function colourOfIndex1() {
  const shown = await shownPicture(page, 4, 1);
  return Array.from(shown.rgb.subarray(3, 6));
}

const SOURCE = {
  companion: (name) => `Colours from ${name}, the picture’s own palette.`,
  default: (name) => `Colours from ${name}, the folder’s default palette.`,
  none: () => 'No palette found: shown in the grey ramp.',
  chosen: (name) => `Colours from ${name}, as chosen.`,
  grey: () => 'Shown in the grey ramp, as chosen.',
};

const dropped = [
  { name: 'companion by its exact name', files: { 'pic.ECG': picture, 'pic.EPL': palette(1), 'default.epl': palette(2) },
    served: ['companion', 'pic.EPL'], colour: colourOf(1) },
  { name: 'companion in another case', files: { 'Pic.ecg': picture, 'PIC.epl': palette(1), 'default.epl': palette(2) },
    picture: 'Pic.ecg', served: ['companion', 'PIC.epl'], colour: colourOf(1) },
  { name: 'the exact spelling before another case', files: { 'a.ECG': picture, 'a.epl': palette(1), 'a.EPL': palette(2) },
    picture: 'a.ECG', served: ['companion', 'a.EPL'], colour: colourOf(2) },
  { name: 'companion of a name without extension', files: { PIC: picture, 'PIC.EPL': palette(3) },
    picture: 'PIC', served: ['companion', 'PIC.EPL'], colour: colourOf(3) },
  { name: 'untagged 512-byte companion', files: { 'pic.ECG': picture, 'pic.EPL': palette(4, false) },
    served: ['companion', 'pic.EPL'], colour: colourOf(4) },
  { name: 'default.epl in any case', files: { 'pic.ECG': picture, 'DEFAULT.EPL': palette(2), 'other.EPL': palette(5) },
    served: ['default', 'DEFAULT.EPL'], colour: colourOf(2) },
  { name: 'a companion that is a picture gives way to the default',
    files: { 'pic.ECG': picture, 'pic.EPL': picture, 'default.epl': palette(2) },
    served: ['default', 'default.epl'], colour: colourOf(2) },
  { name: 'a picture named otherwise, found by its trailer', files: { 'photo.dat': picture, 'photo.EPL': palette(6) },
    picture: 'photo.dat', served: ['companion', 'photo.EPL'], colour: colourOf(6) },
  { name: 'no palette: the grey ramp', files: { 'pic.ECG': picture, 'unrelated.EPL': palette(7) },
    served: ['none'], colour: GREY_1 },
];

for (const row of dropped) {
  test(`dropped: ${row.name}`, async () => {
    await clear();
    await drop(page, Object.entries(row.files));
    await select(row.picture ?? 'pic.ECG');
    const [source, name] = row.served;
    assert.equal(await page.textContent('#palette-source'), SOURCE[source](name));
    assert.deepEqual(await colourOfIndex1(), row.colour);
  });
}

const folders = [
  { name: 'default.epl of another folder does not serve', files: { 'a/pic.ECG': picture, 'b/default.epl': palette(2) },
    served: ['none'], colour: GREY_1 },
  { name: 'default.epl of the picture’s folder', files: { 'a/pic.ECG': picture, 'a/Default.Epl': palette(2), 'b/pic.EPL': palette(1) },
    served: ['default', 'folder/a/Default.Epl'], colour: colourOf(2) },
  { name: 'companion beside the picture', files: { 'a/pic.ECG': picture, 'a/pic.EPL': palette(1), 'default.epl': palette(2) },
    served: ['companion', 'folder/a/pic.EPL'], colour: colourOf(1) },
];

for (const row of folders) {
  test(`folder: ${row.name}`, async () => {
    await clear();
    const root = scratch(`pairing-${folders.indexOf(row)}`);
    for (const [path, bytes] of Object.entries(row.files)) writeFixture(`${root}/folder`, path, bytes);
    await pickFolder(page, `${root}/folder`);
    await select('folder/a/pic.ECG');
    const [source, name] = row.served;
    assert.equal(await page.textContent('#palette-source'), SOURCE[source](name));
    assert.deepEqual(await colourOfIndex1(), row.colour);
  });
}

test('a palette dropped after its picture serves it', async () => {
  await clear();
  await drop(page, [['pic.ECG', picture]]);
  assert.equal(await page.textContent('#palette-source'), SOURCE.none());
  await drop(page, [['pic.EPL', palette(3)]]);
  assert.equal(await page.textContent('#palette-source'), SOURCE.companion('pic.EPL'));
  assert.deepEqual(await colourOfIndex1(), colourOf(3));
});

test('the user picks another dropped palette, the grey ramp, and back', async () => {
  await clear();
  await drop(page, [['pic.ECG', picture], ['pic.EPL', palette(1)], ['other.EPL', palette(5)]]);
  const choices = await page.locator('#palette-choice option').allTextContents();
  assert.deepEqual(choices, ['As the plug-in finds it', 'Grey ramp', 'pic.EPL', 'other.EPL']);
  const steps = [
    ['other.EPL', SOURCE.chosen('other.EPL'), colourOf(5)],
    ['Grey ramp', SOURCE.grey(), GREY_1],
    ['As the plug-in finds it', SOURCE.companion('pic.EPL'), colourOf(1)],
  ];
  for (const [label, source, colour] of steps) {
    await page.selectOption('#palette-choice', { label });
    await settle(page);
    assert.equal(await page.textContent('#palette-source'), source);
    assert.deepEqual(await colourOfIndex1(), colour);
  }
});

// Names that differ only in case, none of them exact: the first in byte
// order serves, whatever order the files came in, as ecgconv finds it in a
// folder; the saved PNG is ecgconv's, byte for byte.
const ties = [
  { name: 'companions', files: [['pic.epl', 1], ['Pic.EPL', 2], ['PIC.Epl', 3]], served: ['companion', 'PIC.Epl'], colour: colourOf(3) },
  { name: 'defaults', files: [['default.EPL', 4], ['Default.epl', 5], ['DEFAULT.epl', 6]], served: ['default', 'DEFAULT.epl'], colour: colourOf(6) },
];

for (const row of ties) {
  for (const order of ['as listed', 'reversed']) {
    test(`case tie between ${row.name}, dropped ${order}: the first in byte order, as ecgconv`, async () => {
      await clear();
      const folder = scratch(`pairing-tie-${row.name}-${order.replace(' ', '-')}`);
      const files = [['pic.ECG', picture], ...row.files.map(([name, n]) => [name, palette(n)])];
      for (const [name, bytes] of files) writeFixture(folder, name, bytes);
      const dropped = order === 'reversed' ? [files[0], ...files.slice(1).reverse()] : files;
      await drop(page, dropped);
      const [source, name] = row.served;
      assert.equal(await page.textContent('#palette-source'), SOURCE[source](name));
      assert.deepEqual(await colourOfIndex1(), row.colour);
      const saved = await download(page, '#save-png');
      assertSameBytes(assert, saved.bytes, await ecgconvPngBytes(`${folder}/pic.ECG`), 'pic.png');
    });
  }
}

test('an exact name that is a picture ends the companion step, as in ecgconv, even with a palette in another case', async () => {
  await clear();
  const folder = scratch('pairing-exact-picture');
  const files = [['pic.ECG', picture], ['pic.EPL', picture], ['PIC.EPL', palette(1)], ['default.epl', palette(2)]];
  for (const [name, bytes] of files) writeFixture(folder, name, bytes);
  await drop(page, files);
  await select('pic.ECG');
  assert.equal(await page.textContent('#palette-source'), SOURCE.default('default.epl'));
  const saved = await download(page, '#save-png');
  assertSameBytes(assert, saved.bytes, await ecgconvPngBytes(`${folder}/pic.ECG`), 'pic.png');
});
