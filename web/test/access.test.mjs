// The page for every user: by keyboard, by touch, with a screen reader,
// without JavaScript, and on a first visit with no files of one's own.
// axe-core judges the page as it stands at each step.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';

import {
  PHONE, SAMPLE, SAMPLE_PALETTE, coloursOf, download, drop, ecgconvPng, messages, openPage, pictureFile, readIndexedPng,
  settle, shownPicture,
} from './harness.mjs';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Every rule of WCAG 2.2 A and AA and axe's best practices.
async function axeViolations(page) {
  await page.addScriptTag({ content: AXE_SOURCE });
  const found = await page.evaluate(() =>
    window.axe.run(document, { runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] }));
  return found.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

// Controls a finger or pointer aims at, smaller than 24 x 24 CSS pixels.
async function smallTargets(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('button, select, label.button, [tabindex="0"]')]
      .filter((e) => e.checkVisibility())
      .map((e) => [e.id || e.textContent.trim().slice(0, 20), e.getBoundingClientRect()])
      .filter(([, box]) => box.width < 24 || box.height < 24)
      .map(([name, box]) => `${name}: ${box.width} x ${box.height}`));
}

const screens = [
  ['English', { locale: 'en-US' }],
  ['Japanese', { locale: 'ja-JP' }],
  ['English on a phone', { locale: 'en-US', ...PHONE }],
];

for (const [what, options] of screens) {
  test(`axe finds nothing, and every target is 24 px or more, in ${what}: empty, one picture, a gallery with a message`, async () => {
    const session = await openPage(options);
    try {
      const { page } = session;
      const steps = {
        empty: async () => {},
        'one picture': () => drop(page, [SAMPLE, SAMPLE_PALETTE]),
        'a gallery and a message': () => drop(page, [['other.ECG', pictureFile(9, 9)], ['notes.txt', new Uint8Array(4)]]),
      };
      for (const [step, act] of Object.entries(steps)) {
        await act();
        assert.deepEqual(await axeViolations(page), [], `${step}: axe`);
        assert.deepEqual(await smallTargets(page), [], `${step}: targets`);
      }
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
}

test('a main landmark, and every button, progress bar and canvas has a name', async () => {
  const session = await openPage();
  try {
    const { page } = session;
    await drop(page, [SAMPLE, SAMPLE_PALETTE, ['b.ECG', pictureFile(4, 4)], ['notes.txt', new Uint8Array(4)]]);
    assert.equal(await page.locator('main').count(), 1);
    // Names as assistive technology computes them (labels, aria-label, text).
    const unnamed = [];
    for (const role of ['button', 'progressbar', 'img']) {
      const all = await page.getByRole(role, { includeHidden: true }).evaluateAll((list) => list.map((e) => e.outerHTML.slice(0, 80)));
      const named = await page.getByRole(role, { includeHidden: true, name: /\S/ }).evaluateAll((list) => list.map((e) => e.outerHTML.slice(0, 80)));
      unnamed.push(...all.filter((html) => !named.includes(html)).map((html) => `${role}: ${html}`));
      assert.ok(all.length > 0, `some ${role} to look at`);
    }
    assert.deepEqual(unnamed, []);
    assert.equal(await page.getAttribute('#view', 'aria-label'), 'vemlot.ECG, as shown');
    assert.ok(await page.getByRole('img', { name: 'The palette’s 256 colours' }).isVisible());
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test('the drop zone is a control: Enter on it opens the file chooser', async () => {
  const session = await openPage();
  try {
    const { page } = session;
    const chosen = page.waitForEvent('filechooser');
    // Playwright starts catching file choosers with a message of its own; the
    // focus call goes after it, so the key is not pressed before it lands.
    await page.focus('#drop-target');
    await page.keyboard.press('Enter');
    const chooser = await chosen;
    assert.equal(chooser.isMultiple(), true);
    await chooser.setFiles([SAMPLE, SAMPLE_PALETTE]);
    await settle(page);
    assert.equal(await page.textContent('#picture-size'), '384 × 256 pixels');
  } finally {
    await session.close();
  }
});

test('after Clear, the focus is on the drop zone, not lost', async () => {
  const session = await openPage();
  try {
    const { page } = session;
    await drop(page, [SAMPLE, SAMPLE_PALETTE]);
    await page.focus('#clear');
    await page.keyboard.press('Enter');
    await settle(page);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'drop-target');
  } finally {
    await session.close();
  }
});

test('Enter on a thumbnail shows its picture and takes the focus to it, Escape brings it back; a pointer leaves it on the thumbnail', async () => {
  const session = await openPage();
  try {
    const { page } = session;
    await drop(page, [['a.ECG', pictureFile(8, 8)], ['b.ECG', pictureFile(9, 7)], ['c.ECG', pictureFile(5, 5)]]);
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.title);
    await page.focus('#thumbnails button[title="b.ECG"]');
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#picture-name'), 'b.ECG');
    assert.equal(await focused(), 'scroller');
    assert.match(await page.textContent('#pointer'), /^x 0, y 0: index /, 'read from its first pixel');
    await page.keyboard.press('ArrowRight');
    assert.match(await page.textContent('#pointer'), /^x 1, y 0: index /, 'the arrow keys read on');
    await page.keyboard.press('Escape');
    assert.equal(await focused(), 'b.ECG');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'c.ECG');
    await page.keyboard.press('Space');
    assert.equal(await page.textContent('#picture-name'), 'c.ECG');
    assert.equal(await focused(), 'scroller');
    await page.click('#thumbnails button[title="a.ECG"]');
    assert.equal(await page.textContent('#picture-name'), 'a.ECG');
    assert.equal(await focused(), 'a.ECG');
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test('the keyboard reads the pixels: focus on the picture, then the arrow keys', async () => {
  const session = await openPage();
  try {
    const { page } = session;
    const reference = await ecgconvPng(SAMPLE);
    const said = (x, y) => {
      const index = reference.indices[y * reference.width + x];
      const hex = reference.palette[index].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();
      return `x ${x}, y ${y}: index ${index}, #${hex}`;
    };
    await drop(page, [SAMPLE, SAMPLE_PALETTE]);
    await page.selectOption('#zoom', '8');
    await settle(page);
    await page.focus('#scroller');
    assert.equal(await page.textContent('#pointer'), said(0, 0));
    for (const [key, x, y] of [['ArrowRight', 1, 0], ['ArrowDown', 1, 1], ['Shift+ArrowRight', 11, 1], ['ArrowLeft', 10, 1]]) {
      await page.keyboard.press(key);
      assert.equal(await page.textContent('#pointer'), said(x, y), key);
    }
    // Far past the stage's edge the picture scrolls along, the mark over the pixel read.
    for (let i = 0; i < 20; i++) await page.keyboard.press('Shift+ArrowRight');
    assert.equal(await page.textContent('#pointer'), said(210, 1));
    const { mark, stage } = await page.evaluate(() => ({
      mark: document.getElementById('cursor').getBoundingClientRect().toJSON(),
      stage: document.getElementById('scroller').getBoundingClientRect().toJSON(),
    }));
    assert.ok(mark.left >= stage.left && mark.right <= stage.right, `mark ${mark.left}..${mark.right} in ${stage.left}..${stage.right}`);
    assert.equal(await page.isVisible('#cursor'), true);
  } finally {
    await session.close();
  }
});

test('a touch reads the pixel under the finger, and it stays read', async () => {
  const session = await openPage(PHONE);
  try {
    const { page } = session;
    const reference = await ecgconvPng(SAMPLE);
    await drop(page, [SAMPLE, SAMPLE_PALETTE]);
    await page.selectOption('#zoom', '1');
    await settle(page);
    const { left, top } = await page.locator('#view').evaluate((c) => ({ left: Number(c.dataset.left), top: Number(c.dataset.top) }));
    await page.locator('#scroller').scrollIntoViewIfNeeded();
    const box = await page.locator('#scroller').boundingBox();
    for (const [x, y] of [[10, 20], [200, 100]]) {
      await page.touchscreen.tap(box.x + left + x + 0.5, box.y + top + y + 0.5);
      await settle(page);
      const index = reference.indices[y * reference.width + x];
      assert.match(await page.textContent('#pointer'), new RegExp(`^x ${x}, y ${y}: index ${index}, #`));
    }
    assert.equal(await page.isVisible('#cursor'), true);
  } finally {
    await session.close();
  }
});

test('a first visitor tries the bundled sample with one click, and reads what ECG and EPL are', async () => {
  const session = await openPage();
  try {
    const { page } = session;
    assert.match(await page.textContent('.about'), /ECG pictures are .*X680x0.*EPL palette/);
    await page.click('#try-sample');
    await settle(page);
    assert.equal(await page.textContent('#picture-name'), 'vemlot.ECG');
    assert.equal(await page.textContent('#palette-source'), 'Colours from vemlot.EPL, the picture’s own palette.');
    const reference = await ecgconvPng(SAMPLE);
    await page.selectOption('#zoom', '1');
    await settle(page);
    const shown = await shownPicture(page, reference.width, reference.height);
    assert.ok(Buffer.from(shown.rgb).equals(Buffer.from(coloursOf(reference))), 'the sample in its colours');
    const png = readIndexedPng((await download(page, '#save-png')).bytes);
    assert.ok(Buffer.from(png.indices).equals(Buffer.from(reference.indices)), 'its PNG');
    // Tried twice, it is one picture.
    await page.click('#try-sample');
    await settle(page);
    assert.equal(await page.isVisible('#gallery'), false);
    assert.deepEqual(await messages(page), []);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test('without JavaScript the page says it needs it, in both languages', async () => {
  const session = await openPage({ javaScriptEnabled: false });
  try {
    const notices = await session.page.locator('.noscript').allTextContents();
    assert.equal(notices.length, 2);
    assert.match(notices[0], /needs JavaScript/);
    assert.match(notices[1], /JavaScript が必要/);
    assert.equal(await session.page.locator('.noscript').first().isVisible(), true);
  } finally {
    await session.close();
  }
  const scripted = await openPage();
  try {
    assert.equal(await scripted.page.locator('.noscript').count(), 0);
  } finally {
    await scripted.close();
  }
});
