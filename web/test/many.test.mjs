// Many pictures: the gallery costs each picture its own decode and nothing
// more, a picture the user chooses is shown at once if it is ready and
// decoded next if not, and the focus stays on the thumbnail the user put
// it on while the rest decode.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { messages, openPage, paletteFile, pictureFile, scratch, settle, timedPick, writeFixture } from './harness.mjs';

// A folder of `count` pictures of `width` x `height`, each with its companion.
function folderOf(name, count, width, height) {
  const folder = join(scratch(name), 'pictures');
  for (let n = 0; n < count; n++) {
    const base = `P${String(n).padStart(4, '0')}`;
    writeFixture(folder, `${base}.ECG`, pictureFile(width, height, (x, y) => (x + 3 * y + n) & 0xff));
    writeFixture(folder, `${base}.EPL`, paletteFile((i) => [(i + n) & 31, (i >> 3) & 31, (31 - i) & 31]));
  }
  return folder;
}

const title = (n) => `pictures/P${String(n).padStart(4, '0')}.ECG`;

async function withPage(act) {
  const session = await openPage();
  try {
    await act(session.page);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
}

// Six times the pictures may take six times as long, and a half more for
// a busy machine; a gallery that grows with the square of its pictures
// takes thirty-six.
const SLACK = 1.5;

test('the gallery of 300 pictures with palettes takes no longer a picture than one of 50', async (t) => {
  const counts = [50, 300];
  const folders = Object.fromEntries(counts.map((count) => [count, folderOf(`many-${count}`, count, 64, 48)]));
  const best = {};
  // Interleaved, and the quicker of two runs each, so that both see the same machine.
  for (let run = 0; run < 2; run++) {
    for (const count of counts) {
      await withPage(async (page) => {
        const time = await timedPick(page, folders[count], { folder: true });
        assert.equal(await page.textContent('#gallery h2'), `${count} pictures`);
        assert.equal(await page.locator('#thumbnails progress[hidden]').count(), count, 'every thumbnail drawn');
        best[count] = Math.min(best[count] ?? Infinity, time);
      });
    }
  }
  const [few, many] = counts.map((count) => best[count] / count);
  t.diagnostic(`${best[50].toFixed(0)} ms for 50 pictures, ${best[300].toFixed(0)} ms for 300`);
  assert.ok(many <= SLACK * few, `${best[300].toFixed(0)} ms for 300 pictures, ${best[50].toFixed(0)} ms for 50: ${(many / few).toFixed(2)} times as long a picture`);
});

// A long decode first, then small pictures: while the first decodes, the
// others wait, long enough for a test to act among them.
const SMALL = 20;
let queue;

before(() => {
  const folder = scratch('many-queue');
  queue = {
    large: writeFixture(folder, 'large.ECG', pictureFile(8192, 8192, (x, y) => (x ^ y) & 0xff)),
    small: Array.from({ length: SMALL }, (_, n) => writeFixture(folder, `s${String(n).padStart(2, '0')}.ECG`, pictureFile(64, 48, (x, y) => (x * y + n) & 0xff))),
  };
});

const thumbnail = (name) => `#thumbnails button[title="${name}"]`;
const drawnCount = () => document.querySelectorAll('#thumbnails progress[hidden]').length;

// Picks the large picture and the small ones, and returns once the large
// one is decoding, the small ones' thumbnails there and waiting.
async function pickQueue(page) {
  await page.setInputFiles('#pick-files', [queue.large, ...queue.small]);
  await page.waitForSelector('#busy:not([hidden])');
  await page.waitForSelector(thumbnail('s19.ECG'));
  assert.equal(await page.evaluate(drawnCount), 0, 'nothing decoded yet');
}

// How many thumbnails were drawn at the moment the viewer came to name
// `name`: resolved in the page, before any later decode can land.
function drawnWhenShown(page, name) {
  return page.evaluate((name) => new Promise((resolve) => {
    const shown = document.getElementById('picture-name');
    const watch = new MutationObserver(() => {
      if (shown.textContent !== name) return;
      watch.disconnect();
      resolve(document.querySelectorAll('#thumbnails progress[hidden]').length);
    });
    watch.observe(shown, { childList: true, characterData: true, subtree: true });
  }), name);
}

const activeTitle = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.title);

const choices = [
  ['a pointer', (page, selector) => page.click(selector), 's19.ECG'],
  ['Enter', async (page, selector) => {
    await page.focus(selector);
    await page.keyboard.press('Enter');
  }, 'scroller'],
];

for (const [how, choose, focused] of choices) {
  test(`a picture still waiting, chosen by ${how}, is decoded next and shown, the focus then on ${focused}`, { timeout: 30_000 }, async () => {
    await withPage(async (page) => {
      await pickQueue(page);
      const drawn = drawnWhenShown(page, 's19.ECG');
      await choose(page, thumbnail('s19.ECG'));
      // After the decode under way, its own: the other small pictures, which
      // came before it, are still waiting.
      assert.equal(await drawn, 2, 'thumbnails drawn when it showed: the large one and its own');
      assert.equal(await activeTitle(page), focused);
      await settle(page);
      assert.equal(await page.textContent('#picture-name'), 's19.ECG', 'still shown once all are decoded');
      assert.equal(await activeTitle(page), focused);
    });
  });
}

test('while pictures decode, the focus stays on the thumbnail it was put on, and Tab goes on from there', { timeout: 30_000 }, async () => {
  await withPage(async (page) => {
    await pickQueue(page);
    await page.focus(thumbnail('s10.ECG'));
    await page.evaluate(() => {
      window.vemlotFocusLost = 0;
      document.addEventListener('focusout', () => window.vemlotFocusLost++);
    });
    await settle(page);
    assert.equal(await page.evaluate(drawnCount), SMALL + 1, 'every picture decoded meanwhile');
    assert.equal(await page.evaluate(() => window.vemlotFocusLost), 0, 'times the focus left');
    assert.equal(await activeTitle(page), 's10.ECG');
    await page.keyboard.press('Tab');
    assert.equal(await activeTitle(page), 's11.ECG');
  });
});

test('a focused thumbnail whose picture cannot be read hands the focus to the next one', { timeout: 30_000 }, async () => {
  const gone = writeFixture(scratch('many-gone'), 'gone.ECG', pictureFile(64, 48));
  await withPage(async (page) => {
    await page.setInputFiles('#pick-files', [queue.large, ...queue.small.slice(0, 10), gone, ...queue.small.slice(10)]);
    await page.waitForSelector('#busy:not([hidden])');
    await page.focus(thumbnail('gone.ECG'));
    // The file goes away after it was chosen: reading it fails when its turn comes.
    rmSync(gone);
    await settle(page);
    assert.equal(await page.locator(thumbnail('gone.ECG')).count(), 0);
    assert.deepEqual(await messages(page), ['gone.ECG: a read failed.']);
    assert.equal(await activeTitle(page), 's10.ECG');
  });
});
