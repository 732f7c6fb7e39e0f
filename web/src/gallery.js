// The gallery: a thumbnail for each picture, its item made once when the
// picture comes and changed in place as it decodes, so that a gallery of
// many pictures costs one item a picture, and a thumbnail the user has
// focused is never taken from under the focus.
import { folderGroup } from './container-gallery.js';
import { t } from './i18n.js';
import { nameOf } from './paths.js';
import { drawThumbnail } from './view.js';

export class Gallery {
  #section;
  #title;
  #list;
  #saveAll;
  #album;
  #onChoose;
  #items = new Map();   // picture -> {item, button, canvas, folder, bar}
  #groups = new Map();  // a container folder's key -> the list of its group
  #groupKeys = new Map();  // and back
  #drawn = new Set();   // the pictures whose thumbnails are drawn
  #current = null;

  // `onChoose(picture, {byKeyboard})` is called when a thumbnail is chosen,
  // by a key (Enter, Space) or by a pointer.
  constructor({ section, title, list, saveAll }, album, onChoose) {
    this.#section = section;
    this.#title = title;
    this.#list = list;
    this.#saveAll = saveAll;
    this.#album = album;
    this.#onChoose = onChoose;
  }

  // The pictures' items, after those already there; a container's
  // pictures in the group of their folder, where the group's first came.
  add(pictures) {
    for (const picture of pictures) {
      const group = folderGroup(picture.entry);
      (group ? this.#groupList(group) : this.#list).append(this.#itemOf(picture));
      this.#showOrigins(picture);
    }
    this.#renderHead();
  }

  // A picture's status or progress changed: its bar, and its thumbnail
  // once it is decoded.
  update(picture) {
    const parts = this.#items.get(picture);
    if (!parts) return;
    parts.bar.hidden = picture.status === 'ready';
    parts.bar.value = picture.progress;
    if (picture.status === 'ready' && !this.#drawn.has(picture)) {
      this.#drawn.add(picture);
      drawThumbnail(parts.canvas, picture);
      this.#renderHead();
    }
  }

  // Its colours changed.
  redraw(picture) {
    const parts = this.#items.get(picture);
    if (parts && this.#drawn.has(picture)) drawThumbnail(parts.canvas, picture);
  }

  // The picture is gone from the album. A thumbnail that had the focus
  // hands it to its neighbour, so that the keyboard does not fall to the
  // top of the page.
  remove(picture) {
    const parts = this.#items.get(picture);
    if (!parts) return;
    const neighbour = parts.item.contains(document.activeElement) ? this.#neighbourOf(parts.button) : null;
    const list = parts.item.parentElement;
    parts.item.remove();
    if (list !== this.#list && list.childElementCount === 0) {
      list.parentElement.remove();
      this.#groups.delete(this.#groupKeys.get(list));
      this.#groupKeys.delete(list);
    }
    this.#items.delete(picture);
    this.#drawn.delete(picture);
    if (this.#current === picture) this.#current = null;
    this.#showOrigins(picture);
    this.#renderHead();
    neighbour?.focus();
  }

  clear() {
    this.#items.clear();
    this.#groups.clear();
    this.#groupKeys.clear();
    this.#drawn.clear();
    this.#current = null;
    this.#list.replaceChildren();
    this.#renderHead();
  }

  // Marks the picture shown (null: none).
  markCurrent(picture) {
    if (this.#current) this.#items.get(this.#current)?.button.setAttribute('aria-current', 'false');
    this.#current = picture;
    if (picture) this.#items.get(picture)?.button.setAttribute('aria-current', 'true');
  }

  // Whether the picture's thumbnail is there to take the focus back.
  has(picture) {
    return this.#items.has(picture);
  }

  focus(picture) {
    this.#items.get(picture)?.button.focus();
  }

  hasFocus(picture) {
    const parts = this.#items.get(picture);
    return Boolean(parts) && document.activeElement === parts.button;
  }

  // Every text again, in the page's words.
  renderWords() {
    for (const [picture, parts] of this.#items) {
      parts.bar.setAttribute('aria-label', t('decoding', { name: picture.entry.path }));
      parts.folder.textContent = this.#album.originOf(picture);
    }
    this.#renderHead();
  }

  #renderHead() {
    const count = this.#album.pictures.size;
    this.#section.hidden = count < 2;
    this.#title.textContent = t('pictures', { count });
    this.#saveAll.disabled = this.#drawn.size === 0;
  }

  // The origin shown under the picture, and under those of the same name,
  // which change with it ("pick 1" appears once a second pick brings one).
  #showOrigins(picture) {
    for (const shown of [picture, ...this.#album.namesakes(picture)]) {
      const parts = this.#items.get(shown);
      if (parts) parts.folder.textContent = this.#album.originOf(shown);
    }
  }

  #groupList({ key, heading }) {
    let list = this.#groups.get(key);
    if (!list) {
      const group = document.createElement('li');
      group.className = 'folder-group';
      const title = document.createElement('h3');
      title.textContent = heading;
      list = document.createElement('ul');
      group.append(title, list);
      this.#list.append(group);
      this.#groups.set(key, list);
      this.#groupKeys.set(list, key);
    }
    return list;
  }

  #neighbourOf(button) {
    const buttons = [...this.#list.querySelectorAll('button')];
    const at = buttons.indexOf(button);
    return buttons[at + 1] ?? buttons[at - 1] ?? null;
  }

  #itemOf(picture) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.title = picture.entry.path;
    button.setAttribute('aria-current', 'false');
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    canvas.setAttribute('aria-hidden', 'true');
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = nameOf(picture.entry.path);
    const folder = document.createElement('span');
    folder.className = 'folder';
    const frame = document.createElement('span');
    frame.className = 'thumbnail';
    frame.append(canvas);
    const bar = document.createElement('progress');
    bar.max = 1;
    bar.value = picture.progress;
    bar.setAttribute('aria-label', t('decoding', { name: picture.entry.path }));
    button.append(frame, name, folder, bar);
    // A click from a key has no pointer's click count.
    button.addEventListener('click', (event) => this.#onChoose(picture, { byKeyboard: event.detail === 0 }));
    item.append(button);
    this.#items.set(picture, { item, button, canvas, folder, bar });
    return item;
  }
}
