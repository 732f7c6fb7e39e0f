// The page: files come in by drop or pick, pictures are found by their
// trailers, paired with palettes, decoded in the worker and shown; PNGs and
// a ZIP of them are written on request.
import { Zip, ZipPassThrough } from 'fflate';

import { galleryGroups, openDiskImages } from './disk-gallery.js';
import { LANGUAGES, imagingText, language, resultText, setLanguage, t } from './i18n.js';
import { asciiLower, folderOf, nameOf, pngName } from './paths.js';
import { IMAGING, KIND, RESULT, SOURCE } from './results.js';
import { sampleFiles } from './sample.js';
import { PictureView, drawThumbnail, hexColour } from './view.js';
import { DecoderWorker } from './worker-client.js';

const $ = (id) => document.getElementById(id);

// Pictures at most this large are copied to be written as PNG, so the view
// keeps its pixels meanwhile; larger ones lend theirs to the worker.
const COPY_FOR_PNG_BYTES = 64 << 20;

const worker = new DecoderWorker();
const view = new PictureView({ scroller: $('scroller'), spacer: $('spacer'), canvas: $('view') });

// Every file dropped so far: {file, path, batch, kind, width, height};
// `batch` counts the drops and picks, from 1.
let files = [];
let batches = 0;
// Each picture among them: {entry, status ('waiting', 'decoding', 'ready'),
// progress, width, height, rowsInFile, indices, colours, choice, found, served, decodedWith}.
// `choice` is 'found', 'grey' or a palette's entry; `found` and `served` are
// {file, source}: what the lookup finds, and what serves.
let pictures = [];
let selected = null;
// What the page tells the user: {key, params, level}.
let messages = [];
let busy = null;  // {key, params, progress}
let clearings = 0;  // how many times Clear was pressed: work begun before it is dropped
// Work under way that may change the colours a picture shows: files being
// paired, palettes being applied. A save waits for what was begun before it.
const colouring = new Set();
function affectsColours(task) {
  colouring.add(task);
  task.finally(() => colouring.delete(task)).catch(() => {});
  return task;
}
const whenColoured = () => Promise.allSettled([...colouring]);

// How many drops and saves are under way, on the root element as
// data-working, so that a test or a tool can wait for the page to settle.
let working = 0;
async function track(task) {
  document.documentElement.dataset.working = String(++working);
  try {
    return await task;
  } catch (error) {
    console.error(error);  // already told on the page where the user can act on it
  } finally {
    document.documentElement.dataset.working = String(--working);
  }
}
document.documentElement.dataset.working = '0';

// ----- words -----

function applyLanguage() {
  document.documentElement.lang = language();
  document.title = t('title');
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
  for (const button of document.querySelectorAll('[data-lang]')) {
    button.setAttribute('aria-pressed', String(button.dataset.lang === language()));
  }
  renderAll();
}

for (const button of document.querySelectorAll('[data-lang]')) {
  button.addEventListener('click', () => {
    if (LANGUAGES.includes(button.dataset.lang)) setLanguage(button.dataset.lang);
    applyLanguage();
  });
}

// ----- messages -----

function tell(key, params, level = 'error') {
  messages.push({ key, params, level });
  renderMessages();
}

function renderMessages() {
  const list = $('messages');
  list.replaceChildren(
    ...messages.map((message) => {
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
        messages = messages.filter((m) => m !== message);
        renderMessages();
      });
      item.append(text, dismiss);
      return item;
    }),
  );
}

// ----- progress -----

function setBusy(key, params, progress = 0) {
  busy = key ? { key, params, progress } : null;
  renderBusy();
}

function renderBusy() {
  $('busy').hidden = !busy;
  if (!busy) return;
  $('busy-label').textContent = t(busy.key, busy.params);
  // null: how far is not known (the PNG writer tells nothing until done)
  if (busy.progress === null) $('progress').removeAttribute('value');
  else $('progress').value = busy.progress;
}

function showProgress(progress) {
  if (busy) {
    busy.progress = progress;
    $('progress').value = progress;
  }
}

// ----- files in -----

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
function takeDrop(dataTransfer) {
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

const isPaletteName = (path) => asciiLower(nameOf(path)).endsWith('.epl');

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

function forgetReplaced(incoming) {
  const gone = new Set(files.filter((f) => incoming.some((later) => replaces(later, f))));
  files = files.filter((f) => !gone.has(f));
  for (const picture of pictures.filter((p) => gone.has(p.entry))) forget(picture);
  for (const picture of pictures) {
    if (gone.has(picture.choice)) picture.choice = 'found';
  }
}

function addFiles(incoming) {
  if (incoming.length === 0) return Promise.resolve();
  const batch = ++batches;
  return affectsColours(
    withDiskImagesOpened(incoming).then((found) => found.length > 0 && addBatch(found.map((f) => ({ ...f, batch })))),
  );
}

// The files with each disk image among them replaced by the pictures and
// palettes inside it.
async function withDiskImagesOpened(incoming) {
  const generation = clearings;
  let opened;
  let reading = false;
  const onOpening = (name) => {
    reading = true;
    setBusy('opening', { name });
  };
  try {
    await worker.ready;
    opened = await openDiskImages(worker, incoming, { onOpening, onProgress: showProgress });
  } catch (error) {
    if (generation === clearings) tell('failed', { name: incoming[0].path, reason: String(error.message || error) });
    return [];
  } finally {
    if (reading) setBusy(null);
  }
  if (generation !== clearings) return [];
  for (const { key, params, level } of opened.messages) tell(key, params, level);
  return opened.files;
}

async function addBatch(incoming) {
  forgetReplaced(incoming);
  const generation = clearings;
  let kinds;
  try {
    await worker.ready;
    ({ kinds } = await worker.request({ type: 'classify', files: incoming.map((f) => f.file) }));
  } catch (error) {
    if (generation === clearings) tell('failed', { name: incoming[0].path, reason: String(error.message || error) });
    return;
  }
  if (generation !== clearings) return;  // cleared while the files were looked at
  const added = incoming.map((f, i) => ({
    ...f, ...kinds[i], isPicture: kinds[i].kind === KIND.PICTURE, unreadable: kinds[i].kind === KIND.UNREADABLE,
  }));
  files = files.concat(added);
  for (const entry of added) {
    const name = entry.path;
    if (entry.kind === KIND.UNREADABLE) tell('unreadable', { name });
    else if (entry.kind === KIND.OTHER && !isPaletteName(entry.path)) tell('notPicture', { name });
    else if (entry.kind === KIND.PICTURE) {
      pictures.push({ entry, status: 'waiting', progress: 0, width: entry.width, height: entry.height, choice: 'found' });
    }
  }
  // A palette dropped after its picture serves it as if dropped with it.
  try {
    await pairAll();
  } catch (error) {
    if (generation === clearings) tell('failed', { name: incoming[0].path, reason: String(error.message || error) });
    return;
  }
  if (generation !== clearings) return;
  for (const picture of pictures) picture.served = servedPalette(picture);
  $('clear').disabled = false;
  renderAll();
  for (const picture of [...pictures]) {
    if (!pictures.includes(picture)) continue;  // cleared meanwhile
    if (picture.status === 'waiting') await decode(picture);
    else if (picture.status === 'ready' && picture.served.file !== picture.decodedWith) await recolour(picture);
  }
}

// Each picture's palette as the decoder's lookup finds it among the files of
// its folder, asked in one request for all of them.
async function pairAll() {
  const asks = pictures.map((picture) => {
    const folder = folderOf(picture.entry.path);
    // Latest first: of two loose files of one name, the one added last serves.
    const candidates = files.filter((f) => f !== picture.entry && folderOf(f.path) === folder).reverse();
    const served = (f) => !f.isPicture && !f.unreadable;
    return { candidates, name: nameOf(picture.entry.path), files: candidates.map((f) => ({ name: nameOf(f.path), serves: served(f) })) };
  });
  const { pairs } = await worker.request({ type: 'pair', pictures: asks.map(({ name, files: named }) => ({ name, files: named })) });
  const sourceName = (number) => Object.keys(SOURCE).find((name) => SOURCE[name] === number);
  pictures.forEach((picture, i) => {
    const { index, source } = pairs[i];
    picture.found = index < 0 ? { file: null, source: 'none' } : { file: asks[i].candidates[index], source: sourceName(source) };
  });
}

function servedPalette(picture) {
  if (picture.choice === 'grey') return { file: null, source: 'grey' };
  if (picture.choice !== 'found') return { file: picture.choice, source: 'chosen' };
  return picture.found;
}

// ----- decoding -----

function forget(picture) {
  pictures = pictures.filter((p) => p !== picture);
  if (selected === picture) selected = null;
}

async function decode(picture) {
  const { entry } = picture;
  const name = entry.path;
  const palette = picture.served.file;
  picture.status = 'decoding';
  setBusy('decoding', { name });
  renderGallery();
  let answer;
  try {
    answer = await worker.request(
      { type: 'decode', file: entry.file, palette: palette?.file ?? null },
      {
        onProgress: (progress) => {
          picture.progress = progress;
          showProgress(progress);
          if (picture.bar) picture.bar.value = progress;
        },
      },
    );
  } catch (error) {
    answer = { result: RESULT.READ_FAILED, text: String(error.message || error) };
  } finally {
    setBusy(null);
  }
  // For tests and tools: how large the decoder's memory grew.
  if (answer.heapBytes) document.documentElement.dataset.decoderBytes = String(answer.heapBytes);
  if (!pictures.includes(picture)) return;  // cleared meanwhile
  const size = { name, width: entry.width, height: entry.height };
  if (answer.result === RESULT.TOO_LARGE) {
    forget(picture);
    tell('tooLarge', size);
  } else if (answer.result !== RESULT.OK) {
    forget(picture);
    tell('failed', { name, reason: resultText(answer.result, answer.text ?? '') });
  } else if (answer.width === 0 || answer.height === 0) {
    forget(picture);
    tell('noPixels', size, 'warning');
  } else {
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
      tell('truncated', { name, rows: answer.rowsInFile, height: answer.height }, 'warning');
    }
    if (!selected) selected = picture;
    picture.served = servedPalette(picture);
    if (picture.served.file !== palette) await recolour(picture);
  }
  renderAll(picture === selected);
}

async function recolour(picture) {
  const served = servedPalette(picture);
  let colours = null;
  try {
    ({ colours } = await worker.request({ type: 'palette', file: served.file?.file ?? null }));
  } catch (error) {
    if (pictures.includes(picture)) {
      tell('failed', { name: served.file?.path ?? picture.entry.path, reason: String(error.message || error) });
    }
  }
  if (!colours) return;  // the colours stay as they were
  Object.assign(picture, { colours, served, decodedWith: served.file });
  if (picture === selected) {
    view.recolour();
    renderStrip();
    renderViewerText();
  }
  if (picture.thumbnail) drawThumbnail(picture.thumbnail, picture);
}

// ----- the gallery -----

// Each picture's item is made once and kept: a gallery of many pictures is
// not redrawn whole each time one of them is decoded.
function galleryItem(picture) {
  if (picture.item) return picture.item;
  const item = document.createElement('li');
  const button = document.createElement('button');
  button.type = 'button';
  button.title = picture.entry.path;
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
  button.append(frame, name, folder, bar);
  button.addEventListener('click', () => {
    if (picture.status !== 'ready') return;
    selected = picture;
    renderAll(true);
    bringViewerIntoView();
  });
  item.append(button);
  Object.assign(picture, { item, button, thumbnail: canvas, folder, bar, drawn: false });
  return item;
}

// Where a picture came from, for telling pictures of one name apart: its
// folder; for a loose file whose name another picture has too, which of the
// user's drops or picks brought it.
function originOf(picture) {
  const { path, batch } = picture.entry;
  const folder = folderOf(path);
  if (folder) return `${folder}/`;
  const twin = pictures.some((p) => p !== picture && p.entry.path === path);
  return twin ? t('fromBatch', { batch }) : '';
}

function bringViewerIntoView() {
  const box = $('viewer').getBoundingClientRect();
  if (box.top < 0 || box.top > window.innerHeight / 2) $('viewer').scrollIntoView({ block: 'start' });
}

function renderGallery() {
  const gallery = $('gallery');
  gallery.hidden = pictures.length < 2;
  $('gallery-title').textContent = t('pictures', { count: pictures.length });
  $('save-all').disabled = !pictures.some((p) => p.status === 'ready');
  $('thumbnails').replaceChildren(...galleryGroups(pictures, galleryItem));
  for (const picture of pictures) {
    picture.button.setAttribute('aria-current', String(picture === selected));
    picture.folder.textContent = originOf(picture);
    picture.bar.hidden = picture.status === 'ready';
    picture.bar.value = picture.progress;
    picture.bar.setAttribute('aria-label', t('decoding', { name: picture.entry.path }));
    if (picture.status === 'ready' && !picture.drawn) {
      drawThumbnail(picture.thumbnail, picture);
      picture.drawn = true;
    }
  }
}

// ----- the viewer -----

function paletteCandidates() {
  return files.filter((f) => f.kind === KIND.PALETTE || (f.kind === KIND.OTHER && isPaletteName(f.path)));
}

function renderViewerText() {
  if (!selected) return;
  const origin = selected.entry.path.includes('/') ? '' : originOf(selected);
  $('picture-name').textContent = origin ? `${selected.entry.path} (${origin})` : selected.entry.path;
  $('picture-size').textContent = t('size', { width: selected.width, height: selected.height });
  $('view').setAttribute('aria-label', t('viewLabel', { name: selected.entry.path }));
  $('scroller').setAttribute('aria-label', t('stageLabel'));
  $('strip').setAttribute('aria-label', t('stripLabel'));
  const { served } = selected;
  const name = served.file?.path;
  $('palette-source').textContent =
    served.source === 'companion' ? t('sourceCompanion', { name })
    : served.source === 'default' ? t('sourceDefault', { name })
    : served.source === 'chosen' ? t('sourceChosen', { name })
    : served.source === 'grey' ? t('sourceGrey')
    : t('sourceNone');
  const choice = $('palette-choice');
  const options = [new Option(t('choiceFound'), 'found'), new Option(t('choiceGrey'), 'grey')];
  paletteCandidates().forEach((f) => options.push(new Option(f.path, String(files.indexOf(f)))));
  choice.replaceChildren(...options);
  choice.value = typeof selected.choice === 'string' ? selected.choice : String(files.indexOf(selected.choice));
  $('save-png').disabled = false;
  $('use-for-all').hidden = pictures.length < 2;
}

function renderStrip() {
  const strip = $('strip');
  const context = strip.getContext('2d');
  const image = context.createImageData(256, 1);
  for (let i = 0; i < 256; i++) {
    image.data.set([...selected.colours.subarray(3 * i, 3 * i + 3), 255], 4 * i);
  }
  context.putImageData(image, 0, 0);
}

function renderViewer(newPicture) {
  $('viewer').hidden = !selected;
  if (!selected) {
    view.show(null);
    return;
  }
  renderViewerText();
  renderStrip();
  if (newPicture || view.picture !== selected) {
    cursor = null;
    view.show(selected);
  }
  if (!$('pointer').dataset.pointing) $('pointer').textContent = t('pointerHint');
}

function renderAll(newPicture = false) {
  renderMessages();
  renderBusy();
  renderGallery();
  renderViewer(newPicture);
}

$('zoom').addEventListener('change', () => view.setZoom($('zoom').value));

$('palette-choice').addEventListener('change', async () => {
  const value = $('palette-choice').value;
  const picture = selected;
  picture.choice = value === 'found' || value === 'grey' ? value : files[Number(value)];
  await track(affectsColours(recolour(picture)));
});

// The shown picture's choice serves every picture, those still to decode too.
async function useForAll() {
  const { choice } = selected;
  for (const picture of pictures) picture.choice = choice;
  for (const picture of [...pictures]) {
    if (pictures.includes(picture) && picture.status === 'ready') await recolour(picture);
  }
  renderAll();
}
$('use-for-all').addEventListener('click', () => track(affectsColours(useForAll())));

function describePixel(pixel) {
  return t('pointer', { ...pixel, colour: hexColour(selected.colours, pixel.index) });
}

function markStrip(index) {
  const mark = $('strip-mark');
  mark.hidden = index === null;
  if (index !== null) mark.style.left = `${((index + 0.5) / 256) * 100}%`;
}

function pointAt(text, index) {
  const pointer = $('pointer');
  pointer.textContent = text ?? t('pointerHint');
  if (text) pointer.dataset.pointing = 'yes';
  else delete pointer.dataset.pointing;
  markStrip(index);
}

// The pixel read by touch or by the keyboard, marked on the stage, since no
// pointer shows where it is: {x, y} of the picture, or null.
let cursor = null;

function placeCursor() {
  const mark = $('cursor');
  mark.hidden = !cursor || !selected;
  if (mark.hidden) return;
  const { left, top } = view.origin();
  const zoom = view.zoom;
  Object.assign(mark.style, {
    left: `${left + cursor.x * zoom}px`,
    top: `${top + cursor.y * zoom}px`,
    width: `${Math.max(zoom, 1)}px`,
    height: `${Math.max(zoom, 1)}px`,
  });
}
view.onDraw = placeCursor;

function readCursor() {
  const pixel = view.pixelOf(cursor.x, cursor.y);
  pointAt(describePixel(pixel), pixel.index);
  placeCursor();
}

function readPointer(event) {
  const box = $('scroller').getBoundingClientRect();
  const pixel = view.pixelAt(event.clientX - box.left, event.clientY - box.top);
  if (pixel) pointAt(describePixel(pixel), pixel.index);
  else pointAt(null, null);
  return pixel;
}

$('scroller').addEventListener('pointermove', (event) => {
  if (event.pointerType !== 'touch') readPointer(event);
});
// A touch reads the pixel where it lands and leaves it marked, as the finger
// hides it; dragging scrolls as ever.
$('scroller').addEventListener('pointerdown', (event) => {
  if (event.pointerType !== 'touch') return;
  const pixel = readPointer(event);
  cursor = pixel ? { x: pixel.x, y: pixel.y } : null;
  placeCursor();
});
$('scroller').addEventListener('pointerleave', (event) => {
  if (event.pointerType !== 'touch') pointAt(null, null);
});

const CURSOR_STEPS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
// The arrow keys move the pixel read by one, by ten with Shift, and scroll
// the picture to keep it in view.
$('scroller').addEventListener('keydown', (event) => {
  const step = CURSOR_STEPS[event.key];
  if (!step || !selected || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  const by = event.shiftKey ? 10 : 1;
  const clamp = (v, most) => Math.min(most, Math.max(0, v));
  cursor = cursor
    ? { x: clamp(cursor.x + step[0] * by, selected.width - 1), y: clamp(cursor.y + step[1] * by, selected.height - 1) }
    : view.firstPixelInView();
  view.reveal(cursor.x, cursor.y);
  readCursor();
});
$('scroller').addEventListener('focus', () => {
  if (!selected) return;
  cursor ??= view.firstPixelInView();
  readCursor();
});

function readStrip(event) {
  const strip = $('strip');
  const index = Math.min(255, Math.max(0, Math.floor((event.offsetX / strip.clientWidth) * 256)));
  pointAt(t('stripPointer', { index, colour: hexColour(selected.colours, index) }), index);
}
$('strip').addEventListener('pointermove', readStrip);
$('strip').addEventListener('pointerdown', readStrip);
$('strip').addEventListener('pointerleave', (event) => {
  if (event.pointerType !== 'touch') pointAt(null, null);
});

// ----- files out -----

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}

async function pngOf(picture) {
  const lend = picture.indices.byteLength > COPY_FOR_PNG_BYTES;
  const indices = lend ? picture.indices : picture.indices.slice();
  setBusy('writing', { name: pngName(picture.entry.path) }, null);
  try {
    const answer = await worker.request(
      { type: 'png', width: picture.width, height: picture.height, indices, colours: picture.colours },
      { transfer: [indices.buffer] },
    );
    if (lend) picture.indices = answer.indices;
    if (!answer.png) {
      if (answer.imaging === IMAGING.TOO_LARGE || answer.result === RESULT.TOO_LARGE) throw new RangeError(answer.text);
      throw new Error(answer.imaging !== undefined ? imagingText(answer.imaging, answer.text) : answer.error);
    }
    return answer.png;
  } finally {
    setBusy(null);
    if (lend) view.render();
  }
}

function tellWriteFailure(picture, error) {
  const name = pngName(picture.entry.path);
  if (error instanceof RangeError) tell('tooLarge', { name, width: picture.width, height: picture.height });
  else tell('failed', { name, reason: String(error.message || error) });
}

// What is saved is what the screen comes to show: files dropped and
// palettes chosen before the click are paired and applied first.
async function savePng() {
  const picture = selected;
  await whenColoured();
  if (!pictures.includes(picture)) return;  // cleared meanwhile
  try {
    download(await pngOf(picture), pngName(picture.entry.path));
  } catch (error) {
    tellWriteFailure(picture, error);
  }
}
$('save-png').addEventListener('click', () => track(savePng()));

// The PNGs keep the folders they came from, and a name taken twice gets a number.
function zipPaths(list) {
  const taken = new Set();
  return list.map((picture) => {
    const folder = picture.entry.path.includes('/') ? picture.entry.path.replace(/[^/]*$/, '') : '';
    const base = folder + pngName(picture.entry.path);
    let path = base;
    for (let n = 2; taken.has(asciiLower(path)); n++) path = base.replace(/\.png$/, `-${n}.png`);
    taken.add(asciiLower(path));
    return path;
  });
}

async function saveAll() {
  await whenColoured();
  const ready = pictures.filter((p) => p.status === 'ready');
  const paths = zipPaths(ready);
  const parts = [];
  const zip = new Zip((error, data) => {
    if (!error) parts.push(data);
  });
  for (const [i, picture] of ready.entries()) {
    try {
      const png = new Uint8Array(await (await pngOf(picture)).arrayBuffer());
      // A PNG is compressed already: it is stored as it is.
      const member = new ZipPassThrough(paths[i]);
      member.mtime = picture.entry.file.lastModified;
      zip.add(member);
      member.push(png, true);
    } catch (error) {
      tellWriteFailure(picture, error);
    }
  }
  zip.end();
  download(new Blob(parts, { type: 'application/zip' }), 'ecg-pictures.zip');
}
$('save-all').addEventListener('click', () => track(saveAll()));

$('clear').addEventListener('click', () => {
  clearings++;
  worker.fail(new Error('cleared'));
  files = [];
  pictures = [];
  selected = null;
  messages = [];
  busy = null;
  cursor = null;
  $('clear').disabled = true;
  renderAll(true);
  // The button goes disabled under the focus; the next step is new files.
  $('drop-target').focus();
});

$('drop-target').addEventListener('click', () => $('pick-files').click());

$('try-sample').addEventListener('click', () => {
  track(addFiles(sampleFiles().map((file) => ({ file, path: file.name }))));
});

// ----- drop and pick -----

const drop = $('drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) drop.classList.remove('over');
});
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  track(affectsColours(takeDrop(event.dataTransfer).then(addFiles)));
});

for (const input of [$('pick-files'), $('pick-folder')]) {
  input.addEventListener('change', () => {
    const picked = [...input.files].map((file) => ({ file, path: file.webkitRelativePath || file.name }));
    input.value = '';
    track(addFiles(picked));
  });
}

applyLanguage();
