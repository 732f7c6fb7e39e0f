// Which palette colours each picture: the decoder's own lookup beside a
// picture (its companion, then the folder's default, names compared as the
// decoder compares them), over the files of the picture's folder, asked of
// the worker once for all pictures; and the user's choice over it.
import { folderOf, nameOf } from './paths.js';
import { SOURCE } from './results.js';

const sourceName = (number) => Object.keys(SOURCE).find((name) => SOURCE[name] === number);

// Sets each picture's `found` ({file, source}). Each folder's files are
// handed over once, latest first (of two loose files of one name, the one
// added last serves), so the request grows with the files, not with the
// pictures times the files.
export async function pairAll(worker, pictures, files) {
  const folders = new Map();  // folder path -> {files, indexOf, pictures}
  for (let i = files.length - 1; i >= 0; i--) {
    const file = files[i];
    const path = folderOf(file.path);
    if (!folders.has(path)) folders.set(path, { files: [], indexOf: new Map(), pictures: [] });
    const folder = folders.get(path);
    folder.indexOf.set(file, folder.files.length);
    folder.files.push(file);
  }
  for (const picture of pictures) folders.get(folderOf(picture.entry.path)).pictures.push(picture);
  const asked = [...folders.values()].filter((folder) => folder.pictures.length > 0);
  const { pairs } = await worker.request({
    type: 'pair',
    folders: asked.map((folder) => ({
      files: folder.files.map((f) => ({ name: nameOf(f.path), serves: !f.isPicture && !f.unreadable })),
      pictures: folder.pictures.map((p) => ({ name: nameOf(p.entry.path), self: folder.indexOf.get(p.entry) })),
    })),
  });
  asked.forEach((folder, f) => {
    folder.pictures.forEach((picture, p) => {
      const { index, source } = pairs[f][p];
      picture.found = index < 0 ? { file: null, source: 'none' } : { file: folder.files[index], source: sourceName(source) };
    });
  });
}

// What colours a picture: the user's choice, else what the lookup found.
export function servedPalette(picture) {
  if (picture.choice === 'grey') return { file: null, source: 'grey' };
  if (picture.choice !== 'found') return { file: picture.choice, source: 'chosen' };
  return picture.found;
}
