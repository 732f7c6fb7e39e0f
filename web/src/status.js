// What the page tells the user: its messages, each with a button that
// dismisses it, and the progress bar of the work under way.
import { t } from './i18n.js';

export class Messages {
  #list;
  #told = [];  // {key, params, level}, in the order told

  constructor(list) {
    this.#list = list;
  }

  // One item is added: many messages (a folder of damaged files) cost one
  // item each, not a list drawn again each time.
  tell(key, params, level = 'error') {
    const message = { key, params, level };
    this.#told.push(message);
    this.#list.append(this.#itemOf(message));
  }

  clear() {
    this.#told = [];
    this.#list.replaceChildren();
  }

  // Every message again, in the page's words: after the language changes.
  render() {
    this.#list.replaceChildren(...this.#told.map((message) => this.#itemOf(message)));
  }

  #itemOf(message) {
    const item = document.createElement('li');
    item.className = message.level;
    const text = document.createElement('span');
    text.textContent = t(message.key, message.params);
    const dismiss = document.createElement('button');
    dismiss.type = 'button';
    dismiss.textContent = '×';
    dismiss.title = t('dismiss');
    dismiss.setAttribute('aria-label', t('dismiss'));
    dismiss.addEventListener('click', () => {
      this.#told = this.#told.filter((m) => m !== message);
      item.remove();
    });
    item.append(text, dismiss);
    return item;
  }
}

export class Progress {
  #box;
  #label;
  #bar;
  #busy = null;  // {key, params, progress}

  constructor({ box, label, bar }) {
    this.#box = box;
    this.#label = label;
    this.#bar = bar;
  }

  // `progress` null: how far is not known (the PNG writer tells nothing until done).
  start(key, params, progress = 0) {
    this.#busy = { key, params, progress };
    this.render();
  }

  stop() {
    this.#busy = null;
    this.render();
  }

  advance(progress) {
    if (!this.#busy) return;
    this.#busy.progress = progress;
    this.#bar.value = progress;
  }

  render() {
    this.#box.hidden = !this.#busy;
    if (!this.#busy) return;
    this.#label.textContent = t(this.#busy.key, this.#busy.params);
    if (this.#busy.progress === null) this.#bar.removeAttribute('value');
    else this.#bar.value = this.#busy.progress;
  }
}
