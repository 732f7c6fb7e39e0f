// Disk images dropped on the page: the pictures inside show in a gallery
// grouped by folder, each coloured by the palette ecgconv pairs with it
// inside the image, and save as ecgconv's PNG of the same picture; names
// turn from Shift-JIS as ecgconv turns them; damaged images are reported
// as ecgconv reports them. ecgconv reads the very image the page is given.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, truncateSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { unzipSync } from 'fflate';

import { VolumeWriter, d88, dim, hardDiskLayout, hds, setFat, trackOfCluster } from './image-writer.mjs';
import {
  clearPage,
  coloursOf,
  download,
  drop,
  messages,
  openPage,
  paletteFile,
  pictureFile,
  readIndexedPng,
  scratch,
  settle,
  shownPicture,
  writeFixture,
  galleryGroups,
  showThumbnail,
} from './harness.mjs';

const ECGCONV = process.env.VEMLOT_ECGCONV ?? join(import.meta.dirname, '..', '..', 'build', 'native', 'tools', 'ecgconv');

// ecgconv on `args`: its stdout and stderr, whatever its exit status.
async function ecgconv(...args) {
  if (!existsSync(ECGCONV)) throw new Error(`${ECGCONV} is missing: build the native preset first`);
  try {
    return await promisify(execFile)(ECGCONV, args);
  } catch (error) {
    if (typeof error.code !== 'number') throw error;
    return { stdout: error.stdout, stderr: error.stderr };
  }
}

const bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const HYOUSHI = '\x95\x5c\x8e\x86';  // 表紙 in Shift-JIS, its first character's second byte that of '\'

// The disk: pictures in the root, in CG/ and in CG/SUB/, each folder with
// its own way of finding colours.
function gameDisk() {
  const disk = new VolumeWriter();
  disk.addFile('TITLE.ECG', pictureFile(64, 40, (x, y) => (x * 3 + y) & 0xff));
  disk.addFile('TITLE.EPL', paletteFile((i) => [i & 31, 31 - (i & 31), (i >> 3) & 31]));
  disk.addFile('OTHER.ECG', pictureFile(20, 12, (x, y) => (x ^ y) * 7));
  disk.addFile('default.epl', paletteFile((i) => [(i >> 2) & 31, i & 31, 9]));
  disk.addFile('README.DOC', bytes('not a picture\r\n'));
  disk.addFile(`CG/${HYOUSHI}.ECG`, pictureFile(48, 32, (x, y) => x + 5 * y));
  // 6,032 bytes: six clusters, chained backwards.
  disk.addFile('CG/END.ECG', pictureFile(300, 20, (x, y) => (x + 40 * y) & 0xff), { fragmented: true });
  disk.addFile('CG/DEFAULT.EPL', paletteFile((i) => [31 - (i & 31), (i >> 1) & 31, i & 31]));
  disk.addDeleted('CG/GONE.ECG', pictureFile(8, 8));
  // 18 + 3 characters; its companion spelt in lower case.
  disk.addFile('CG/SUB/LONG_NAME_EIGHTEEN.ECG', pictureFile(30, 30, (x, y) => (x * y) & 0xff));
  disk.addFile('CG/SUB/long_name_eighteen.epl', paletteFile((i) => [i & 31, 17, 31 - ((i >> 3) & 31)]));
  // No palette in its folder: the grey ramp, not CG/'s default.
  disk.addFile('CG/SUB/GREY.ECG', pictureFile(16, 16, (x, y) => x * 16 + y));
  return disk;
}

const GROUPS = [
  ['GAME.XDF', ['GAME.XDF/TITLE.ECG', 'GAME.XDF/OTHER.ECG']],
  ['GAME.XDF: CG', ['GAME.XDF/CG/表紙.ECG', 'GAME.XDF/CG/END.ECG']],
  ['GAME.XDF: CG/SUB', ['GAME.XDF/CG/SUB/LONG_NAME_EIGHTEEN.ECG', 'GAME.XDF/CG/SUB/GREY.ECG']],
];

let session;
let page;
let folder;
let game;

before(async () => {
  folder = scratch('disk');
  game = writeFixture(folder, 'GAME.XDF', gameDisk().build().image);
  mkdirSync(join(folder, 'out'));
  await ecgconv('-o', join(folder, 'out'), game);
  session = await openPage();
  page = session.page;
});

after(async () => {
  await session?.close();
  assert.deepEqual(session?.errors ?? [], []);
});

async function show(title) {
  assert.equal(await showThumbnail(page, title), title);
}

// ecgconv --info's palette for each picture: {"CG/END.ECG": "CG/DEFAULT.EPL (default)", ...}
async function ecgconvPalettes(image) {
  const { stdout } = await ecgconv('--info', image);
  const palettes = {};
  for (const line of stdout.split('\n')) {
    const match = /^[^:]+: (.+): picture \d+ x \d+, palette (.+)$/.exec(line);
    if (match) palettes[match[1]] = match[2];
  }
  return palettes;
}

test('a dropped image shows every picture inside, grouped by folder, and nothing else', async () => {
  await drop(page, [game]);
  assert.deepEqual(await messages(page), []);
  assert.equal(await page.textContent('#gallery h2'), '6 pictures');
  assert.deepEqual(await galleryGroups(page), GROUPS);
});

test('each picture shows in the colours of ecgconv’s PNG converted from the image, by the same palette', async () => {
  const palettes = await ecgconvPalettes(game);
  const sources = {
    companion: (name) => `Colours from GAME.XDF/${name}, the picture’s own palette.`,
    default: (name) => `Colours from GAME.XDF/${name}, the folder’s default palette.`,
  };
  for (const [, titles] of GROUPS) {
    for (const title of titles) {
      const inside = title.slice('GAME.XDF/'.length);
      await show(title);
      const reference = readIndexedPng(readFileSync(join(folder, 'out', 'GAME', inside.replace(/\.ECG$/, '.png'))));
      const shown = await shownPicture(page, reference.width, reference.height);
      assert.ok(shown.rgb.equals(Buffer.from(coloursOf(reference))), `${title}: the screen's colours`);
      const [, name, source] = /^(.+) \((companion|default)\)$/.exec(palettes[inside]) ?? [];
      const expected = source ? sources[source](name) : 'No palette found: shown in the grey ramp.';
      assert.equal(await page.textContent('#palette-source'), expected, title);
    }
  }
});

test('a picture from the image saves as ecgconv’s PNG of it, named as ecgconv names it', async () => {
  await show('GAME.XDF/CG/END.ECG');
  const saved = await download(page, '#save-png');
  assert.equal(saved.name, 'END.png');
  assert.ok(saved.bytes.equals(readFileSync(join(folder, 'out', 'GAME', 'CG', 'END.png'))), 'the PNG’s bytes');
});

test('all pictures of the image save as one ZIP of ecgconv’s PNGs, under the image’s name and its folders', async () => {
  const members = unzipSync(new Uint8Array((await download(page, '#save-all')).bytes));
  const expected = GROUPS.flatMap(([, titles]) => titles).map((title) => title.replace(/\.ECG$/, '.png'));
  assert.deepEqual(Object.keys(members).sort(), expected.sort());
  for (const member of expected) {
    const reference = readFileSync(join(folder, 'out', 'GAME', member.slice('GAME.XDF/'.length)));
    assert.ok(Buffer.from(members[member]).equals(reference), `${member}: ecgconv's bytes`);
  }
});

test('the same image dropped again replaces its pictures rather than doubling them', async () => {
  await drop(page, [game]);
  assert.equal(await page.textContent('#gallery h2'), '6 pictures');
  assert.deepEqual(await galleryGroups(page), GROUPS);
  await clearPage(page);
});

// The page takes the names from the module, which turns them by ecgconv's
// own rule: two codes of one character (ED 40 and FA 5C are both 纊, 87 54
// and FA 4A both Ⅰ, 87 90 and 81 E0 both ≒) stay two names, the one the
// character does not turn back into escaped.
test('names turn from Shift-JIS as ecgconv turns them, bytes that do not convert escaped', async () => {
  const names = [
    HYOUSHI, '\x87\x40',  // 表紙, ① (NEC's row 13)
    '\xb1\xb2', '\x81\x5f', '\xfa\x40', '\xf0\x40',  // ｱｲ, ＼, IBM's ⅰ, a user-defined character
    'X\xa0', '100%', 'A\x80', 'B\x81', '\xfd',  // no character; '%' itself; a lead byte with no second byte
    '\xed\x40', '\xfa\x5c', '\x87\x54', '\xfa\x4a', '\x87\x90', '\x81\xe0',
  ];
  const disk = new VolumeWriter();
  for (const name of names) disk.addFile(`${name}.ECG`, pictureFile(2, 2));
  const image = writeFixture(folder, 'NAMES.XDF', disk.build().image);
  const listed = Object.keys(await ecgconvPalettes(image)).sort();
  assert.equal(listed.length, names.length);
  await drop(page, [image]);
  const titles = await page.locator('#thumbnails button').evaluateAll((buttons) => buttons.map((b) => b.title));
  assert.deepEqual(titles.map((t) => t.slice('NAMES.XDF/'.length)).sort(), listed);
  assert.ok(listed.includes('X%A0.ECG') && listed.includes('100%25.ECG'), listed.join(' '));
  assert.ok(listed.includes('%ED%40.ECG') && listed.includes('纊.ECG') && listed.includes('%87%90.ECG'), listed.join(' '));
  await clearPage(page);
});

test('a D88 set of two disks shows each disk’s pictures under disk1/ and disk2/, as ecgconv names them', async () => {
  const first = new VolumeWriter();
  first.addFile('ONE.ECG', pictureFile(3, 2));
  const second = new VolumeWriter();
  second.addFile('TWO.ECG', pictureFile(2, 3));
  const a = d88(first.build().image);
  const b = d88(second.build().image);
  const set = new Uint8Array(a.length + b.length);
  set.set(a);
  set.set(b, a.length);
  const image = writeFixture(folder, 'SET.D88', set);
  const listed = Object.keys(await ecgconvPalettes(image)).sort();
  assert.deepEqual(listed, ['disk1/ONE.ECG', 'disk2/TWO.ECG']);
  await drop(page, [image]);
  assert.deepEqual(await galleryGroups(page), [['SET.D88: disk1', ['SET.D88/disk1/ONE.ECG']], ['SET.D88: disk2', ['SET.D88/disk2/TWO.ECG']]]);
  await clearPage(page);
});

test('a SCSI hard disk image with a 16-bit FAT, chosen with the file chooser, shows its pictures as ecgconv converts them', async () => {
  // 20 MiB in 4 KiB clusters: more clusters than a 12-bit FAT counts.
  const disk = new VolumeWriter(hardDiskLayout(20));
  disk.addFile('PICS/A.ECG', pictureFile(90, 60, (x, y) => (x * y + x) & 0xff), { fragmented: true });
  disk.addFile('PICS/DEFAULT.EPL', paletteFile((i) => [i & 31, (i >> 2) & 31, 31 - (i & 31)]));
  disk.addFile('PICS/B.ECG', pictureFile(10, 70, (x, y) => x + y));
  const image = writeFixture(folder, 'DISK.HDS', hds(disk.build().image));
  mkdirSync(join(folder, 'hds-out'));
  await ecgconv('-o', join(folder, 'hds-out'), image);
  await page.setInputFiles('#pick-files', image);
  await settle(page);
  assert.deepEqual(await messages(page), []);
  assert.deepEqual(await galleryGroups(page), [['DISK.HDS: PICS', ['DISK.HDS/PICS/A.ECG', 'DISK.HDS/PICS/B.ECG']]]);
  for (const name of ['A', 'B']) {
    await show(`DISK.HDS/PICS/${name}.ECG`);
    const reference = readIndexedPng(readFileSync(join(folder, 'hds-out', 'DISK', 'PICS', `${name}.png`)));
    const shown = await shownPicture(page, reference.width, reference.height);
    assert.ok(shown.rgb.equals(Buffer.from(coloursOf(reference))), `${name}.ECG: the screen's colours`);
  }
  await clearPage(page);
});

// ecgconv's report of an image: its lines "IMAGE: PATH: reason" as the page words them.
async function ecgconvFailures(image, name) {
  mkdirSync(join(folder, 'damaged-out'), { recursive: true });
  const { stderr } = await ecgconv('-o', join(folder, 'damaged-out'), '--force', image);
  const failures = stderr.split('\n').filter((line) => line.startsWith('ecgconv: ') && !/ files? failed$/.test(line));
  return failures.map((line) => {
    const [, path, reason] = /^ecgconv: [^:]+: (?:(.+): )?(.+)$/.exec(line);
    return path ? `${name}/${path}: ${reason}.` : `${name}: ${reason}.`;
  });
}

test('a damaged image: each file that cannot be read is named as ecgconv names it, the rest shows', async () => {
  const { image, chains } = gameDisk().build();
  const loop = chains.get('CG/END.ECG');
  setFat(image, loop.at(-1), loop[0]);  // END.ECG's chain comes back to its start
  const title = chains.get('TITLE.ECG');
  setFat(image, title[0], 0xff0 + 0x5);  // a reserved cluster number: TITLE.ECG's chain runs out
  const damaged = writeFixture(folder, 'DAMAGED.XDF', image);
  const expected = await ecgconvFailures(damaged, 'DAMAGED.XDF');
  assert.equal(expected.length, 2, expected.join('\n'));
  await drop(page, [damaged]);
  assert.deepEqual((await messages(page)).sort(), expected.sort());
  assert.equal(await page.textContent('#gallery h2'), '4 pictures');
  await clearPage(page);
});

test('a DIM image that leaves out a track: the file in it is named as ecgconv names it, the others show', async () => {
  const { image, chains } = gameDisk().build();
  const track = trackOfCluster(chains.get('CG/END.ECG')[0]);
  const partial = writeFixture(folder, 'PARTIAL.DIM', dim(image, [track]));
  const expected = await ecgconvFailures(partial, 'PARTIAL.DIM');
  assert.ok(expected.some((line) => line.startsWith('PARTIAL.DIM/CG/END.ECG: ')), expected.join('\n'));
  await drop(page, [partial]);
  assert.deepEqual((await messages(page)).sort(), expected.sort());
  const shown = await page.locator('#thumbnails button').evaluateAll((buttons) => buttons.map((b) => b.title));
  assert.ok(shown.length >= 6 - expected.length && !shown.includes('PARTIAL.DIM/CG/END.ECG'), shown.join(' '));
  await clearPage(page);
});

test('an image with many damaged files names the first twenty and counts the rest', async () => {
  const disk = new VolumeWriter();
  for (let i = 0; i < 23; i++) disk.addFile(`P${i}.ECG`, pictureFile(40, 40));
  disk.addFile('FINE.ECG', pictureFile(3, 3));
  const { image, chains } = disk.build();
  for (let i = 0; i < 23; i++) setFat(image, chains.get(`P${i}.ECG`)[0], 0);  // each chain ends in a free cluster
  const damaged = writeFixture(folder, 'MANY.XDF', image);
  const expected = await ecgconvFailures(damaged, 'MANY.XDF');
  assert.equal(expected.length, 23);
  await drop(page, [damaged]);
  assert.deepEqual(await messages(page), [...expected.slice(0, 20), 'MANY.XDF: 3 more files inside cannot be read.']);
  assert.equal(await page.textContent('#picture-name'), 'MANY.XDF/FINE.ECG');
  await clearPage(page);
});

test('in Japanese, a damaged image’s messages are in Japanese, its reasons too', async () => {
  const { image, chains } = gameDisk().build();
  const loop = chains.get('CG/END.ECG');
  setFat(image, loop.at(-1), loop[0]);
  const japanese = await openPage({ locale: 'ja-JP' });
  try {
    await drop(japanese.page, [['LOOP.XDF', image]]);
    const told = await messages(japanese.page);
    assert.equal(told.length, 1, told.join('\n'));
    assert.match(told[0], /^LOOP\.XDF\/CG\/END\.ECG：[^A-Za-z]+。$/);
    assert.deepEqual(japanese.errors, []);
  } finally {
    await japanese.close();
  }
});

test('a file that claims to be an image and is not is refused with ecgconv’s reason; pictures beside it show', async () => {
  const bad = writeFixture(folder, 'BAD.HDF', new Uint8Array(4096).fill(0x41));
  const expected = await ecgconvFailures(bad, 'BAD.HDF');
  assert.equal(expected.length, 1, expected.join('\n'));
  const empty = writeFixture(folder, 'EMPTY.XDF', new VolumeWriter().build().image);
  await drop(page, [bad, empty, ['loose.ECG', pictureFile(4, 4)]]);
  assert.deepEqual(await messages(page), [
    ...expected,
    'EMPTY.XDF: a disk image (XDF (2HD floppy), Human68k FAT12) with no ECG pictures inside.',
  ]);
  assert.equal(await page.textContent('#picture-name'), 'loose.ECG');
  await clearPage(page);
});

test('an image larger than the decoder’s memory can hold is refused as too large, without reading it', async () => {
  // A SCSI disk's header, then nothing: a sparse file of 4 GiB and a little.
  const huge = writeFixture(folder, 'HUGE.HDS', bytes('X68SCSI1'));
  truncateSync(huge, 2 ** 32 + 1024);
  await page.setInputFiles('#pick-files', huge);
  await settle(page);
  assert.deepEqual(await messages(page), ['HUGE.HDS: this disk image is too large for this browser’s memory.']);
  await clearPage(page);
});
