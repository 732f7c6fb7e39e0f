// Pictures are decoded one at a time, in the order they came, by the
// worker; a picture the user chose goes ahead of the others. One queue for
// the page, whatever drop or pick brought the pictures, so that a gallery
// of many pictures costs one decode each and nothing more.
import { RESULT } from './results.js';

export class DecodeQueue {
  #decode;
  #work;
  #waiting = new Set();  // in the order they came
  #preferred = null;
  #running = null;       // the promise of the loop, while it runs

  // `decode(picture)` does one picture's work, never throwing; `work`
  // counts the queue as under way while it has pictures.
  constructor(decode, work) {
    this.#decode = decode;
    this.#work = work;
  }

  add(pictures) {
    for (const picture of pictures) this.#waiting.add(picture);
    if (this.#running || this.#waiting.size === 0) return;
    // Counted as under way at once, before the caller's own work ends, so
    // that the page is never seen settled with pictures still to decode.
    this.#running = this.#work.track(this.#run());
  }

  // The picture to decode next, if it is still waiting; the latest
  // preference replaces any earlier one.
  prefer(picture) {
    this.#preferred = picture;
  }

  forget(picture) {
    this.#waiting.delete(picture);
  }

  clear() {
    this.#waiting.clear();
    this.#preferred = null;
  }

  // Settles once no picture waits or decodes.
  async whenIdle() {
    while (this.#running) await this.#running;
  }

  #next() {
    const preferred = this.#preferred;
    this.#preferred = null;
    const next = preferred && this.#waiting.has(preferred) ? preferred : this.#waiting.values().next().value;
    this.#waiting.delete(next);
    return next;
  }

  async #run() {
    try {
      for (let picture = this.#next(); picture; picture = this.#next()) await this.#decode(picture);
    } finally {
      this.#running = null;
    }
  }
}

// Decodes `picture`'s file with the palette file `palette` (a File, or null
// for the grey ramp): the worker's answer, a failure of the worker itself
// as READ_FAILED with its words.
export async function decodeFile(worker, picture, palette, onProgress) {
  try {
    return await worker.request({ type: 'decode', file: picture.entry.file, palette }, { onProgress });
  } catch (error) {
    return { result: RESULT.READ_FAILED, text: String(error.message || error) };
  }
}
