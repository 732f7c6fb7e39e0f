// Disk images in the worker: an X680x0 floppy or hard disk image is read
// into the decoder's memory once, opened and walked there by the disk-image
// reader, and the pictures and palettes inside come back as files of their
// own, named by their paths inside the image. The image's bytes are freed
// before the answer; nothing of it stays.
//
//   {id, type: 'diskRecognise', files, names}  -> {id, images: [true | false]}
//   {id, type: 'diskOpen', file, name}          -> {id, progress} ..., then
//        {id, container, files: [{path, folder, file}], problems: [{path, reason}],
//         unlisted, rest}   or {id, failed: reason} / {id, tooLarge: true}
//
// `path` and `folder` are inside the image ("CG/END.ECG", "CG"; "" for the
// root), the folders of a hard disk with several partitions under
// "partition1/", ... as ecgconv writes them. `rest` is why the walk stopped
// early, or null.
import { DISK, KIND, RESULT } from './results.js';

// A damaged image can hold thousands of damaged entries: the first ones
// are named, the others only counted (ecgconv --info names every one).
const MOST_PROBLEMS = 20;

// ----- names -----

const shiftJis = new TextDecoder('shift_jis', { fatal: true });
const isLeadByte = (byte) => (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
// Bytes no file name may hold ('/', controls), and '%', which starts an escape.
const mustEscape = (byte) => byte < 0x20 || byte === 0x7f || byte === 0x2f || byte === 0x25;
const escaped = (byte) => `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;

// One character of code page 932, or null where it has none. The browser's
// Shift_JIS passes 0x80 through as U+0080, a control character code page
// 932 does not have.
function shiftJisCharacter(bytes) {
  if (bytes.length === 1 && bytes[0] === 0x80) return null;
  try {
    return shiftJis.decode(bytes);
  } catch {
    return null;
  }
}

// A Human68k name's Shift-JIS bytes as the name ecgconv gives it: a byte that
// does not convert, '/', a control character or '%' becomes "%XX", so that
// nothing is dropped and no two names meet.
export function humanNameToText(bytes) {
  const ascii = String.fromCharCode(...bytes);
  if (ascii === '') return '%20';  // a name of spaces alone, which would vanish from its path
  if (ascii === '.') return '%2E';
  if (ascii === '..') return '%2E%2E';
  let text = '';
  for (let i = 0; i < bytes.length;) {
    const byte = bytes[i];
    const length = !mustEscape(byte) && isLeadByte(byte) && i + 1 < bytes.length ? 2 : 1;
    const character = mustEscape(byte) ? null : shiftJisCharacter(bytes.subarray(i, i + length));
    if (character === null) {
      // Only the byte that failed: the next may start a character of its own.
      text += escaped(byte);
      i += 1;
    } else {
      text += character;
      i += length;
    }
  }
  return text;
}

const isPaletteName = (name) => /\.epl$/i.test(name);

// ----- the handlers -----

function cString(decoder, allocate, text) {
  const bytes = new TextEncoder().encode(`${text}\0`);
  const address = allocate(decoder, bytes.length);
  decoder.HEAPU8.set(bytes, address);
  return address;
}

// `tools` are the worker's own: {decoderReady, allocate, readIntoDecoder, progressReporter}.
export function diskHandlers({ decoderReady, allocate, readIntoDecoder, progressReporter }) {
  // Whether each file would open as a disk image, from its first and last
  // bytes: a file whose trailer makes it a picture or a palette never does.
  async function diskRecognise({ files, names }) {
    const decoder = await decoderReady;
    const headBytes = decoder._vemlot_disk_head_bytes() >>> 0;
    const block = allocate(decoder, headBytes + 36);
    const images = [];
    try {
      for (const [i, file] of files.entries()) {
        let image = false;
        try {
          const tail = new Uint8Array(await file.slice(Math.max(0, file.size - 32)).arrayBuffer());
          decoder.HEAPU8.set(tail, block);
          if (decoder._vemlot_classify(block, tail.length, block + 32) === KIND.OTHER) {
            const head = new Uint8Array(await file.slice(0, headBytes).arrayBuffer());
            decoder.HEAPU8.set(head, block);
            const name = cString(decoder, allocate, names[i]);
            image = decoder._vemlot_disk_recognise(block, head.length, file.size, name) === 1;
            decoder._free(name);
          }
        } catch {
          image = false;  // a file that cannot be read is told about as any other
        }
        images.push(image);
      }
    } finally {
      decoder._free(block);
    }
    return { images };
  }

  async function diskOpen({ id, file, name }) {
    const decoder = await decoderReady;
    const report = progressReporter(id);
    const resultText = (result) => decoder.UTF8ToString(decoder._vemlot_disk_result_text(result));
    let image = 0;
    let nameAddress = 0;
    let facts = 0;
    try {
      // The one copy of the image: its pieces go straight into this memory.
      image = await readIntoDecoder(decoder, file, (bytes) => report(bytes, file.size));
      if (image === 0) return { tooLarge: true };
      nameAddress = cString(decoder, allocate, name);
      const opened = decoder._vemlot_disk_open(image, file.size, nameAddress);
      if (opened !== DISK.OK) return { failed: resultText(opened) };
      const container = decoder.UTF8ToString(decoder._vemlot_disk_container_text());
      const partitions = decoder._vemlot_disk_volume_count() > 1;
      facts = allocate(decoder, 5 * 4);
      const found = [];
      const problems = [];
      let unlisted = 0;
      const folders = [];  // the names of the folders above, by depth
      decoder.onDiskEntry = (entry) => {
        decoder._vemlot_disk_entry_facts(entry, facts);
        const [volume, depth, isFolder, size, result] = new Uint32Array(decoder.HEAPU8.buffer, facts, 5);
        const nameAt = decoder._vemlot_disk_entry_name(entry) >>> 0;
        const entryName = humanNameToText(decoder.HEAPU8.slice(nameAt, decoder.HEAPU8.indexOf(0, nameAt)));
        folders.length = depth;
        const folder = [...(partitions ? [`partition${volume + 1}`] : []), ...folders].join('/');
        const path = folder ? `${folder}/${entryName}` : entryName;
        const problem = (reason) => {
          if (problems.length < MOST_PROBLEMS) problems.push({ path, reason });
          else unlisted += 1;
        };
        if (isFolder) {
          folders.push(entryName);
          if (result !== DISK.OK) problem(resultText(result));
          return 0;
        }
        if (result !== DISK.OK) {
          problem(resultText(result));
          return 0;
        }
        const bytes = decoder._malloc(Math.max(1, size)) >>> 0;
        if (bytes === 0) {
          problem(decoder.UTF8ToString(decoder._vemlot_result_text(RESULT.TOO_LARGE)));
          return 0;
        }
        try {
          const read = decoder._vemlot_disk_read(entry, bytes, size);
          if (read !== DISK.OK) {
            problem(resultText(read));
            return 0;
          }
          // Only what a picture needs is kept: pictures, and what can colour them.
          const tail = Math.min(32, size);
          const kind = decoder._vemlot_classify(bytes + size - tail, tail, facts);
          if (kind === KIND.PICTURE || kind === KIND.PALETTE || isPaletteName(entryName)) {
            const content = decoder.HEAPU8.slice(bytes, bytes + size);
            found.push({ path, folder, file: new File([content], entryName, { lastModified: file.lastModified }) });
          }
        } finally {
          decoder._free(bytes);
        }
        return 0;
      };
      const walked = decoder._vemlot_disk_walk();
      return { container, files: found, problems, unlisted, rest: walked === DISK.OK ? null : resultText(walked) };
    } finally {
      decoder.onDiskEntry = null;
      decoder._vemlot_disk_close();
      if (image) decoder._free(image);
      if (nameAddress) decoder._free(nameAddress);
      if (facts) decoder._free(facts);
    }
  }

  return { diskRecognise, diskOpen };
}
