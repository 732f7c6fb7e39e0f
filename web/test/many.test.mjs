// Many pictures: the gallery costs each picture its own decode and nothing
// more, a picture the user chooses is shown at once if it is ready and
// decoded next if not, and the focus stays on the thumbnail the user put
// it on while the rest decode.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { openPage, paletteFile, pictureFile, scratch, settle, timedPick, writeFixture } from './harness.mjs';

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
