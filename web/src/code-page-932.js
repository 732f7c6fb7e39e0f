// Code page 932 for the module's turning of Shift-JIS names into text
// (progutil/disk_names.cpp, whose glibc build asks iconv and whose Windows
// build asks Windows): in the page, the browser's Shift_JIS decoder, the
// Encoding Standard's, which is code page 932's table; and the way back,
// which no browser offers, as the Standard's encoder and code page 932 take
// it: of the codes that decode to a character, the first, leaving out the
// NEC-selected IBM extensions (lead bytes ED to EF), so that ED 40 turns
// back into FA 5C as ecgconv finds.

const decoder = new TextDecoder('shift_jis', { fatal: true });
const lenient = new TextDecoder('shift_jis');
const utf8 = new TextDecoder('utf-8', { fatal: true });
const encoder = new TextEncoder();

let codes = null;  // a character -> the bytes it turns back into

function codesOfCharacters() {
  const found = new Map();
  const take = (bytes) => {
    const text = lenient.decode(Uint8Array.from(bytes));
    if (text.length > 0 && !text.includes('\ufffd') && [...text].length === 1 && !found.has(text)) found.set(text, bytes);
  };
  for (let byte = 0; byte < 0x80; byte++) take([byte]);
  for (let byte = 0xa1; byte <= 0xdf; byte++) take([byte]);
  for (let lead = 0x81; lead <= 0xfc; lead++) {
    if ((lead >= 0xa0 && lead <= 0xdf) || (lead >= 0xed && lead <= 0xef)) continue;
    for (let trail = 0x40; trail <= 0xfc; trail++) if (trail !== 0x7f) take([lead, trail]);
  }
  return found;
}

// One character, `length` bytes at `from` in `heap`: into UTF-8 (`toUtf8`)
// or from it into code page 932, at `to` (`room` bytes there). The bytes
// written, or -1 where there is no such form. 0x80, which the Standard's
// decoder passes through as U+0080, is no character of code page 932.
export function recodeCodePage932(heap, toUtf8, from, length, to, room) {
  const bytes = heap.subarray(from, from + length);
  let out;
  try {
    if (toUtf8) {
      if (length === 1 && bytes[0] === 0x80) return -1;
      out = encoder.encode(decoder.decode(bytes));
    } else {
      codes ??= codesOfCharacters();
      const back = codes.get(utf8.decode(bytes));
      if (!back) return -1;
      out = Uint8Array.from(back);
    }
  } catch {
    return -1;
  }
  if (out.length === 0 || out.length > room) return -1;
  heap.set(out, to);
  return out.length;
}
