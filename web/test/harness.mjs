// Drives the built page in Debian's Chromium, headless, through
// playwright-core, and reads what ecgconv makes of the same files, so that
// the page is checked against the converter rather than against itself.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

import { decode as decodePng } from 'fast-png';
import { chromium } from 'playwright-core';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const SAMPLE = join(ROOT, 'samples', 'vemlot.ECG');
export const SAMPLE_PALETTE = join(ROOT, 'samples', 'vemlot.EPL');
const PAGE = process.env.VEMLOT_PAGE ?? join(ROOT, 'build', 'web', 'index.html');
const ECGCONV = process.env.VEMLOT_ECGCONV ?? join(ROOT, 'build', 'native', 'tools', 'ecgconv');
export const OUTPUT = process.env.VEMLOT_TEST_OUTPUT ?? join(ROOT, 'build', 'web', 'test-output', 'manual');

function onPath(program) {
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    const candidate = join(folder, program);
    if (existsSync(candidate)) return candidate;
  }
  throw new Error(`${program} is not on PATH (scripts/install-deps.sh installs it)`);
}

// A fresh folder for one test's files.
export function scratch(name) {
  const folder = join(OUTPUT, name);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  return folder;
}

// ----- fixtures -----

// The 32-byte trailer of a picture (".ECG") or palette (".EPL"): width and
// height big-endian at +4 and +6, the tag "EEL " at +16, the type at +20.
export function trailer(type, width, height) {
  const bytes = new Uint8Array(32);
  const view = new DataView(bytes.buffer);
  view.setUint16(4, width);
  view.setUint16(6, height);
  bytes.set(new TextEncoder().encode(`EEL ${type}`), 16);
  return bytes;
}

export function pictureFile(width, height, pixel = (x, y) => (x + y * width) & 0xff) {
  const bytes = new Uint8Array(width * height + 32);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) bytes[y * width + x] = pixel(x, y);
  bytes.set(trailer('.ECG', width, height), width * height);
  return bytes;
}

// A tagged palette of 256 colour words from `colour(index)` -> [r, g, b] in
// 5-bit levels: green 15-11, red 10-6, blue 5-1.
export function paletteFile(colour, tagged = true) {
  const bytes = new Uint8Array(512 + (tagged ? 32 : 0));
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < 256; i++) {
    const [r, g, b] = colour(i);
    view.setUint16(2 * i, (g << 11) | (r << 6) | (b << 1));
  }
  if (tagged) bytes.set(trailer('.EPL', 16, 16), 512);
  return bytes;
}

export const widen = (level) => (level << 3) | (level >> 2);

// ----- ecgconv -----

// The bytes of ecgconv's PNG of `picture` (palette looked up beside it, or given).
// A damaged picture's conversion ends with status 1 and says so; its PNG is
// written all the same. `claimedSize`: the size its trailer claims (ecgconv's
// --claimed-size), the missing rows as index 0.
export async function ecgconvPngBytes(picture, { palette, claimedSize } = {}) {
  if (!existsSync(ECGCONV)) throw new Error(`${ECGCONV} is missing: build the native preset first`);
  const folder = join(OUTPUT, 'ecgconv', String(Math.random()).slice(2));
  mkdirSync(folder, { recursive: true });
  const args = ['-o', folder, ...(palette ? ['-p', palette] : []), ...(claimedSize ? ['--claimed-size'] : []), picture];
  try {
    await promisify(execFile)(ECGCONV, args);
  } catch (error) {
    if (error.code !== 1 || !/, damaged: holds /.test(error.stderr)) throw error;
  }
  const name = picture.replace(/^.*\//, '').replace(/(.)\.[^.]*$/, '$1');
  return readFileSync(join(folder, `${name}.png`));
}

// ecgconv's PNG of `picture`, read: {width, height, indices, palette: [[r, g, b], ...]}.
export async function ecgconvPng(picture, options) {
  return readIndexedPng(await ecgconvPngBytes(picture, options));
}

// The page's file must be ecgconv's, byte for byte; told by size and the
// first byte that differs, not by a dump of both.
export function assertSameBytes(assert, page, ecgconv, what) {
  const a = Buffer.from(page);
  const b = Buffer.from(ecgconv);
  if (a.equals(b)) return;
  let at = 0;
  while (at < Math.min(a.length, b.length) && a[at] === b[at]) at++;
  assert.fail(`${what}: the page's ${a.length} bytes differ from ecgconv's ${b.length} at byte ${at}`);
}

export function readIndexedPng(bytes) {
  const png = decodePng(bytes, { checkCrc: true });
  if (png.palette === undefined || png.depth !== 8 || png.channels !== 1) throw new Error('not an 8-bit indexed PNG');
  return { width: png.width, height: png.height, indices: Uint8Array.from(png.data), palette: png.palette };
}

// ----- the page -----

export const PAGE_FILE = PAGE;

// A phone's screen: the page as a phone's browser lays it out, touch and all.
export const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

// `url` defaults to the built page opened from disk; `browsing` holds more
// of Playwright's context options (hasTouch, isMobile, javaScriptEnabled).
export async function openPage({
  locale = 'en-US', viewport = { width: 1280, height: 900 }, url, deviceScaleFactor = 1, ...browsing
} = {}) {
  if (!existsSync(PAGE)) throw new Error(`${PAGE} is missing: build the web preset first`);
  const browser = await chromium.launch({
    executablePath: onPath('chromium'),
    // Chromium's sandbox refuses to start as root; CI runs as root.
    args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
  const context = await browser.newContext({ locale, viewport, deviceScaleFactor, acceptDownloads: true, ...browsing });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(new Error(message.text()));
  });
  await page.goto(url ?? pathToFileURL(PAGE).href);
  return {
    page,
    context,
    errors,
    async close() {
      await browser.close();
    },
  };
}

// Drops files on the page as a user would: a drop event whose DataTransfer
// holds them. `files` are [name, bytes] or paths. `settled: false` returns
// as soon as the page has the drop, with its work still under way.
export async function drop(page, files, { settled = true } = {}) {
  const payload = files.map((f) => {
    const [name, bytes] = typeof f === 'string' ? [f.replace(/^.*\//, ''), readFileSync(f)] : f;
    return { name, data: Buffer.from(bytes).toString('base64') };
  });
  const dataTransfer = await page.evaluateHandle((list) => {
    const transfer = new DataTransfer();
    for (const { name, data } of list) {
      transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    }
    return transfer;
  }, payload);
  await page.dispatchEvent('#drop', 'drop', { dataTransfer });
  if (settled) await settle(page);
}

// Picks a folder from disk through the page's folder input.
export async function pickFolder(page, folder) {
  await page.setInputFiles('#pick-folder', folder);
  await settle(page);
}

// Chooses `paths` through the file chooser, or the folder `paths` through
// the folder chooser, and returns the milliseconds from the input's change
// event to the first frame drawn after the page has settled, timed in the
// page itself so that the test's own round trips are not counted.
export async function timedPick(page, paths, { folder = false } = {}) {
  const input = folder ? '#pick-folder' : '#pick-files';
  await page.evaluate((selector) => {
    window.vemlotPicked = new Promise((resolve) => {
      document.querySelector(selector).addEventListener('change', () => {
        const start = performance.now();
        const watch = new MutationObserver(() => {
          if (document.documentElement.dataset.working !== '0') return;
          watch.disconnect();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
        });
        watch.observe(document.documentElement, { attributes: true, attributeFilter: ['data-working'] });
      }, { capture: true, once: true });
    });
  }, input);
  await page.setInputFiles(input, paths);
  return page.evaluate(() => window.vemlotPicked);
}

export async function settle(page) {
  await page.waitForFunction(() => document.documentElement.dataset.working === '0');
  // the view draws on the next animation frame
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Empties the page with its own Clear button, as a user starts over.
export async function clearPage(page) {
  if (await page.isEnabled('#clear')) await page.click('#clear');
  await settle(page);
}

// The gallery's groups of a container's folders as the screen shows them:
// each group's heading with the titles of its thumbnails.
export async function galleryGroups(page) {
  return page.locator('#thumbnails > li.folder-group').evaluateAll((groups) =>
    groups.map((g) => [g.querySelector('h3').textContent, [...g.querySelectorAll('button')].map((b) => b.title)]));
}

// Clicks the thumbnail titled `title`; the name the viewer then shows.
export async function showThumbnail(page, title) {
  await page.click(`#thumbnails button[title="${title}"]`);
  await settle(page);
  return page.textContent('#picture-name');
}

export async function messages(page) {
  return page.locator('#messages li span').allTextContents();
}

// The picture as the canvas shows it: for each picture pixel, the RGB of
// the device pixel at the centre of its zoomed square; also where it sits.
export async function shownPicture(page, width, height) {
  const shown = await page.evaluate(
    ({ width, height }) => {
      const canvas = document.getElementById('view');
      const { left, top, zoom, ratio } = Object.fromEntries(
        Object.entries(canvas.dataset).map(([k, v]) => [k, Number(v)]),
      );
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const rgb = new Uint8Array(width * height * 3);
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const dx = Math.floor((left + (x + 0.5) * zoom) * ratio);
          const dy = Math.floor((top + (y + 0.5) * zoom) * ratio);
          const at = 4 * (dy * canvas.width + dx);
          rgb.set([data[at], data[at + 1], data[at + 2]], 3 * (y * width + x));
        }
      }
      let binary = '';
      for (const byte of rgb) binary += String.fromCharCode(byte);
      return { left, top, zoom, ratio, rgb: btoa(binary) };
    },
    { width, height },
  );
  return { ...shown, rgb: Buffer.from(shown.rgb, 'base64') };
}

// The RGB bytes an indexed picture stands for.
export function coloursOf({ indices, palette }) {
  const rgb = new Uint8Array(indices.length * 3);
  indices.forEach((index, i) => rgb.set(palette[index], 3 * i));
  return rgb;
}

// Clicks `selector` and returns the downloaded file's name and bytes.
export async function download(page, selector) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const path = join(OUTPUT, 'downloads', String(Math.random()).slice(2), file.suggestedFilename());
  mkdirSync(dirname(path), { recursive: true });
  await file.saveAs(path);
  await settle(page);
  return { name: file.suggestedFilename(), bytes: readFileSync(path) };
}

export function writeFixture(folder, name, bytes) {
  const path = join(folder, name);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
  return path;
}

// The page's PLTE must be ecgconv's: entry for entry, and as long, since
// both stop at the highest index a picture uses.
export function assertSamePalette(assert, page, ecgconv, what) {
  assert.deepEqual(page, ecgconv, `${what}: palette`);
}
