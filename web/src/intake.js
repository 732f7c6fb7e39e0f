// Files in: what a drop, a pick or the sample brings, as {file, path};
// the containers among them opened into the files inside; each file's kind
// read from its trailer by the decoder.
import { openContainerFiles } from './container-gallery.js';
import { asciiLower, nameOf } from './paths.js';
import { KIND } from './results.js';

export const isPaletteName = (path) => asciiLower(nameOf(path)).endsWith('.epl');

// Each way the page opens containers: called in turn with the files so far
// (and the worker, and {onOpening, onProgress}), each returns {files,
// messages}: the files with its containers replaced by what is inside them,
// and what the user is to be told. Disk images and archives are opened by
// one, ecgconv's walk in the module; another kind of opening joins here.
const CONTAINERS = [openContainerFiles];

export async function openContainers(worker, incoming, callbacks) {
  let files = incoming;
  const messages = [];
  for (const open of CONTAINERS) {
    const opened = await open(worker, files, callbacks);
    files = opened.files;
    messages.push(...opened.messages);
  }
  return { files, messages };
}

async function filesOfEntry(entry) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    return [{ file, path: entry.fullPath.replace(/^\/+/, '') }];
  }
  const reader = entry.createReader();
  const found = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    for (const child of batch) found.push(...(await filesOfEntry(child)));
  }
  return found;
}

// The files of a drop, folders walked; entries must be taken before the
// drop event ends, their contents may be read later.
export function takeDrop(dataTransfer) {
  const taken = [...dataTransfer.items]
    .filter((item) => item.kind === 'file')
    .map((item) => ({ entry: item.webkitGetAsEntry?.() ?? null, file: item.getAsFile() }));
  return (async () => {
    const found = [];
    for (const { entry, file } of taken) {
      if (entry) found.push(...(await filesOfEntry(entry).catch(() => (file ? [{ file, path: file.name }] : []))));
      else if (file) found.push({ file, path: file.name });
    }
    return found;
  })();
}

// The files of a file or folder input, which is emptied for the next pick.
export function takeInput(input) {
  const picked = [...input.files].map((file) => ({ file, path: file.webkitRelativePath || file.name }));
  input.value = '';
  return picked;
}

// Each file with its kind (a KIND), width and height, from its trailer.
export async function classify(worker, incoming) {
  const { kinds } = await worker.request({ type: 'classify', files: incoming.map((f) => f.file) });
  return incoming.map((f, i) => ({
    ...f, ...kinds[i], isPicture: kinds[i].kind === KIND.PICTURE, unreadable: kinds[i].kind === KIND.UNREADABLE,
  }));
}

// What the user is told of a file that is no picture: {key, params}, or null.
export function complaintAbout(entry) {
  const name = entry.path;
  if (entry.kind === KIND.UNREADABLE) return { key: 'unreadable', params: { name } };
  if (entry.kind === KIND.OTHER && !isPaletteName(entry.path)) return { key: 'notPicture', params: { name } };
  return null;
}

// Whether a file may be chosen to colour pictures.
export const isPaletteCandidate = (entry) => entry.kind === KIND.PALETTE || (entry.kind === KIND.OTHER && isPaletteName(entry.path));
