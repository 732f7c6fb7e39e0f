// LZH and ZIP archives dropped on the page or chosen, made by other tools
// (jlha, Info-ZIP's zip, Python's zipfile, a floppy image by mtools): the
// pictures inside show in a gallery grouped by archive and folder, each in
// the colours of the palette ecgconv pairs with it, and save as the very
// PNG ecgconv makes of the same files loose; hostile members are reported
// as ecgconv reports them, and the rest shows.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { unzipSync } from 'fflate';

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
  galleryGroups,
  showThumbnail,
} from './harness.mjs';

const ECGCONV = process.env.VEMLOT_ECGCONV ?? join(import.meta.dirname, '..', '..', 'build', 'native', 'tools', 'ecgconv');
const run = promisify(execFile);

// ecgconv on `args`: its stdout and stderr, whatever its exit status.
async function ecgconv(...args) {
  if (!existsSync(ECGCONV)) throw new Error(`${ECGCONV} is missing: build the native preset first`);
  try {
    return await run(ECGCONV, args);
  } catch (error) {
    if (typeof error.code !== 'number') throw error;
    return { stdout: error.stdout, stderr: error.stderr };
  }
}

// The files each archive is made of, by path (UTF-8: jlha writes them in
// Shift-JIS in a Japanese locale).
const FILES = {
  'CG/A.ECG': pictureFile(40, 24, (x, y) => (x * 5 + y) & 0xff),
  'CG/A.EPL': paletteFile((i) => [i & 31, 31 - (i & 31), (i >> 3) & 31]),
  'CG/B.ECG': pictureFile(16, 30, (x, y) => (x ^ y) * 3),
  'CG/default.epl': paletteFile((i) => [(i >> 2) & 31, i & 31, 7]),
  '表紙.ECG': pictureFile(24, 8, (x, y) => x + 9 * y),
  'README.DOC': new TextEncoder().encode('not a picture\r\n'),
};
const PICTURES = ['CG/A.ECG', 'CG/B.ECG', '表紙.ECG'];

let folder;
let session;
let page;

function writeTree(root, files) {
  for (const [path, bytes] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), bytes);
  }
}

// jlha (c2o5: header level 2, -lh5-) or Info-ZIP's zip (-9: deflated), run
// in `root` on `paths`, making `archive`.
async function jlha(root, archive, paths) {
  await run('/bin/sh', ['-c', 'cd "$0" && exec /usr/bin/jlha c2o5 "$@" >/dev/null', root, archive, ...paths],
    { env: { ...process.env, LC_ALL: 'ja_JP.UTF-8' } });
}
async function zip(root, archive, paths) {
  await run('/bin/sh', ['-c', 'cd "$0" && exec /usr/bin/zip -q -9 "$@"', root, archive, ...paths]);
}

// A 2HD floppy made by mtools, holding `files` (8 + 3 ASCII names).
async function floppy(path, files) {
  const env = { ...process.env, MTOOLS_SKIP_CHECK: '1' };
  await run('/usr/bin/mformat', ['-C', '-i', path, '-t', '77', '-h', '2', '-s', '8', '-S', '3', '-r', '6', '-c', '1', '::'], { env });
  const stage = join(folder, 'floppy-in');
  writeTree(stage, files);
  const made = new Set(['.']);
  for (const inside of Object.keys(files)) {
    const parent = dirname(inside);
    if (!made.has(parent)) await run('/usr/bin/mmd', ['-i', path, `::${parent}`], { env });
    made.add(parent);
    await run('/usr/bin/mcopy', ['-i', path, join(stage, inside), `::${inside}`], { env });
  }
}

// ecgconv's PNG of each picture of `files` as a loose file in its folder,
// its palette found beside it: {path: bytes}.
async function loosePngs(files, name) {
  const loose = join(folder, `loose-${name}`);
  writeTree(loose, files);
  const pngs = {};
  for (const path of Object.keys(files).filter((p) => /\.ECG$/.test(p))) {
    const out = join(folder, `loose-${name}-out`, dirname(path));
    mkdirSync(out, { recursive: true });
    await ecgconv('-o', out, join(loose, path));
    pngs[path] = readFileSync(join(out, path.replace(/^.*\//, '').replace(/\.ECG$/, '.png')));
  }
  return pngs;
}

let loose;        // ecgconv's PNGs of FILES, loose
let looseFloppy;  // and of the floppy's
let games;        // GAMES.LZH
let collection;   // GAMES.ZIP: DISKS/DISK1.XDF, MORE.LZH

const FLOPPY = { 'CG/C.ECG': pictureFile(12, 12, (x, y) => x * y), 'CG/C.EPL': paletteFile((i) => [31 - (i & 31), i & 31, 3]) };

before(async () => {
  folder = scratch('archive');
  const files = join(folder, 'files');
  writeTree(files, FILES);
  games = join(folder, 'GAMES.LZH');
  await jlha(files, games, Object.keys(FILES));
  const inside = join(folder, 'collection');
  mkdirSync(join(inside, 'DISKS'), { recursive: true });
  await floppy(join(inside, 'DISKS', 'DISK1.XDF'), FLOPPY);
  copyFileSync(games, join(inside, 'MORE.LZH'));
  collection = join(folder, 'GAMES.ZIP');
  await zip(inside, collection, ['DISKS/DISK1.XDF', 'MORE.LZH']);
  loose = await loosePngs(FILES, 'files');
  looseFloppy = await loosePngs(FLOPPY, 'floppy');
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

test('a dropped LZH shows every picture inside, grouped by archive and folder, and nothing else', async () => {
  await drop(page, [games]);
  assert.deepEqual(await messages(page), []);
  assert.deepEqual(await galleryGroups(page), [
    ['GAMES.LZH: CG', ['GAMES.LZH/CG/A.ECG', 'GAMES.LZH/CG/B.ECG']],
    ['GAMES.LZH', ['GAMES.LZH/表紙.ECG']],
  ]);
});

test('each picture of the archive shows in the colours of ecgconv’s PNG of its loose file, and saves as that PNG', async () => {
  for (const path of PICTURES) {
    const title = `GAMES.LZH/${path}`;
    await show(title);
    const reference = readIndexedPng(loose[path]);
    const shown = await shownPicture(page, reference.width, reference.height);
    assert.ok(shown.rgb.equals(Buffer.from(coloursOf(reference))), `${title}: the screen's colours`);
    const saved = await download(page, '#save-png');
    assert.equal(saved.name, path.replace(/^.*\//, '').replace(/\.ECG$/, '.png'));
    assert.ok(saved.bytes.equals(loose[path]), `${title}: ecgconv's bytes`);
  }
});

test('all pictures of the archive save as one ZIP of ecgconv’s PNGs, under the archive’s name and its folders', async () => {
  const members = unzipSync(new Uint8Array((await download(page, '#save-all')).bytes));
  assert.deepEqual(Object.keys(members).sort(), PICTURES.map((p) => `GAMES.LZH/${p.replace(/\.ECG$/, '.png')}`).sort());
  for (const path of PICTURES) {
    assert.ok(Buffer.from(members[`GAMES.LZH/${path.replace(/\.ECG$/, '.png')}`]).equals(loose[path]), path);
  }
  await clearPage(page);
});

test('a ZIP chosen with the file chooser opens the floppy image and the LZH inside it, as ecgconv does', async () => {
  await page.setInputFiles('#pick-files', collection);
  await settle(page);
  assert.deepEqual(await messages(page), []);
  assert.deepEqual(await galleryGroups(page), [
    ['GAMES.ZIP: DISKS/DISK1.XDF/CG', ['GAMES.ZIP/DISKS/DISK1.XDF/CG/C.ECG']],
    ['GAMES.ZIP: MORE.LZH/CG', ['GAMES.ZIP/MORE.LZH/CG/A.ECG', 'GAMES.ZIP/MORE.LZH/CG/B.ECG']],
    ['GAMES.ZIP: MORE.LZH', ['GAMES.ZIP/MORE.LZH/表紙.ECG']],
  ]);
  // The names ecgconv --info gives them, and the palettes it pairs.
  const { stdout } = await ecgconv('--info', collection);
  assert.match(stdout, /: DISKS\/DISK1\.XDF\/CG\/C\.ECG: picture 12 x 12, palette DISKS\/DISK1\.XDF\/CG\/C\.EPL \(companion\)\n/);
  await show('GAMES.ZIP/DISKS/DISK1.XDF/CG/C.ECG');
  assert.equal(await page.textContent('#palette-source'), 'Colours from GAMES.ZIP/DISKS/DISK1.XDF/CG/C.EPL, the picture’s own palette.');
  const saved = await download(page, '#save-png');
  assert.ok(saved.bytes.equals(looseFloppy['CG/C.ECG']), 'the floppy’s picture: ecgconv’s bytes');
  await show('GAMES.ZIP/MORE.LZH/CG/B.ECG');
  assert.ok((await download(page, '#save-png')).bytes.equals(loose['CG/B.ECG']), 'the inner LZH’s picture: ecgconv’s bytes');
  await clearPage(page);
});

// `lzh` (jlha c2: one member, a level 2 header) with an extended header
// 0x46 naming code page `codePage` added last, as Windows' LHA archivers
// write it; the header's size and CRC-16 made right again.
function withCodePage(lzh, codePage) {
  const size = lzh.readUInt16LE(0);
  const added = Buffer.alloc(7);
  added[0] = 0x46;
  added.writeUInt32LE(codePage, 1);
  const made = Buffer.concat([lzh.subarray(0, size), added, lzh.subarray(size)]);
  made.writeUInt16LE(size + added.length, 0);
  made.writeUInt16LE(added.length, size - 2);  // the last extended header's "next size"
  let crcAt = -1;
  for (let at = 24, next = made.readUInt16LE(at); next !== 0; ) {
    const header = at + 2;
    if (made[header] === 0x00) crcAt = header + 1;
    at = header + next - 2;
    next = made.readUInt16LE(at);
  }
  assert.notEqual(crcAt, -1, 'jlha wrote no header CRC');
  made.writeUInt16LE(0, crcAt);
  let crc = 0;
  for (const byte of made.subarray(0, size + added.length)) {
    crc ^= byte;
    for (let bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1;
  }
  made.writeUInt16LE(crc, crcAt);
  return made;
}

test('an LZH whose header names a code page shows its picture under the name ecgconv gives it', async () => {
  // 932 is what Japanese Windows' archivers write; 1252's bytes here are
  // all past 0x9F, which Linux's libarchive gives back as bytes too.
  const picture = pictureFile(8, 8, (x, y) => x * y);
  for (const { codePage, name, shows } of [
    { codePage: 932, name: '表紙.ECG', shows: '表紙.ECG' },
    { codePage: 1252, name: 'ｶﾞｿﾞｳ.ECG' },
  ]) {
    const root = join(folder, `code-page-${codePage}`);
    writeTree(root, { [name]: picture });
    const made = join(root, 'MADE.LZH');
    await jlha(root, made, [name]);
    const archive = join(folder, `CP${codePage}.LZH`);
    writeFileSync(archive, withCodePage(readFileSync(made), codePage));
    const { stdout } = await ecgconv('--info', archive);
    const named = [...stdout.matchAll(/^.*?\.LZH: (.+): picture 8 x 8/gm)].map((m) => `CP${codePage}.LZH/${m[1]}`);
    assert.equal(named.length, 1, `${codePage}: ecgconv --info gives\n${stdout}`);
    if (shows) assert.deepEqual(named, [`CP${codePage}.LZH/${shows}`]);
    try {
      await drop(page, [archive]);
      assert.deepEqual(await messages(page), [], `${codePage}`);
      assert.deepEqual(await galleryGroups(page), [[`CP${codePage}.LZH`, named]], `${codePage}`);
    } finally {
      await clearPage(page);
    }
  }
});

// ecgconv's report of an archive: its lines "ARCHIVE: PATH: reason" as the page words them.
async function ecgconvFailures(archive, name) {
  const out = join(folder, 'failures-out');
  mkdirSync(out, { recursive: true });
  const { stderr } = await ecgconv('-o', out, '--force', archive);
  const failures = stderr.split('\n').filter((line) => line.startsWith('ecgconv: ') && !/ files? failed$/.test(line));
  return failures.map((line) => {
    const [, path, reason] = /^ecgconv: [^:]+: (?:(.+): )?(.+)$/.exec(line);
    return path ? `${name}/${path}: ${reason}.` : `${name}: ${reason}.`;
  });
}

test('hostile members are reported as ecgconv reports them, and the rest shows', async () => {
  // Python's zipfile: a member named outside the archive's folder, and one whose CRC is broken after.
  const hostile = join(folder, 'HOSTILE.ZIP');
  const good = pictureFile(6, 6, (x, y) => x + y);
  await run('/usr/bin/python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.writestr('../OUT.ECG', open(sys.argv[2], 'rb').read())
    z.writestr('BAD.ECG', open(sys.argv[2], 'rb').read())
    z.writestr('GOOD.ECG', open(sys.argv[2], 'rb').read())
made = bytearray(open(sys.argv[1], 'rb').read())
made[made.index(b'BAD.ECG') + 7 + 10] ^= 0x55
open(sys.argv[1], 'wb').write(made)
`, hostile, (() => { const p = join(folder, 'good.ECG'); writeFileSync(p, good); return p; })()],
  { env: { ...process.env, PYTHONWARNINGS: 'ignore' } });
  const expected = await ecgconvFailures(hostile, 'HOSTILE.ZIP');
  assert.deepEqual(expected.sort(), [
    "HOSTILE.ZIP/../OUT.ECG: a path outside the archive's folder.",
    'HOSTILE.ZIP/BAD.ECG: CRC error: the bytes are damaged.',
  ]);
  await drop(page, [hostile]);
  assert.deepEqual((await messages(page)).sort(), expected);
  assert.equal(await page.textContent('#picture-name'), 'HOSTILE.ZIP/GOOD.ECG');
  await clearPage(page);
  // In Japanese, the archive reader's reasons too.
  const japanese = await openPage({ locale: 'ja-JP' });
  try {
    await drop(japanese.page, [hostile]);
    assert.deepEqual((await messages(japanese.page)).sort(), [
      'HOSTILE.ZIP/../OUT.ECG：アーカイブのフォルダの外を指すパスです。',
      'HOSTILE.ZIP/BAD.ECG：CRC エラー：データが壊れています。',
    ]);
    assert.deepEqual(japanese.errors, []);
  } finally {
    await japanese.close();
  }
});

test('an archive with no pictures inside says so, and an archive cut short is refused with ecgconv’s reason', async () => {
  const empty = join(folder, 'EMPTY.ZIP');
  await zip(join(folder, 'files'), empty, ['README.DOC']);
  const cut = readFileSync(collection).subarray(0, 200);
  const expected = await ecgconvFailures((() => { const p = join(folder, 'CUT.ZIP'); writeFileSync(p, cut); return p; })(), 'CUT.ZIP');
  assert.equal(expected.length, 1, expected.join('\n'));
  await drop(page, [empty, ['CUT.ZIP', cut]]);
  assert.deepEqual((await messages(page)).sort(), ['EMPTY.ZIP: no ECG pictures inside this ZIP archive.', ...expected].sort());
  await clearPage(page);
});
