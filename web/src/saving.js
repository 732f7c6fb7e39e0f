// Files out: a picture as ecgconv's PNG of it, written by the same writer
// in the worker, and all of them as a ZIP of those PNGs in their folders.
// What is saved is what the screen comes to show: files dropped and
// palettes chosen before the click are paired and applied first.
import { Zip, ZipPassThrough } from 'fflate';

import { imagingText } from './i18n.js';
import { asciiLower, pngName } from './paths.js';
import { IMAGING, RESULT } from './results.js';

// Pictures at most this large are copied to be written as PNG, so the view
// keeps its pixels meanwhile; larger ones lend theirs to the worker.
const COPY_FOR_PNG_BYTES = 64 << 20;

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}

// The PNGs keep the folders they came from, and a name taken twice gets a number.
function zipPaths(pictures) {
  const taken = new Set();
  return pictures.map((picture) => {
    const folder = picture.entry.path.includes('/') ? picture.entry.path.replace(/[^/]*$/, '') : '';
    const base = folder + pngName(picture.entry.path);
    let path = base;
    for (let n = 2; taken.has(asciiLower(path)); n++) path = base.replace(/\.png$/, `-${n}.png`);
    taken.add(asciiLower(path));
    return path;
  });
}

export class Saving {
  #worker;
  #work;
  #progress;
  #messages;
  #view;

  // `view` is the viewer's PictureView, drawn again once a picture's
  // pixels lent to the worker are back.
  constructor({ worker, work, progress, messages, view }) {
    this.#worker = worker;
    this.#work = work;
    this.#progress = progress;
    this.#messages = messages;
    this.#view = view;
  }

  // Saves `picture` once the colours it is to have are applied; `isKept()`
  // says whether it is still on the page by then.
  async savePng(picture, isKept) {
    await this.#work.whenColoured();
    if (!isKept(picture)) return;  // cleared meanwhile
    try {
      download(await this.#pngOf(picture), pngName(picture.entry.path));
    } catch (error) {
      this.#tellFailure(picture, error);
    }
  }

  // Saves the pictures `readyPictures()` gives once everything before the
  // click is done: the files then being paired and the pictures decoded.
  async saveAll(readyPictures, whenDecoded) {
    await Promise.all([this.#work.whenColoured(), whenDecoded()]);
    const ready = readyPictures();
    const paths = zipPaths(ready);
    const parts = [];
    const zip = new Zip((error, data) => {
      if (!error) parts.push(data);
    });
    for (const [i, picture] of ready.entries()) {
      try {
        const png = new Uint8Array(await (await this.#pngOf(picture)).arrayBuffer());
        // A PNG is compressed already: it is stored as it is.
        const member = new ZipPassThrough(paths[i]);
        member.mtime = picture.entry.file.lastModified;
        zip.add(member);
        member.push(png, true);
      } catch (error) {
        this.#tellFailure(picture, error);
      }
    }
    zip.end();
    download(new Blob(parts, { type: 'application/zip' }), 'ecg-pictures.zip');
  }

  // The picture's PNG: of a damaged picture, the rows its file's bytes reach
  // (those it holds), as ecgconv writes it by default.
  async #pngOf(picture) {
    const lend = picture.indices.byteLength > COPY_FOR_PNG_BYTES;
    const indices = lend ? picture.indices : picture.indices.slice();
    this.#progress.start('writing', { name: pngName(picture.entry.path) }, null);
    try {
      const answer = await this.#worker.request(
        { type: 'png', width: picture.width, indices, colours: picture.colours },
        { transfer: [indices.buffer] },
      );
      if (lend) picture.indices = answer.indices;
      if (!answer.png) {
        if (answer.imaging === IMAGING.TOO_LARGE || answer.result === RESULT.TOO_LARGE) throw new RangeError(answer.text);
        throw new Error(answer.imaging !== undefined ? imagingText(answer.imaging, answer.text) : answer.error);
      }
      return answer.png;
    } finally {
      this.#progress.stop();
      if (lend) this.#view.render();
    }
  }

  #tellFailure(picture, error) {
    const name = pngName(picture.entry.path);
    if (error instanceof RangeError) this.#messages.tell('tooLarge', { name, width: picture.width, height: picture.height });
    else this.#messages.tell('failed', { name, reason: String(error.message || error) });
  }
}
