// The page's worker: reads files, runs the WebAssembly decoder and writes
// PNGs, so that the page never waits on a large picture. Requests are
// handled one at a time, in order; each answer carries the request's id.
//
//   {id, type: 'classify', files}                 -> {id, kinds: [{kind, width, height}]}
//   {id, type: 'decode', file, palette}           -> {id, progress} ..., then
//        {id, result, text, width, height, rowsInFile, indices, colours, heapBytes}
//   {id, type: 'palette', file}                   -> {id, colours} (null: the file is a picture;
//                                                    no file: the grey ramp)
//   {id, type: 'png', width, indices, colours}    -> {id, png, indices}
//        (the PNG has the rows `indices` holds: a damaged picture's are the
//        rows its file's bytes reach, as ecgconv writes them by default)
//   {id, type: 'pair', folders: [{files: [{name, serves}], pictures: [{name, self}]}]}
//                                                 -> {id, pairs: [[{index, source}]]}
//        (for each folder, each picture: the index of its palette among
//        the folder's files, -1 for none; `self` is its own file's index)
//   {id, type: 'constants'}                       -> {id, constants: {results, kinds, sources}}
//   {id, type: 'containerRecognise' | 'containerOpen', ...}  disk images and archives: see containers.js
//
// `indices` travel by transfer, and come back with a PNG so that the page
// keeps its only copy. Kinds and results are the decoder's own numbers.
import { recodeCodePage932 } from './code-page-932.js';
import { containerHandlers } from './containers.js';
import { asciiLower } from './paths.js';
import { IMAGING, KIND, RESULT, learnConstants } from './results.js';

const READ_BYTES = 16 << 20;  // a file is read into the decoder's memory in pieces this large
const PROGRESS_MS = 50;

const constantsOf = (decoder) => JSON.parse(decoder.UTF8ToString(decoder._vemlot_constants()));
// createVemlotDecoder is defined by the decoder's script, which comes first.
const decoderReady = createVemlotDecoder().then((decoder) => {
  learnConstants(constantsOf(decoder));
  // The module turns Shift-JIS names into text through this (progutil/disk_names.cpp).
  decoder.recodeCodePage932 = (toUtf8, from, length, to, room) =>
    recodeCodePage932(decoder.HEAPU8, toUtf8, from, length, to, room);
  return decoder;
});

// At most one progress message a PROGRESS_MS, the first once that long has
// passed: a file read and decoded sooner says nothing but its answer, so a
// gallery of many small pictures costs the page one message each.
function progressReporter(id) {
  let last = performance.now();
  return (done, total) => {
    const now = performance.now();
    if (now - last < PROGRESS_MS) return;
    last = now;
    postMessage({ id, progress: total > 0 ? done / total : 1 });
  };
}

// A block of the decoder's memory; a RangeError, as for any allocation that
// fails, when the memory cannot grow to hold it.
function allocate(decoder, bytes) {
  const address = decoder._malloc(Math.max(1, bytes)) >>> 0;
  if (address === 0) throw new RangeError(`${bytes} bytes do not fit the decoder's memory`);
  return address;
}

// Copies `file` into a block of the decoder's memory: its address, or 0 when
// the memory cannot hold it.
async function readIntoDecoder(decoder, file, onBytes) {
  if (file.size >= 2 ** 32) return 0;
  const address = decoder._malloc(Math.max(1, file.size)) >>> 0;
  if (address === 0) return 0;  // too large, which the page is told; no failure of the worker
  for (let at = 0; at < file.size; at += READ_BYTES) {
    const piece = new Uint8Array(await file.slice(at, at + READ_BYTES).arrayBuffer());
    decoder.HEAPU8.set(piece, address + at);
    onBytes(at + piece.length);
  }
  return address;
}

async function classify({ files }) {
  const decoder = await decoderReady;
  const tail = allocate(decoder, 32 + 4);
  const kinds = [];
  for (const file of files) {
    try {
      const bytes = new Uint8Array(await file.slice(Math.max(0, file.size - 32)).arrayBuffer());
      decoder.HEAPU8.set(bytes, tail);
      const kind = decoder._vemlot_classify(tail, bytes.length, tail + 32);
      const size = new Uint16Array(decoder.HEAPU8.buffer, tail + 32, 2);
      kinds.push({ kind, width: size[0], height: size[1] });
    } catch {
      kinds.push({ kind: KIND.UNREADABLE, width: 0, height: 0 });
    }
  }
  decoder._free(tail);
  return { kinds };
}

function colours(decoder, address) {
  return decoder.HEAPU8.slice(address, address + 768);
}

async function decode({ id, file, palette }) {
  const decoder = await decoderReady;
  const report = progressReporter(id);
  let paletteBytes = null;
  try {
    paletteBytes = palette ? new Uint8Array(await palette.arrayBuffer()) : null;
  } catch {
    paletteBytes = null;  // a palette that went away serves as no palette
  }
  // The file's bytes count once as they are read and once as rows are decoded.
  const fileBytes = Math.max(1, file.size);
  const total = 2 * fileBytes;
  let fileAddress = 0;
  let paletteAddress = 0;
  const rgb = allocate(decoder, 768);
  try {
    fileAddress = await readIntoDecoder(decoder, file, (bytes) => report(bytes, total));
    if (fileAddress === 0) return { result: RESULT.TOO_LARGE };
    if (paletteBytes) {
      paletteAddress = allocate(decoder, paletteBytes.length);
      decoder.HEAPU8.set(paletteBytes, paletteAddress);
    }
    decoder.onRows = (done, rows) => {
      report(fileBytes + Math.round((fileBytes * done) / rows), total);
      return 0;
    };
    const result = decoder._vemlot_decode(fileAddress, file.size, paletteAddress, paletteBytes ? paletteBytes.length : 0);
    decoder._free(fileAddress);
    fileAddress = 0;
    if (result !== RESULT.OK) return { result, text: decoder.UTF8ToString(decoder._vemlot_result_text(result)) };
    const width = decoder._vemlot_width();
    const height = decoder._vemlot_height();
    const address = decoder._vemlot_indices() >>> 0;
    const held = width * decoder._vemlot_held_rows();  // fewer than width x height for a damaged file
    let indices;
    try {
      indices = address ? decoder.HEAPU8.slice(address, address + held) : new Uint8Array(0);
    } catch {
      return { result: RESULT.TOO_LARGE };  // the worker's own memory could not take a copy
    }
    decoder._vemlot_colours(rgb);
    return {
      result,
      width,
      height,
      rowsInFile: decoder._vemlot_rows_in_file() >>> 0,
      indices,
      colours: colours(decoder, rgb),
      transfer: [indices.buffer],
    };
  } finally {
    decoder.onRows = null;
    decoder._vemlot_release();
    if (fileAddress) decoder._free(fileAddress);
    if (paletteAddress) decoder._free(paletteAddress);
    decoder._free(rgb);
  }
}

async function convertPalette({ file }) {
  const decoder = await decoderReady;
  if (!file) {
    const rgb = allocate(decoder, 768);
    decoder._vemlot_grey_ramp(rgb);
    const grey = colours(decoder, rgb);
    decoder._free(rgb);
    return { colours: grey };
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  let address = 0;
  let rgb = 0;
  try {
    address = allocate(decoder, bytes.length);
    rgb = allocate(decoder, 768);
    decoder.HEAPU8.set(bytes, address);
    const failed = decoder._vemlot_convert_palette(address, bytes.length, rgb);
    return { colours: failed ? null : colours(decoder, rgb) };
  } finally {
    if (address) decoder._free(address);
    if (rgb) decoder._free(rgb);
  }
}

// ecgconv's own PNG writer, compiled in: the same bytes as ecgconv's PNG.
async function png({ width, indices, colours: rgb }) {
  const decoder = await decoderReady;
  const parts = [];
  let indicesAddress = 0;
  let rgbAddress = 0;
  try {
    indicesAddress = allocate(decoder, indices.length);
    decoder.HEAPU8.set(indices, indicesAddress);
    rgbAddress = allocate(decoder, 768);
    decoder.HEAPU8.set(rgb, rgbAddress);
    decoder.onPngBytes = (address, count) => {
      parts.push(decoder.HEAPU8.slice(address, address + count));
      return 0;
    };
    const rows = Math.floor(indices.length / width);
    const result = decoder._vemlot_png(indicesAddress, width, rows, rgbAddress);
    if (result !== IMAGING.OK) {
      // The writer's refusal, by number, for the page to tell in its language.
      const text = decoder.UTF8ToString(decoder._vemlot_imaging_result_text(result));
      return { imaging: result, text, indices, transfer: [indices.buffer] };
    }
    return { png: new Blob(parts, { type: 'image/png' }), indices, transfer: [indices.buffer] };
  } finally {
    decoder.onPngBytes = null;
    if (indicesAddress) decoder._free(indicesAddress);
    if (rgbAddress) decoder._free(rgbAddress);
  }
}

// The names the decoder's lookup looks for beside the picture named `name`:
// its companion, then the folder's default.
function stepNames(decoder, name) {
  const bytes = new TextEncoder().encode(`${name}\0`);
  const address = allocate(decoder, bytes.length);
  try {
    decoder.HEAPU8.set(bytes, address);
    return [0, 1].map((step) => decoder.UTF8ToString(decoder._vemlot_pair_name(address, step)));
  } finally {
    decoder._free(address);
  }
}

// The decoder's lookup for the picture named `name` among `files` ({name,
// serves}, latest first): the index of the one that colours it, or -1, and
// the PaletteSource.
function pairAmong(decoder, name, files) {
  const encoder = new TextEncoder();
  const strings = [name, ...files.map((f) => f.name)].map((text) => encoder.encode(`${text}\0`));
  const stringBytes = strings.reduce((sum, bytes) => sum + bytes.length, 0);
  const pointersAt = Math.ceil(stringBytes / 4) * 4;
  const servesAt = pointersAt + 4 * files.length;
  const sourceAt = Math.ceil((servesAt + files.length) / 4) * 4;
  const block = allocate(decoder, sourceAt + 4);
  try {
    const addresses = [];
    let at = block;
    for (const bytes of strings) {
      decoder.HEAPU8.set(bytes, at);
      addresses.push(at);
      at += bytes.length;
    }
    new Uint32Array(decoder.HEAPU8.buffer, block + pointersAt, files.length).set(addresses.slice(1));
    decoder.HEAPU8.set(files.map((f) => (f.serves ? 1 : 0)), block + servesAt);
    const index = decoder._vemlot_pair(addresses[0], block + pointersAt, files.length, block + servesAt, block + sourceAt);
    return { index, source: new Int32Array(decoder.HEAPU8.buffer, block + sourceAt, 1)[0] };
  } finally {
    decoder._free(block);
  }
}

// The decoder's palette lookup, a folder at a time. Of a folder's files only
// those named as the lookup's two names, ignoring the case of ASCII letters
// as the decoder does (asciiLower), can colour a picture, and each picture
// is paired among those alone: a folder of many pictures and palettes pairs
// in time that grows with its files, not with the pictures times the files.
async function pair({ folders }) {
  const decoder = await decoderReady;
  const pairs = [];
  for (const { files, pictures } of folders) {
    const byName = new Map();  // a name in lower case -> the indices of its files, in the folder's order
    files.forEach(({ name }, i) => {
      const key = asciiLower(name);
      if (byName.has(key)) byName.get(key).push(i);
      else byName.set(key, [i]);
    });
    pairs.push(pictures.map(({ name, self }) => {
      const named = stepNames(decoder, name).flatMap((step) => byName.get(asciiLower(step)) ?? []);
      const candidates = [...new Set(named)].filter((i) => i !== self).sort((a, b) => a - b);
      const { index, source } = pairAmong(decoder, name, candidates.map((i) => files[i]));
      return { index: index < 0 ? -1 : candidates[index], source };
    }));
  }
  return { pairs };
}

async function constants() {
  return { constants: constantsOf(await decoderReady) };
}

const handlers = {
  classify, decode, palette: convertPalette, png, pair, constants,
  ...containerHandlers({ decoderReady, allocate, readIntoDecoder, progressReporter }),
};

let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  queue = queue.then(async () => {
    let answer;
    try {
      answer = await handlers[data.type](data);
    } catch (error) {
      // Out of memory shows here as a RangeError from an allocation; a file
      // that can no longer be read, as any other error. The decoder's words
      // for the result go with it, which the page tells in its language.
      const result = error instanceof RangeError ? RESULT.TOO_LARGE : RESULT.READ_FAILED;
      const decoder = await decoderReady;
      answer = { result, text: decoder.UTF8ToString(decoder._vemlot_result_text(result)), error: String(error) };
      if (data.indices) {
        answer.indices = data.indices;
        answer.transfer = [data.indices.buffer];
      }
    }
    const decoder = await decoderReady;
    const { transfer = [], ...rest } = answer;
    postMessage({ id: data.id, heapBytes: decoder.HEAPU8.length, ...rest }, transfer);
  });
};
