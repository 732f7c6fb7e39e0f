// English and Japanese: the browser's language chooses, the switch
// overrides it and is remembered, and every text follows, messages too.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { SAMPLE, SAMPLE_PALETTE, drop, messages, openPage, settle } from './harness.mjs';

const rows = [
  { locale: 'ja-JP', lang: 'ja', heading: 'Vemlot：X680x0 ECG 画像', size: '384 × 256 ピクセル',
    message: 'notes.txt：ECG 画像ではありません。' },
  { locale: 'en-GB', lang: 'en', heading: 'Vemlot: X680x0 ECG pictures', size: '384 × 256 pixels',
    message: 'notes.txt: not an ECG picture.' },
  { locale: 'fr-FR', lang: 'en', heading: 'Vemlot: X680x0 ECG pictures', size: '384 × 256 pixels',
    message: 'notes.txt: not an ECG picture.' },
];

for (const row of rows) {
  test(`a browser in ${row.locale} gets the page in ${row.lang}`, async () => {
    const session = await openPage({ locale: row.locale });
    try {
      const { page } = session;
      await drop(page, [SAMPLE, SAMPLE_PALETTE, ['notes.txt', new TextEncoder().encode('words')]]);
      assert.equal(await page.getAttribute('html', 'lang'), row.lang);
      assert.equal(await page.textContent('h1'), row.heading);
      assert.equal(await page.textContent('#picture-size'), row.size);
      assert.deepEqual(await messages(page), [row.message]);
      assert.equal(await page.getAttribute(`[data-lang="${row.lang}"]`, 'aria-pressed'), 'true');
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
}

test('the switch overrides the browser, changes what is shown, and is remembered', async () => {
  const session = await openPage({ locale: 'en-US' });
  try {
    const { page } = session;
    await drop(page, [SAMPLE, SAMPLE_PALETTE, ['notes.txt', new TextEncoder().encode('words')]]);
    await page.click('[data-lang="ja"]');
    assert.equal(await page.textContent('h1'), 'Vemlot：X680x0 ECG 画像');
    assert.equal(await page.textContent('#palette-source'), '色は vemlot.EPL（画像と同じ名前のパレット）から。');
    assert.deepEqual(await messages(page), ['notes.txt：ECG 画像ではありません。']);
    assert.equal(await page.title(), 'Vemlot：X680x0 ECG 画像');
    await page.reload();
    await settle(page);
    assert.equal(await page.textContent('h1'), 'Vemlot：X680x0 ECG 画像');
    await page.click('[data-lang="en"]');
    assert.equal(await page.textContent('h1'), 'Vemlot: X680x0 ECG pictures');
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});
