// The same file served by a plain static web server (here on the loopback
// address) works as it does from disk: no other file is fetched.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { PAGE_FILE, SAMPLE, SAMPLE_PALETTE, coloursOf, drop, ecgconvPng, openPage, settle, shownPicture } from './harness.mjs';

let server;
let session;
const requested = [];

before(async () => {
  const body = readFileSync(PAGE_FILE);
  server = createServer((request, response) => {
    requested.push(request.url);
    if (request.url === '/ecg/' || request.url === '/ecg/index.html') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(body);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  session = await openPage({ url: `http://127.0.0.1:${server.address().port}/ecg/` });
});

after(async () => {
  await session?.close();
  await new Promise((resolve) => server.close(resolve));
  assert.deepEqual(session?.errors ?? [], []);
});

test('served over HTTP, the page shows the sample in ecgconv’s colours and asks for nothing else', async () => {
  const { page } = session;
  await drop(page, [SAMPLE, SAMPLE_PALETTE]);
  await page.selectOption('#zoom', '1');
  await settle(page);
  const reference = await ecgconvPng(SAMPLE);
  const shown = await shownPicture(page, reference.width, reference.height);
  assert.ok(Buffer.from(shown.rgb).equals(Buffer.from(coloursOf(reference))), 'pixels');
  assert.deepEqual(requested, ['/ecg/']);
});

test('the one file carries the licences of the packages and C libraries compiled into it', () => {
  const text = readFileSync(PAGE_FILE, 'utf8');
  const notice = text.slice(text.indexOf('<!--'), text.indexOf('-->'));
  for (const [name, holder] of [['fflate', 'Arjun Barrett'], ['libarchive', 'Tim Kientzle'], ['libdeflate', 'Eric Biggers'], ['zlib', 'Jean-loup Gailly and Mark Adler']]) {
    assert.match(notice, new RegExp(`^${name}:\\n`, 'm'), name);
    assert.ok(notice.includes(holder), `${name}: ${holder}`);
  }
});
