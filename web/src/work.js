// What the page is busy with, for whoever must wait for it: how many tasks
// are under way, on the root element as data-working (a test or a tool
// waits for "0"), and which of them may change the colours a picture
// shows, which a save waits for.
export class Work {
  #root;
  #count = 0;
  #colouring = new Set();

  constructor(root) {
    this.#root = root;
    this.#show();
  }

  #show() {
    this.#root.dataset.working = String(this.#count);
  }

  // Counts `task` as under way until it settles. A failure is logged, not
  // thrown: the page has told the user already where they can act on it.
  async track(task) {
    this.#count += 1;
    this.#show();
    try {
      return await task;
    } catch (error) {
      console.error(error);
      return undefined;
    } finally {
      this.#count -= 1;
      this.#show();
    }
  }

  // Work that may change the colours a picture shows: files being paired,
  // palettes being applied.
  affectsColours(task) {
    this.#colouring.add(task);
    task.finally(() => this.#colouring.delete(task)).catch(() => {});
    return task;
  }

  // Settles once every such task begun before the call has.
  whenColoured() {
    return Promise.allSettled([...this.#colouring]);
  }
}
