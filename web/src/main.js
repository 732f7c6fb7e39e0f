// The page: files come in by drop or pick, pictures are found by their
// trailers, paired with palettes, decoded in the worker and shown in the
// gallery and the viewer; PNGs and a ZIP of them are written on request.
// This module makes the parts and holds the steps that span several of
// them; what the page holds is the album's, what it shows each part's own.
import { Album } from './album.js';
import { Cursor } from './cursor.js';
import { DecodeQueue, decodeFile } from './decoding.js';
import { Gallery } from './gallery.js';
import { LANGUAGES, language, resultText, setLanguage, t } from './i18n.js';
import { classify, complaintAbout, openContainers, takeDrop, takeInput } from './intake.js';
import { pairAll, servedPalette } from './pairing.js';
import { RESULT } from './results.js';
import { sampleFiles } from './sample.js';
import { Saving } from './saving.js';
import { Messages, Progress } from './status.js';
import { Viewer } from './viewer.js';
import { DecoderWorker } from './worker-client.js';
import { Work } from './work.js';

const $ = (id) => document.getElementById(id);
const root = document.documentElement;

// For tests and tools: how large the decoder's memory grew, after a decode or a save.
const worker = new DecoderWorker({ onMemory: (bytes) => { root.dataset.decoderBytes = String(bytes); } });
const work = new Work(root);
const album = new Album();
const messages = new Messages($('messages'));
const progress = new Progress({ box: $('busy'), label: $('busy-label'), bar: $('progress') });
const viewer = new Viewer(
  {
    viewer: $('viewer'), name: $('picture-name'), size: $('picture-size'), canvas: $('view'), scroller: $('scroller'),
    spacer: $('spacer'), strip: $('strip'), source: $('palette-source'), choice: $('palette-choice'),
    savePng: $('save-png'), useForAll: $('use-for-all'), zoom: $('zoom'),
  },
  album,
  { onChoosePalette: choosePalette, onUseForAll: (picture) => work.track(work.affectsColours(useForAll(picture))) },
);
const cursor = new Cursor(viewer.view, {
  scroller: $('scroller'), pointer: $('pointer'), mark: $('cursor'), strip: $('strip'), stripMark: $('strip-mark'),
});
const gallery = new Gallery(
  { section: $('gallery'), title: $('gallery-title'), list: $('thumbnails'), saveAll: $('save-all') },
  album,
  choose,
);
const decoding = new DecodeQueue(decode, work);
const saving = new Saving({ worker, work, progress, messages, view: viewer.view });

const reasonOf = (error) => String(error.message || error);

// ----- files in -----

// Takes files in; settles once they are paired and the pictures among them
// are queued to decode (a save waits for that much, not for the decoding).
function addFiles(incoming) {
  if (incoming.length === 0) return Promise.resolve();
  return work.affectsColours(takeIn(incoming));
}

async function takeIn(incoming) {
  const batch = album.newBatch();
  const { generation } = album;
  const current = () => generation === album.generation;  // not cleared meanwhile
  const tellFailure = (error) => {
    if (current()) messages.tell('failed', { name: incoming[0].path, reason: reasonOf(error) });
  };
  let entries;
  let opening = false;
  try {
    await worker.ready;
    const opened = await openContainers(worker, incoming, {
      onOpening: (key, name) => {
        opening = true;
        progress.start(key, { name });
      },
      onProgress: (fraction) => progress.advance(fraction),
    });
    if (opening) progress.stop();
    opening = false;
    if (!current()) return;
    for (const { key, params, level } of opened.messages) messages.tell(key, params, level);
    if (opened.files.length === 0) return;
    const found = opened.files.map((f) => ({ ...f, batch }));
    for (const picture of album.forgetReplaced(found)) leaveOut(picture);
    entries = await classify(worker, found);
  } catch (error) {
    if (opening) progress.stop();
    tellFailure(error);
    return;
  }
  if (!current()) return;
  const added = album.add(entries);
  for (const entry of entries) {
    const complaint = complaintAbout(entry);
    if (complaint) messages.tell(complaint.key, complaint.params);
  }
  // A palette that comes after its picture serves it as if it came with it.
  try {
    await pairAll(worker, album.pictures, album.files);
  } catch (error) {
    tellFailure(error);
    return;
  }
  if (!current()) return;
  for (const picture of album.pictures) picture.served = servedPalette(picture);
  $('clear').disabled = false;
  gallery.add(added);
  viewer.filesChanged();
  for (const picture of [...album.pictures]) {
    if (album.has(picture) && picture.status === 'ready' && picture.served.file !== picture.decodedWith) {
      await recolour(picture);
    }
  }
  decoding.add(added);
}

// ----- decoding -----

async function decode(picture) {
  if (!album.has(picture)) return;
  const { entry } = picture;
  const name = entry.path;
  picture.served = servedPalette(picture);
  const palette = picture.served.file;
  picture.status = 'decoding';
  progress.start('decoding', { name });
  gallery.update(picture);
  const answer = await decodeFile(worker, picture, palette?.file ?? null, (fraction) => {
    picture.progress = fraction;
    progress.advance(fraction);
    gallery.update(picture);
  });
  progress.stop();
  if (!album.has(picture)) return;  // cleared meanwhile
  const size = { name, width: entry.width, height: entry.height };
  if (answer.result === RESULT.TOO_LARGE) {
    leaveOut(picture);
    messages.tell('tooLarge', size);
    return;
  }
  if (answer.result !== RESULT.OK) {
    leaveOut(picture);
    messages.tell('failed', { name, reason: resultText(answer.result, answer.text ?? '') });
    return;
  }
  if (answer.width === 0 || answer.height === 0) {
    leaveOut(picture);
    messages.tell('noPixels', size, 'warning');
    return;
  }
  Object.assign(picture, {
    status: 'ready',
    width: answer.width,
    height: answer.height,
    rowsInFile: answer.rowsInFile,
    indices: answer.indices,
    colours: answer.colours,
    decodedWith: palette,
  });
  if (answer.rowsInFile < answer.height) {
    messages.tell('truncated', { name, rows: answer.rowsInFile, height: answer.height }, 'warning');
  }
  picture.served = servedPalette(picture);
  if (picture.served.file !== palette) await work.affectsColours(recolour(picture));
  if (!album.has(picture)) return;
  gallery.update(picture);
  if (album.chosen === picture) open(picture);
  else if (!album.selected) show(picture);
}

// The colours of the palette that now serves `picture`, applied.
async function recolour(picture) {
  const served = servedPalette(picture);
  let colours = null;
  try {
    ({ colours } = await worker.request({ type: 'palette', file: served.file?.file ?? null }));
  } catch (error) {
    if (album.has(picture)) messages.tell('failed', { name: served.file?.path ?? picture.entry.path, reason: reasonOf(error) });
  }
  if (!colours || !album.has(picture)) return;  // the colours stay as they were
  Object.assign(picture, { colours, served, decodedWith: served.file });
  if (picture === album.selected) viewer.recolour();
  gallery.redraw(picture);
}

// The picture leaves the page: failed, or replaced by a file that came again.
function leaveOut(picture) {
  const wasShown = album.selected === picture;
  album.forget(picture);
  decoding.forget(picture);
  gallery.remove(picture);
  if (wasShown) show(null);
  viewer.refresh();
}

// ----- choosing and showing -----

function show(picture) {
  album.selected = picture;
  gallery.markCurrent(picture);
  viewer.show(picture);
  cursor.reset();
}

// How the focus moves, by one rule: Enter or Space on a thumbnail shows its
// picture (at once if it is decoded, else as soon as it is, ahead of the
// others) and moves the focus to the picture itself, where the arrow keys
// read its pixels, provided the focus is still on that thumbnail then;
// Escape on the picture brings the focus back to its thumbnail. A pointer's
// choice leaves the focus where it is. Nothing else moves it: no picture
// decoding, however many, takes the focus from a thumbnail.
let chosenByKey = null;

function choose(picture, { byKeyboard }) {
  album.chosen = picture;
  chosenByKey = byKeyboard ? picture : null;
  if (picture.status === 'ready') open(picture);
  else decoding.prefer(picture);
}

// Shows the picture the user chose, and brings the viewer into sight.
function open(picture) {
  show(picture);
  viewer.bringIntoView();
  if (chosenByKey === picture && gallery.hasFocus(picture)) viewer.focusPicture();
  chosenByKey = null;
}

$('scroller').addEventListener('keydown', (event) => {
  if (event.key !== 'Escape' || !album.selected || !gallery.has(album.selected) || $('gallery').hidden) return;
  event.preventDefault();
  gallery.focus(album.selected);
});

// ----- palettes -----

function choosePalette(picture, choice) {
  picture.choice = choice;
  work.track(work.affectsColours(recolour(picture)));
}

// The shown picture's choice serves every picture, those still to decode too.
async function useForAll(shown) {
  const { choice } = shown;
  for (const picture of album.pictures) picture.choice = choice;
  for (const picture of [...album.pictures]) {
    if (album.has(picture) && picture.status === 'ready') await recolour(picture);
  }
}

// ----- saving -----

$('save-png').addEventListener('click', () => {
  if (album.selected) work.track(saving.savePng(album.selected, (picture) => album.has(picture)));
});

$('save-all').addEventListener('click', () => {
  const ready = () => [...album.pictures].filter((picture) => picture.status === 'ready');
  work.track(saving.saveAll(ready, () => decoding.whenIdle()));
});

// ----- words -----

function applyLanguage() {
  root.lang = language();
  document.title = t('title');
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
  for (const button of document.querySelectorAll('[data-lang]')) {
    button.setAttribute('aria-pressed', String(button.dataset.lang === language()));
  }
  messages.render();
  progress.render();
  gallery.renderWords();
  viewer.renderWords();
  cursor.renderWords();
}

for (const button of document.querySelectorAll('[data-lang]')) {
  button.addEventListener('click', () => {
    if (LANGUAGES.includes(button.dataset.lang)) setLanguage(button.dataset.lang);
    applyLanguage();
  });
}

// ----- the controls -----

$('clear').addEventListener('click', () => {
  album.clear();
  decoding.clear();
  worker.fail(new Error('cleared'));
  messages.clear();
  progress.stop();
  gallery.clear();
  show(null);
  chosenByKey = null;
  $('clear').disabled = true;
  // The button goes disabled under the focus; the next step is new files.
  $('drop-target').focus();
});

$('drop-target').addEventListener('click', () => $('pick-files').click());

$('try-sample').addEventListener('click', () => {
  work.track(addFiles(sampleFiles().map((file) => ({ file, path: file.name }))));
});

const drop = $('drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  work.track(work.affectsColours(takeDrop(event.dataTransfer).then(addFiles)));
});

for (const input of [$('pick-files'), $('pick-folder')]) {
  input.addEventListener('change', () => work.track(addFiles(takeInput(input))));
}

applyLanguage();
