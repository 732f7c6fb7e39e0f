// The page's worker: reads files, runs the WebAssembly decoder and writes
// PNGs, so that the page never waits on a large picture. Requests are
// handled one at a time, in order; each answer carries the request's id.
//
//   {id, type: 'classify', files}                 -> {id, kinds: [{kind, width, height}]}
//   {id, type: 'decode', file, palette}           -> {id, progress} ..., then
//        {id, result, text, width, height, rowsInFile, indices, colours, heapBytes}
//   {id, type: 'palette', file}                   -> {id, colours} (null: the file is a picture;
//                                                    no file: the grey ramp)
//   {id, type: 'png', width, height, indices, colours} -> {id, png, indices}
//        (`indices` may hold fewer rows than `height`: the rest are index 0)
//   {id, type: 'pair', pictures: [{name, files: [{name, serves}]}]}
//                                                 -> {id, pairs: [{index, source}]} (index -1: none)
//   {id, type: 'constants'}                       -> {id, constants: {results, kinds, sources}}
//   {id, type: 'diskRecognise' | 'diskOpen', ...}  disk images: see disk.js
//
// `indices` travel by transfer, and come back with a PNG so that the page
// keeps its only copy. Kinds and results are the decoder's own numbers.
import { diskHandlers } from './disk.js';
import { IMAGING, KIND, RESULT, learnConstants } from './results.js';

const READ_BYTES = 16 << 20;  // a file is read into the decoder's memory in pieces this large
const PROGRESS_MS = 50;

const constantsOf = (decoder) => JSON.parse(decoder.UTF8ToString(decoder._vemlot_constants()));
// createVemlotDecoder is defined by the decoder's script, which comes first.
const decoderReady = createVemlotDecoder().then((decoder) => {
  learnConstants(constantsOf(decoder));
  return decoder;
});

function progressReporter(id) {
  let last = 0;
  return (done, total) => {
    const now = performance.now();
    if (now - last >= PROGRESS_MS || done === total) {
      last = now;
      postMessage({ id, progress: total > 0 ? done / total : 1 });
    }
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
async function png({ width, height, indices, colours: rgb }) {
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
    const heldRows = Math.floor(indices.length / width);
    const result = decoder._vemlot_png(indicesAddress, heldRows, width, height, rgbAddress);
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

// The decoder's palette lookup over names: for each picture, the files of
// its folder (latest first) and whether each could serve.
async function pair({ pictures: asked }) {
  const decoder = await decoderReady;
  const encoder = new TextEncoder();
  const pairs = [];
  for (const { name, files } of asked) {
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
      pairs.push({ index, source: new Int32Array(decoder.HEAPU8.buffer, block + sourceAt, 1)[0] });
    } finally {
      decoder._free(block);
    }
  }
  return { pairs };
}

async function constants() {
  return { constants: constantsOf(await decoderReady) };
}

const handlers = {
  classify, decode, palette: convertPalette, png, pair, constants,
  ...diskHandlers({ decoderReady, allocate, readIntoDecoder, progressReporter }),
};

let queue = Promise.resolve();
self.onmessage = ({ data }) => {
  queue = queue.then(async () => {
    let answer;
    try {
      answer = await handlers[data.type](data);
    } catch (error) {
      // Out of memory shows here as a RangeError from an allocation.
      answer = { result: error instanceof RangeError ? RESULT.TOO_LARGE : RESULT.READ_FAILED, error: String(error) };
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
