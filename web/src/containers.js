// Disk images and LZH and ZIP archives in the worker: the file is read into
// the decoder's memory once, and ecgconv's own walk (web/container_exports.cpp)
// lists it there, the disk images and archives inside it opened in turn;
// the pictures and palettes inside come back as files of their own, named by
// their paths inside as ecgconv names them. The container's bytes are freed
// before the answer; nothing of it stays.
//
//   {id, type: 'containerRecognise', files, names}  -> {id, kinds: [a CONTAINER]}
//   {id, type: 'containerOpen', file, name, kind}   -> {id, progress} ..., then
//        {id, container, files: [{path, folder, file}], problems: [{path, reason}],
//         unlisted, rests: [{path, reason}]}   or {id, failed: reason} / {id, tooLarge: true}
//
// `path` and `folder` are inside the container ("CG/END.ECG", "CG"; "" for
// the root; "DISKS/DISK1.XDF/CG" inside a disk image inside an archive), the
// folders of a hard disk with several partitions under "partition1/", ...,
// the disks of a D88 set under "disk1/", ..., as ecgconv writes them. `rests`
// say why a walk stopped early: the container's (`path` "") and those of
// the containers inside.
import { CONTAINER, KIND, RESULT } from './results.js';

// A damaged container can hold thousands of damaged files: the first ones
// are named, the others only counted (ecgconv --info names every one).
const MOST_PROBLEMS = 20;
const TRAILER_BYTES = 32;

const isPaletteName = (name) => /\.epl$/i.test(name);

function cString(decoder, allocate, text) {
  const bytes = new TextEncoder().encode(`${text}\0`);
  const address = allocate(decoder, bytes.length);
  decoder.HEAPU8.set(bytes, address);
  return address;
}

// `tools` are the worker's own: {decoderReady, allocate, readIntoDecoder, progressReporter}.
export function containerHandlers({ decoderReady, allocate, readIntoDecoder, progressReporter }) {
  // What each file is as a container, from its first and last bytes: a
  // file whose trailer makes it a picture or a palette never is one.
  async function containerRecognise({ files, names }) {
    const decoder = await decoderReady;
    const headBytes = decoder._vemlot_container_head_bytes() >>> 0;
    const block = allocate(decoder, headBytes + TRAILER_BYTES);
    const kinds = [];
    try {
      for (const [i, file] of files.entries()) {
        let kind = CONTAINER.NONE;
        try {
          const tail = new Uint8Array(await file.slice(Math.max(0, file.size - TRAILER_BYTES)).arrayBuffer());
          const head = new Uint8Array(await file.slice(0, headBytes).arrayBuffer());
          decoder.HEAPU8.set(tail, block);
          decoder.HEAPU8.set(head, block + TRAILER_BYTES);
          const name = cString(decoder, allocate, names[i]);
          kind = decoder._vemlot_container_recognise(block, tail.length, block + TRAILER_BYTES, head.length, file.size, name);
          decoder._free(name);
        } catch {
          kind = CONTAINER.NONE;  // a file that cannot be read is told about as any other
        }
        kinds.push(kind);
      }
    } finally {
      decoder._free(block);
    }
    return { kinds };
  }

  async function containerOpen({ id, file, name, kind }) {
    const decoder = await decoderReady;
    const report = progressReporter(id);
    const text = (file, which) => decoder.UTF8ToString(decoder._vemlot_container_text(file, which));
    let bytes = 0;
    let nameAddress = 0;
    let facts = 0;
    try {
      // The one copy of the container: its pieces go straight into this memory.
      bytes = await readIntoDecoder(decoder, file, (done) => report(done, file.size));
      if (bytes === 0) return { tooLarge: true };
      nameAddress = cString(decoder, allocate, name);
      if (!decoder._vemlot_container_open(bytes, file.size, nameAddress, kind)) {
        return { failed: decoder.UTF8ToString(decoder._vemlot_container_error()) };
      }
      const count = decoder._vemlot_container_file_count() >>> 0;
      facts = allocate(decoder, 3 * 8);
      const found = [];
      const problems = [];
      let unlisted = 0;
      const rests = [];
      const problem = (path, reason) => {
        if (problems.length < MOST_PROBLEMS) problems.push({ path, reason });
        else unlisted += 1;
      };
      const whole = text(count, 6);
      if (whole) rests.push({ path: '', reason: whole });
      for (let f = 0; f < count; f++) {
        decoder._vemlot_container_file_facts(f, facts);
        const [readable, size, trailer] = new Float64Array(decoder.HEAPU8.buffer, facts, 3);
        const path = text(f, 0);
        const rest = text(f, 4);
        if (rest) rests.push({ path, reason: rest });
        if (!readable) {
          const reason = text(f, 3);
          if (reason) problem(path, reason);  // a folder is never read, but may be damaged
          continue;
        }
        // Only what a picture needs is kept: pictures, and what can colour them.
        const fileName = text(f, 2);
        if (trailer !== KIND.PICTURE && trailer !== KIND.PALETTE && !isPaletteName(fileName)) continue;
        const folder = text(f, 1);
        const content = decoder._malloc(Math.max(1, size)) >>> 0;
        if (content === 0) {
          problem(path, decoder.UTF8ToString(decoder._vemlot_result_text(RESULT.TOO_LARGE)));
          continue;
        }
        try {
          if (!decoder._vemlot_container_read(f, content)) {
            problem(path, decoder.UTF8ToString(decoder._vemlot_container_error()));
            continue;
          }
          const copy = decoder.HEAPU8.slice(content, content + size);
          found.push({ path, folder, file: new File([copy], fileName, { lastModified: file.lastModified }) });
        } finally {
          decoder._free(content);
        }
      }
      return { container: text(count, 5), files: found, problems, unlisted, rests };
    } finally {
      decoder._vemlot_container_close();
      if (bytes) decoder._free(bytes);
      if (nameAddress) decoder._free(nameAddress);
      if (facts) decoder._free(facts);
    }
  }

  return { containerRecognise, containerOpen };
}
