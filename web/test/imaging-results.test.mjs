// The PNG writer's refusals as the page tells them: by the imaging
// library's result number, in the page's language. The page never asks the
// writer for a picture it would refuse, so the test makes one: the save's
// request to the worker is changed on its way to claim a width of 0, and the
// real writer, compiled into the page, refuses it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { SAMPLE, SAMPLE_PALETTE, drop, messages, openPage, settle } from './harness.mjs';

const rows = [
  { locale: 'en-GB', message: 'vemlot.png: a PNG cannot hold a picture with no pixels.' },
  { locale: 'ja-JP', message: 'vemlot.png：画素のない画像は PNG にできません。' },
];

for (const row of rows) {
  test(`a refusal of the PNG writer is told in the page's language (${row.locale})`, async () => {
    const session = await openPage({ locale: row.locale });
    try {
      const { page } = session;
      await drop(page, [SAMPLE, SAMPLE_PALETTE]);
      await page.evaluate(() => {
        const post = Worker.prototype.postMessage;
        Worker.prototype.postMessage = function (data, ...rest) {
          if (data?.type === 'png') data = { ...data, width: 0 };
          return post.call(this, data, ...rest);
        };
      });
      await page.click('#save-png');
      await settle(page);
      assert.deepEqual(await messages(page), [row.message]);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
}
