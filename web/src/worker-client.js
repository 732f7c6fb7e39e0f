// The page's side of the worker: one request at a time from each caller's
// point of view, answered by promise, with progress on the way.
import { learnConstants } from './results.js';
import workerSource from 'worker-source';

// A worker whose WebAssembly memory grew past this is replaced after its
// answer: that memory never shrinks, and a large picture's would stay held.
const RETIRE_HEAP_BYTES = 256 << 20;

export class DecoderWorker {
  // `onMemory(bytes)` is told how large the decoder's memory is after each answer.
  constructor({ onMemory = () => {} } = {}) {
    this.url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    this.worker = null;
    this.nextId = 1;
    this.waiting = new Map();
    this.onMemory = onMemory;
  }

  start() {
    this.worker = new Worker(this.url);
    this.worker.onmessage = ({ data }) => this.answer(data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.fail(new Error(event.message || 'the worker stopped'));
    };
    this.constants = this.request({ type: 'constants' }).then(({ constants }) => learnConstants(constants));
    this.constants.catch(() => {});  // a failure is the next request's to tell
  }

  // Resolves once the module's result and kind numbers are known.
  get ready() {
    if (!this.worker) this.start();
    return this.constants;
  }

  answer(data) {
    const request = this.waiting.get(data.id);
    if (!request) return;
    if ('progress' in data) {
      request.onProgress?.(data.progress);
      return;
    }
    this.waiting.delete(data.id);
    if (data.heapBytes) this.onMemory(data.heapBytes);
    if (data.heapBytes > RETIRE_HEAP_BYTES && this.waiting.size === 0) this.stop();
    request.resolve(data);
  }

  // Ends every request still waiting with `error` and the worker with them.
  fail(error) {
    const requests = [...this.waiting.values()];
    this.waiting.clear();
    this.stop();
    for (const request of requests) request.reject(error);
  }

  stop() {
    this.worker?.terminate();
    this.worker = null;
  }

  request(message, { transfer = [], onProgress } = {}) {
    if (!this.worker) this.start();
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, onProgress });
      this.worker.postMessage({ ...message, id }, transfer);
    });
  }
}
