// Disk images on the page: a dropped or picked image gives way to the
// pictures and palettes inside it, each a file whose path is the image's
// followed by its path inside ("GAME.XDF/CG/END.ECG"): the page shows that
// path and Save all as ZIP keeps it as folders (GAME.XDF/CG/END.png), so a
// picture is found again under the name of the image that holds it, and
// two images' pictures never meet. Pairing by folder
// then finds a picture's palette in its own folder of its own image, as
// ecgconv pairs them, and the gallery groups the pictures of each folder
// of an image under a heading.
import { language } from './i18n.js';
import { RESULT } from './results.js';

// What the disk-image reader's failures are called in Japanese, by its own
// English words; a text not here is shown as the reader gives it.
const DISK_REASONS_JA = {
  'not a disk image this reader knows (XDF, DIM, D88, HDF, HDS)': '対応していない形式のディスクイメージです（XDF・DIM・D88・HDF・HDS に対応）',
  'the disk image\'s header or partition table is damaged': 'ディスクイメージのヘッダーかパーティションテーブルが壊れています',
  'no Human68k file system where the volume starts': 'ボリュームの先頭に Human68k のファイルシステムがありません',
  'the disk image is truncated: it ends before a sector the file system uses': 'ディスクイメージが途中で切れていて、ファイルシステムが使うセクタがありません',
  'it lies in a track or sector the disk image leaves out': 'ディスクイメージに含まれていないトラックかセクタにあります',
  'its cluster chain loops back on itself': 'クラスタの連鎖がループしています',
  'its cluster chain runs past the end of the file system': 'クラスタの連鎖がファイルシステムの範囲を越えています',
  'its cluster chain crosses another file\'s': 'クラスタの連鎖がほかのファイルの連鎖と交差しています',
  'its cluster chain ends in a free or bad cluster': 'クラスタの連鎖が空きクラスタか不良クラスタで途切れています',
  'its size is larger than its cluster chain': 'サイズがクラスタの連鎖より大きくなっています',
  'the folder contains itself': 'フォルダが自分自身を含んでいます',
  'folders nested too deeply': 'フォルダの入れ子が深すぎます',
};

const reasonText = (reason) => (language() === 'ja' ? (DISK_REASONS_JA[reason] ?? reason) : reason);

// `incoming` are {file, path}. Returns {files, messages}: the files with each
// disk image replaced by what is inside it (an entry's `disk` is {image,
// folder}: the image's path and the folder inside), and what the user is
// to be told, as {key, params, level}. `onOpening(name)` is called as each
// image begins to be read, `onProgress(fraction)` as it is.
export async function openDiskImages(worker, incoming, { onOpening, onProgress }) {
  const { images } = await worker.request({
    type: 'diskRecognise',
    files: incoming.map((f) => f.file),
    names: incoming.map((f) => f.file.name),
  });
  const files = [];
  const messages = [];
  for (const [i, dropped] of incoming.entries()) {
    if (!images[i]) {
      files.push(dropped);
      continue;
    }
    const name = dropped.path;
    onOpening(name);
    const answer = await worker.request({ type: 'diskOpen', file: dropped.file, name: dropped.file.name }, { onProgress });
    if (answer.tooLarge || answer.result === RESULT.TOO_LARGE) {
      messages.push({ key: 'diskTooLarge', params: { name }, level: 'error' });
      continue;
    }
    if (!answer.files) {
      messages.push({ key: 'failed', params: { name, reason: reasonText(answer.failed ?? answer.error) }, level: 'error' });
      continue;
    }
    for (const inside of answer.files) {
      files.push({ file: inside.file, path: `${name}/${inside.path}`, disk: { image: name, folder: inside.folder } });
    }
    for (const { path, reason } of answer.problems) {
      messages.push({ key: 'failed', params: { name: `${name}/${path}`, reason: reasonText(reason) }, level: 'error' });
    }
    if (answer.unlisted > 0) messages.push({ key: 'diskUnlisted', params: { name, count: answer.unlisted }, level: 'error' });
    if (answer.rest) messages.push({ key: 'diskRest', params: { name, reason: reasonText(answer.rest) }, level: 'error' });
    if (answer.files.length === 0) {
      messages.push({ key: 'diskEmpty', params: { name, container: answer.container }, level: 'warning' });
    }
  }
  return { files, messages };
}

// The group a picture's gallery item belongs in: for a picture from a disk
// image, the folder of the image it lies in, {key, heading} ("GAME.XDF: CG",
// the root as "GAME.XDF"); null for a loose picture, which stands alone.
export function folderGroup(entry) {
  const { disk } = entry;
  if (!disk) return null;
  return {
    key: `${disk.image}\0${disk.folder}`,
    heading: disk.folder ? `${disk.image}: ${disk.folder}` : disk.image,
  };
}
