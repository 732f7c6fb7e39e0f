// Makes the page one file: the decoder (its WebAssembly inside its
// JavaScript), the worker, the page's own code and style and the bundled
// npm packages, all inlined into index.html, so that it works opened from
// disk and on any static host, with nothing fetched.
//
//   node build.mjs DECODER.js OUT.html
import { build } from 'esbuild';
import { readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [decoderPath, outPath] = process.argv.slice(2);
if (!decoderPath || !outPath) {
  console.error('usage: node build.mjs DECODER.js OUT.html');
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
const script = await bundle('main.js', [inlineWorker]);
if (/<\/script/i.test(script)) throw new Error('the bundle would close its own <script> element');

const licences = [];
for (const name of ['fflate']) {
  const text = await readFile(join(here, 'node_modules', name, 'LICENSE'), 'utf8');
  licences.push(`${name}:\n${text.trim().replaceAll('--', '- -')}`);
}

const template = await readFile(join(here, 'src', 'index.html'), 'utf8');
const style = await readFile(join(here, 'src', 'style.css'), 'utf8');
const page = template
  .replace('<!-- licences -->', () => `<!--\nBundled packages and their licences.\n\n${licences.join('\n\n')}\n-->`)
  .replace('<!-- style -->', () => `<style>\n${style}</style>`)
  .replace('<!-- script -->', () => `<script>${script}</script>`);
await writeFile(outPath, page);
console.log(`${outPath}: ${page.length} bytes`);
