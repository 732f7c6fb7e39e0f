// The 8-bit indexed PNG that ecgconv writes, from a picture's indices and
// colours: no filter, zlib level 6, and a PLTE that stops at the highest
// index the picture uses. fflate compresses; the chunks are framed here,
// because no package writes an indexed PNG a band of rows at a time, and a
// picture of a gigabyte must not be copied whole once more to be saved.
import { Zlib } from 'fflate';

const SIGNATURE = Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 10);
// Rows are handed to the compressor in bands of about this many bytes.
const BAND_BYTES = 1 << 20;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes, crc = 0xffffffff) {
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return crc;
}

// One chunk: length, type, data, CRC of type and data.
function chunk(type, data) {
  const head = new Uint8Array(8);
  const view = new DataView(head.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) head[4 + i] = type.charCodeAt(i);
  const tail = new Uint8Array(4);
  new DataView(tail.buffer).setUint32(0, ~crc32(data, crc32(head.subarray(4))) >>> 0);
  return [head, data, tail];
}

export function highestIndex(indices) {
  let highest = 0;
  for (let i = 0; i < indices.length; i++) {
    if (indices[i] > highest) {
      highest = indices[i];
      if (highest === 255) break;
    }
  }
  return highest;
}

// The PNG of a picture `width` x `height` (both at least 1) whose `indices`
// run top row first, `width` bytes a row; `colours` holds 256 red, green,
// blue triples. Returns the file as a list of byte arrays, for a Blob.
// `onRows(done, total)` follows the compression.
export function encodeIndexedPng({ width, height, indices, colours }, onRows = () => {}) {
  const parts = [SIGNATURE];
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 3, 0, 0, 0], 8);  // 8 bits, indexed colour, deflate, filter method 0, no interlace
  parts.push(...chunk('IHDR', header));
  parts.push(...chunk('PLTE', colours.slice(0, 3 * (highestIndex(indices) + 1))));

  const zlib = new Zlib({ level: 6 });
  zlib.ondata = (data) => {
    if (data.length > 0) parts.push(...chunk('IDAT', data));
  };
  const rowBytes = width + 1;  // a filter byte, 0 (none), before each row
  const bandRows = Math.max(1, Math.floor(BAND_BYTES / rowBytes));
  const band = new Uint8Array(bandRows * rowBytes);
  for (let top = 0; top < height; top += bandRows) {
    const rows = Math.min(bandRows, height - top);
    for (let r = 0; r < rows; r++) {
      const start = (top + r) * width;
      band[r * rowBytes] = 0;
      band.set(indices.subarray(start, start + width), r * rowBytes + 1);
    }
    // fflate may keep what it is given until later pushes, so each band is new.
    zlib.push(band.slice(0, rows * rowBytes), top + rows === height);
    onRows(top + rows, height);
  }
  parts.push(...chunk('IEND', new Uint8Array(0)));
  return parts;
}
