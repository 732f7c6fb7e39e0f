// How much of the decoder's memory a disk image takes in the page: hard disk
// images of growing size, each holding one 1024 x 1024 picture, chosen through
// the file chooser; the decoder's memory is read once the picture inside has
// been decoded, beside that of the same picture chosen loose. An image read
// once into that memory takes its own size plus the loose picture's; a
// second copy would show as twice the image's size.
//
//   node web/bench/disk-memory.mjs    (after building the web preset)
import { join } from 'node:path';

import { openPage, pictureFile, scratch, settle, writeFixture } from '../test/harness.mjs';
import { VolumeWriter, hardDiskLayout, hds } from '../test/image-writer.mjs';

const MIB = 1 << 20;
const folder = scratch('disk-memory');
const picture = pictureFile(1024, 1024, (x, y) => (x ^ y) & 0xff);

async function decoderBytesAfterChoosing(path) {
  const session = await openPage();
  try {
    await session.page.setInputFiles('#pick-files', path);
    await settle(session.page);
    const shown = await session.page.textContent('#picture-name');
    const bytes = Number(await session.page.evaluate(() => document.documentElement.dataset.decoderBytes));
    return { shown, bytes };
  } finally {
    await session.close();
  }
}

const loose = await decoderBytesAfterChoosing(writeFixture(folder, 'LOOSE.ECG', picture));
console.log('| image | image MiB | decoder memory MiB | above the loose picture MiB |');
console.log('|---|---|---|---|');
console.log(`| none (${loose.shown}) | 0 | ${(loose.bytes / MIB).toFixed(0)} | 0 |`);
for (const megabytes of [32, 64, 128, 192]) {
  const disk = new VolumeWriter(hardDiskLayout(megabytes));
  disk.addFile('CG/BIG.ECG', picture);
  const image = hds(disk.build().image);
  const path = writeFixture(folder, `DISK${megabytes}.HDS`, image);
  const { shown, bytes } = await decoderBytesAfterChoosing(path);
  console.log(`| ${shown} | ${(image.length / MIB).toFixed(0)} | ${(bytes / MIB).toFixed(0)} | ${((bytes - loose.bytes) / MIB).toFixed(0)} |`);
}
console.log(`(files in ${join(folder)})`);
