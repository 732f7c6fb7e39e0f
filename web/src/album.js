// The files the user has given the page and the pictures among them: what
// the gallery, the viewer and the saving read, changed only here and by the
// page that owns it (main.js), never by a module on its own.
//
// A file: {id, file, path, batch, kind, width, height, isPicture, unreadable,
// container}; `batch` counts the drops and picks, from 1, and `container`
// is set for a file from inside a disk image or an archive (see
// container-gallery.js).
// A picture: {entry, status ('waiting', 'decoding', 'ready'), progress,
// width, height, rowsInFile, indices, colours, choice, found, served,
// decodedWith}. `choice` is 'found', 'grey' or a palette's file; `found` and
// `served` are {file, source}: what the lookup finds, and what serves.
import { t } from './i18n.js';
import { folderOf } from './paths.js';

// Whether `earlier` is the file `later` brings again. A browser never tells
// where a chosen file lies, so two loose files of one name may come from
// two folders: both are kept unless they are the same file by name, size and
// time. A path with a folder in it came with that folder, and the same folder
// chosen again replaces what it brought before.
function replaces(later, earlier) {
  if (later.path !== earlier.path) return false;
  if (later.path.includes('/')) return true;
  return later.file.size === earlier.file.size && later.file.lastModified === earlier.file.lastModified;
}

export class Album {
  files = [];
  // In the order they came; a Set, so that one leaves in constant time.
  pictures = new Set();
  // The picture shown, and the one the user chose last (shown, or still
  // waiting to be decoded), or null.
  selected = null;
  chosen = null;
  // Counts the times Clear was pressed: work begun before it is dropped.
  generation = 0;
  #batches = 0;
  #nextId = 1;
  #byId = new Map();
  // Loose pictures (no folder) by path, to tell those of one name apart.
  #namesakes = new Map();

  newBatch() {
    this.#batches += 1;
    return this.#batches;
  }

  // Forgets the files `incoming` brings again; returns the pictures among
  // them, for the page to forget with all that shows them.
  forgetReplaced(incoming) {
    const byPath = new Map();
    for (const later of incoming) {
      if (byPath.has(later.path)) byPath.get(later.path).push(later);
      else byPath.set(later.path, [later]);
    }
    const gone = new Set(this.files.filter((f) => byPath.get(f.path)?.some((later) => replaces(later, f))));
    if (gone.size === 0) return [];
    this.files = this.files.filter((f) => !gone.has(f));
    for (const f of gone) this.#byId.delete(f.id);
    for (const picture of this.pictures) {
      if (gone.has(picture.choice)) picture.choice = 'found';
    }
    return [...this.pictures].filter((p) => gone.has(p.entry));
  }

  // Takes classified files in; returns the new pictures among them.
  add(entries) {
    const added = [];
    for (const entry of entries) {
      entry.id = this.#nextId++;
      this.#byId.set(entry.id, entry);
      this.files.push(entry);
      if (!entry.isPicture) continue;
      const picture = { entry, status: 'waiting', progress: 0, width: entry.width, height: entry.height, choice: 'found' };
      this.pictures.add(picture);
      added.push(picture);
      if (!folderOf(entry.path)) {
        const namesakes = this.#namesakes.get(entry.path) ?? new Set();
        namesakes.add(picture);
        this.#namesakes.set(entry.path, namesakes);
      }
    }
    return added;
  }

  forget(picture) {
    this.pictures.delete(picture);
    this.#namesakes.get(picture.entry.path)?.delete(picture);
    if (this.selected === picture) this.selected = null;
    if (this.chosen === picture) this.chosen = null;
  }

  has(picture) {
    return this.pictures.has(picture);
  }

  fileById(id) {
    return this.#byId.get(id);
  }

  // The loose pictures of the same path as `picture`, itself among them:
  // whose origins change when it comes or goes.
  namesakes(picture) {
    return this.#namesakes.get(picture.entry.path) ?? new Set();
  }

  // Where a picture came from, for telling pictures of one name apart: its
  // folder; for a loose file whose name another picture has too, which of the
  // user's drops or picks brought it.
  originOf(picture) {
    const { path, batch } = picture.entry;
    const folder = folderOf(path);
    if (folder) return `${folder}/`;
    return this.namesakes(picture).size > 1 ? t('fromBatch', { batch }) : '';
  }

  clear() {
    this.generation += 1;
    this.files = [];
    this.pictures = new Set();
    this.selected = null;
    this.chosen = null;
    this.#byId.clear();
    this.#namesakes.clear();
  }
}
