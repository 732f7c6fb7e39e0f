// The page: files come in by drop or pick, pictures are found by their
// trailers, paired with palettes, decoded in the worker and shown; PNGs and
// a ZIP of them are written on request.
import { Zip, ZipPassThrough } from 'fflate';

import { LANGUAGES, language, resultText, setLanguage, t } from './i18n.js';
import { asciiLower, nameOf, pairPalette, pngName } from './pairing.js';
import { KIND, RESULT } from './results.js';
import { PictureView, drawThumbnail, hexColour } from './view.js';
import { DecoderWorker } from './worker-client.js';

const $ = (id) => document.getElementById(id);

// Pictures at most this large are copied to be written as PNG, so the view
// keeps its pixels meanwhile; larger ones lend theirs to the worker.
const COPY_FOR_PNG_BYTES = 64 << 20;

const worker = new DecoderWorker();
const view = new PictureView({ scroller: $('scroller'), spacer: $('spacer'), canvas: $('view') });

// Every file dropped so far: {file, path, kind, width, height}.
let files = [];
// Each picture among them: {entry, status ('waiting', 'decoding', 'ready'),
// progress, width, height, rowsInFile, indices, colours, choice, served, decodedWith}.
// `choice` is 'found', 'grey' or a palette's entry; `served` is {file, source}.
let pictures = [];
let selected = null;
// What the page tells the user: {key, params, level}.
let messages = [];
let busy = null;  // {key, params, progress}
let clearings = 0;  // how many times Clear was pressed: work begun before it is dropped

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
  $('progress').value = busy.progress;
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

// A file dropped again under a path already known replaces the earlier one.
function forgetPaths(paths) {
  files = files.filter((f) => !paths.has(f.path));
  for (const picture of pictures.filter((p) => paths.has(p.entry.path))) forget(picture);
  for (const picture of pictures) {
    if (typeof picture.choice !== 'string' && paths.has(picture.choice.path)) picture.choice = 'found';
  }
}

async function addFiles(incoming) {
  if (incoming.length === 0) return;
  forgetPaths(new Set(incoming.map((f) => f.path)));
  const generation = clearings;
  let kinds;
  try {
    ({ kinds } = await worker.request({ type: 'classify', files: incoming.map((f) => f.file) }));
  } catch (error) {
    if (generation === clearings) tell('failed', { name: incoming[0].path, reason: String(error.message || error) });
    return;
  }
  if (generation !== clearings) return;  // cleared while the files were looked at
  const added = incoming.map((f, i) => ({ ...f, ...kinds[i], isPicture: kinds[i].kind === KIND.PICTURE }));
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
  for (const picture of pictures) picture.served = servedPalette(picture);
  $('clear').disabled = false;
  renderAll();
  for (const picture of [...pictures]) {
    if (!pictures.includes(picture)) continue;  // cleared meanwhile
    if (picture.status === 'waiting') await decode(picture);
    else if (picture.status === 'ready' && picture.served.file !== picture.decodedWith) await recolour(picture);
  }
}

function servedPalette(picture) {
  if (picture.choice === 'grey') return { file: null, source: 'grey' };
  if (picture.choice !== 'found') return { file: picture.choice, source: 'chosen' };
  return pairPalette(picture.entry, files);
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
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = nameOf(picture.entry.path);
  const frame = document.createElement('span');
  frame.className = 'thumbnail';
  frame.append(canvas);
  const bar = document.createElement('progress');
  bar.max = 1;
  button.append(frame, name, bar);
  button.addEventListener('click', () => {
    if (picture.status !== 'ready') return;
    selected = picture;
    renderAll(true);
  });
  item.append(button);
  Object.assign(picture, { item, button, thumbnail: canvas, bar, drawn: false });
  return item;
}

function renderGallery() {
  const gallery = $('gallery');
  gallery.hidden = pictures.length < 2;
  $('gallery-title').textContent = t('pictures', { count: pictures.length });
  $('thumbnails').replaceChildren(...pictures.map(galleryItem));
  for (const picture of pictures) {
    picture.button.setAttribute('aria-current', String(picture === selected));
    picture.bar.hidden = picture.status === 'ready';
    picture.bar.value = picture.progress;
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
  $('picture-name').textContent = selected.entry.path;
  $('picture-size').textContent = t('size', { width: selected.width, height: selected.height });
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
  $('save-all').disabled = !pictures.some((p) => p.status === 'ready');
  $('save-all').hidden = pictures.length < 2;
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
  if (newPicture || view.picture !== selected) view.show(selected);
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
  await track(recolour(picture));
});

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

$('scroller').addEventListener('pointermove', (event) => {
  const box = $('scroller').getBoundingClientRect();
  const pixel = view.pixelAt(event.clientX - box.left, event.clientY - box.top);
  if (pixel && pixel.index !== undefined) pointAt(describePixel(pixel), pixel.index);
  else pointAt(null, null);
});
$('scroller').addEventListener('pointerleave', () => pointAt(null, null));

$('strip').addEventListener('pointermove', (event) => {
  const strip = $('strip');
  const index = Math.min(255, Math.max(0, Math.floor((event.offsetX / strip.clientWidth) * 256)));
  pointAt(t('stripPointer', { index, colour: hexColour(selected.colours, index) }), index);
});
$('strip').addEventListener('pointerleave', () => pointAt(null, null));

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
  setBusy('writing', { name: pngName(picture.entry.path) });
  try {
    const answer = await worker.request(
      { type: 'png', width: picture.width, height: picture.height, indices, colours: picture.colours },
      { transfer: [indices.buffer], onProgress: showProgress },
    );
    if (lend) picture.indices = answer.indices;
    if (!answer.png) throw answer.result === RESULT.TOO_LARGE ? new RangeError(answer.error) : new Error(answer.error);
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

async function savePng() {
  const picture = selected;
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
  $('clear').disabled = true;
  renderAll(true);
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
  track(takeDrop(event.dataTransfer).then(addFiles));
});

for (const input of [$('pick-files'), $('pick-folder')]) {
  input.addEventListener('change', () => {
    const picked = [...input.files].map((file) => ({ file, path: file.webkitRelativePath || file.name }));
    input.value = '';
    track(addFiles(picked));
  });
}

applyLanguage();
