// Disk images and LZH and ZIP archives on the page: a dropped or picked one
// gives way to the pictures and palettes inside it, each a file whose path
// is the container's followed by its path inside ("GAME.XDF/CG/END.ECG",
// "GAMES.ZIP/DISKS/DISK1.XDF/CG/A.ECG"): the page shows that path and Save
// all as ZIP keeps it as folders (GAME.XDF/CG/END.png), so a picture is
// found again under the name of the container that holds it, and two
// containers' pictures never meet. Pairing by folder then finds a
// picture's palette in its own folder of its own container, as ecgconv
// pairs them, and the gallery groups the pictures of each folder of a
// container under a heading.
import { language } from './i18n.js';
import { CONTAINER, RESULT } from './results.js';

// What the disk-image and archive readers' failures are called in Japanese,
// by their own English words; a text not here is shown as the reader gives it.
const REASONS_JA = {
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
  'not an LZH or ZIP archive': 'LZH・ZIP のアーカイブではありません',
  'damaged archive': 'アーカイブが壊れています',
  'the archive ends early': 'アーカイブが途中で切れています',
  'archives and disk images nested too deep': 'アーカイブとディスクイメージの入れ子が深すぎます',
  'a path outside the archive\'s folder': 'アーカイブのフォルダの外を指すパスです',
  'path too long': 'パスが長すぎます',
  'another member has the same path': 'ほかのメンバーと同じパスです',
  'another member has the same name once turned into UTF-8': 'UTF-8 にするとほかのメンバーと同じ名前になります',
  'a link or device, not a file': 'ファイルではなく、リンクかデバイスです',
  'compressed by a method not supported': '対応していない方式で圧縮されています',
  encrypted: '暗号化されています',
  'claims more bytes than a member may hold': 'メンバーが持てる大きさを超えています',
  'claims more bytes than the archive can hold (an archive bomb)': 'アーカイブが展開できる大きさを超えています（アーカイブ爆弾）',
  'CRC error: the bytes are damaged': 'CRC エラー：データが壊れています',
  'damaged compressed data': '圧縮されたデータが壊れています',
  'the archive changed since it was listed': '一覧を作ったあとでアーカイブが変わりました',
};

const reasonText = (reason) => (language() === 'ja' ? (REASONS_JA[reason] ?? reason) : reason);

// The words for each kind of container, by key: disk images', archives'.
const WORDS = {
  opening: { disk: 'opening', archive: 'openingArchive' },
  tooLarge: { disk: 'diskTooLarge', archive: 'archiveTooLarge' },
  empty: { disk: 'diskEmpty', archive: 'archiveEmpty' },
  rest: { disk: 'diskRest', archive: 'archiveRest' },
};

// `incoming` are {file, path}. Returns {files, messages}: the files with each
// disk image and archive replaced by what is inside it (an entry's
// `container` is {name, folder}: the container's path and the folder
// inside), and what the user is to be told, as {key, params, level}.
// `onOpening(key, name)` is called as each begins to be read, with the
// words' key, `onProgress(fraction)` as it is.
export async function openContainerFiles(worker, incoming, { onOpening, onProgress }) {
  const { kinds } = await worker.request({
    type: 'containerRecognise',
    files: incoming.map((f) => f.file),
    names: incoming.map((f) => f.file.name),
  });
  const files = [];
  const messages = [];
  for (const [i, dropped] of incoming.entries()) {
    if (kinds[i] === CONTAINER.NONE) {
      files.push(dropped);
      continue;
    }
    const words = kinds[i] === CONTAINER.ARCHIVE ? 'archive' : 'disk';
    const name = dropped.path;
    onOpening(WORDS.opening[words], name);
    const answer = await worker.request(
      { type: 'containerOpen', file: dropped.file, name: dropped.file.name, kind: kinds[i] },
      { onProgress },
    );
    if (answer.tooLarge || answer.result === RESULT.TOO_LARGE) {
      messages.push({ key: WORDS.tooLarge[words], params: { name }, level: 'error' });
      continue;
    }
    if (!answer.files) {
      messages.push({ key: 'failed', params: { name, reason: reasonText(answer.failed ?? answer.error) }, level: 'error' });
      continue;
    }
    for (const inside of answer.files) {
      files.push({ file: inside.file, path: `${name}/${inside.path}`, container: { name, folder: inside.folder } });
    }
    for (const { path, reason } of answer.problems) {
      messages.push({ key: 'failed', params: { name: `${name}/${path}`, reason: reasonText(reason) }, level: 'error' });
    }
    if (answer.unlisted > 0) messages.push({ key: 'diskUnlisted', params: { name, count: answer.unlisted }, level: 'error' });
    for (const { path, reason } of answer.rests) {
      const params = { name: path ? `${name}/${path}` : name, reason: reasonText(reason) };
      messages.push({ key: path ? 'insideRest' : WORDS.rest[words], params, level: 'error' });
    }
    if (answer.files.length === 0) {
      messages.push({ key: WORDS.empty[words], params: { name, container: answer.container }, level: 'warning' });
    }
  }
  return { files, messages };
}

// The group a picture's gallery item belongs in: for a picture from a disk
// image or an archive, the folder of it the picture lies in, {key, heading}
// ("GAME.XDF: CG", the root as "GAME.XDF"); null for a loose picture, which
// stands alone.
export function folderGroup(entry) {
  const { container } = entry;
  if (!container) return null;
  return {
    key: `${container.name}\0${container.folder}`,
    heading: container.folder ? `${container.name}: ${container.folder}` : container.name,
  };
}
