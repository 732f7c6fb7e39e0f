// Makes the page one file: the decoder (its WebAssembly inside its
// JavaScript), the worker, the page's own code and style and the bundled
// npm packages, all inlined into index.html, so that it works opened from
// disk and on any static host, with nothing fetched.
//
//   node build.mjs DECODER.js OUT.html [LICENCES]
//
// LICENCES is a folder of the licence texts of the C libraries compiled into
// the decoder (one file each, named after its library), carried in the page.
import { build } from 'esbuild';
import { zlibSync } from 'fflate';
import { readFile, readdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const [decoderPath, outPath, licencesPath] = process.argv.slice(2);
if (!decoderPath || !outPath) {
  console.error('usage: node build.mjs DECODER.js OUT.html [LICENCES]');
  process.exit(2);
}

async function bundle(entry, plugins = []) {
  const result = await build({
    entryPoints: [join(here, 'src', entry)],
    bundle: true,
    write: false,
    format: 'iife',
    target: 'es2022',
    minify: true,
    legalComments: 'none',
    plugins,
  });
  return result.outputFiles[0].text;
}

// The worker runs from a Blob URL (a page on file:// may not start one from
// a file), so the page carries its whole source as a string.
const workerSource = `${await readFile(decoderPath, 'utf8')}\n${await bundle('worker.js')}`;
const inlineWorker = {
  name: 'worker-source',
  setup(b) {
    b.onResolve({ filter: /^worker-source$/ }, () => ({ path: 'worker-source', namespace: 'worker-source' }));
    b.onLoad({ filter: /.*/, namespace: 'worker-source' }, () => ({
      contents: `export default ${JSON.stringify(workerSource)};`,
      loader: 'js',
    }));
  },
};
// The sample, deflated: the page carries it at a tenth of its size.
const sampleSource = async (name) => Buffer.from(zlibSync(await readFile(join(here, '..', 'samples', name)), { level: 9 })).toString('base64');
const sampleFiles = {
  name: 'sample-files',
  setup(b) {
    b.onResolve({ filter: /^sample-files$/ }, () => ({ path: 'sample-files', namespace: 'sample-files' }));
    b.onLoad({ filter: /.*/, namespace: 'sample-files' }, async () => ({
      contents: `export const ecg = ${JSON.stringify(await sampleSource('vemlot.ECG'))};
export const epl = ${JSON.stringify(await sampleSource('vemlot.EPL'))};`,
      loader: 'js',
    }));
  },
};
const script = await bundle('main.js', [inlineWorker, sampleFiles]);
if (/<\/script/i.test(script)) throw new Error('the bundle would close its own <script> element');

const licences = [];
const licence = (name, text) => licences.push(`${name}:\n${text.trim().replaceAll('--', '- -')}`);
for (const name of ['fflate']) licence(name, await readFile(join(here, 'node_modules', name, 'LICENSE'), 'utf8'));
for (const name of licencesPath ? (await readdir(licencesPath)).sort() : []) {
  licence(name, await readFile(join(licencesPath, name), 'utf8'));
}

const template = await readFile(join(here, 'src', 'index.html'), 'utf8');
const style = await readFile(join(here, 'src', 'style.css'), 'utf8');
const page = template
  .replace('<!-- licences -->', () => `<!--\nBundled packages and libraries and their licences.\n\n${licences.join('\n\n')}\n-->`)
  .replace('<!-- style -->', () => `<style>\n${style}</style>`)
  .replace('<!-- script -->', () => `<script>${script}</script>`);
// Its size in bytes as served, and gzipped (zlib's default level) as most
// servers send it: the page holds Japanese text, so its length in
// characters is neither.
const bytes = Buffer.from(page, 'utf8');
await writeFile(outPath, bytes);
console.log(`${outPath}: ${bytes.length} bytes (${gzipSync(bytes).length} gzipped)`);
