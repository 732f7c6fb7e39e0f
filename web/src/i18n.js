// The page's words in English and Japanese. The browser's language chooses;
// the switch on the page overrides it and is remembered.
import { imagingResultName, resultName } from './results.js';

const TEXTS = {
  en: {
    title: 'Vemlot: X680x0 ECG pictures',
    tagline: 'See X680x0 ECG pictures in their true colours and save them as PNG. Nothing is uploaded: the pictures are decoded in this page.',
    about: 'ECG pictures are the 256-colour pictures of the Sharp X680x0 computers; their colours come from a separate EPL palette file, usually of the same name.',
    dropHint: 'Drop ECG pictures and their EPL palettes here (files, a folder, X680x0 disk images, LZH or ZIP files), or press here to choose files.',
    pickFiles: 'Choose files…',
    pickFolder: 'Choose a folder…',
    trySample: 'Try the sample picture',
    clear: 'Clear',
    zoom: 'Zoom',
    fit: 'Fit',
    palette: 'Palette',
    choiceFound: 'As the plug-in finds it',
    choiceGrey: 'Grey ramp',
    useForAll: 'Use for all pictures',
    sourceCompanion: 'Colours from {name}, the picture’s own palette.',
    sourceDefault: 'Colours from {name}, the folder’s default palette.',
    sourceNone: 'No palette found: shown in the grey ramp.',
    sourceChosen: 'Colours from {name}, as chosen.',
    sourceGrey: 'Shown in the grey ramp, as chosen.',
    size: '{width} × {height} pixels',
    pointer: 'x {x}, y {y}: index {index}, {colour}',
    stripPointer: 'index {index}: {colour}',
    pointerHint: 'Point at or touch the picture or the colours below, or focus the picture and use the arrow keys, to see an index and its colour.',
    viewLabel: '{name}, as shown',
    stageLabel: 'Picture: the arrow keys move the pixel read below',
    stripLabel: 'The palette’s 256 colours',
    fromBatch: 'pick {batch}',
    savePng: 'Save PNG',
    saveAll: 'Save all as ZIP',
    decoding: 'Decoding {name}…',
    writing: 'Writing {name}…',
    pictures: '{count} pictures',
    notPicture: '{name}: not an ECG picture.',
    unreadable: '{name}: cannot be read.',
    truncated: '{name} is damaged: it holds {rows} of its {height} rows; the missing rows are shown as index 0.',
    tooLarge: '{name} ({width} × {height}): too large for this browser’s memory.',
    noPixels: '{name} ({width} × {height}) has no pixels: there is nothing to show or to save as PNG.',
    failed: '{name}: {reason}.',
    dismiss: 'Dismiss',
    opening: 'Reading the disk image {name}…',
    diskTooLarge: '{name}: this disk image is too large for this browser’s memory.',
    diskEmpty: '{name}: a disk image ({container}) with no ECG pictures inside.',
    diskUnlisted: '{name}: {count} more files inside cannot be read.',
    diskRest: '{name}: the rest of the disk image cannot be read ({reason}).',
    openingArchive: 'Reading the archive {name}…',
    archiveTooLarge: '{name}: this archive is too large for this browser’s memory.',
    archiveEmpty: '{name}: no ECG pictures inside this {container}.',
    archiveRest: '{name}: the rest of the archive cannot be read ({reason}).',
    insideRest: '{name}: the rest of what it holds cannot be read ({reason}).',
  },
  ja: {
    title: 'Vemlot：X680x0 ECG 画像',
    tagline: 'X680x0 の ECG 画像を本来の色で表示し、PNG で保存します。ファイルはどこにも送られず、このページの中で展開されます。',
    about: 'ECG 画像は Sharp X680x0 の 256 色の画像で、色は別の EPL パレットファイル（ふつうは同じ名前）にあります。',
    dropHint: 'ECG 画像と EPL パレットをここにドロップしてください（複数のファイル、フォルダごと、X680x0 のディスクイメージ、LZH・ZIP のアーカイブでも可）。ここを押すとファイルを選べます。',
    pickFiles: 'ファイルを選ぶ…',
    pickFolder: 'フォルダを選ぶ…',
    trySample: '見本の画像を試す',
    clear: 'すべて消す',
    zoom: '倍率',
    fit: '全体',
    palette: 'パレット',
    choiceFound: 'プラグインと同じ探し方',
    choiceGrey: 'グレースケール',
    useForAll: 'すべての画像に使う',
    sourceCompanion: '色は {name}（画像と同じ名前のパレット）から。',
    sourceDefault: '色は {name}（フォルダの既定のパレット）から。',
    sourceNone: 'パレットが見つからないため、グレースケールで表示しています。',
    sourceChosen: '色は選ばれた {name} から。',
    sourceGrey: '選ばれたグレースケールで表示しています。',
    size: '{width} × {height} ピクセル',
    pointer: 'x {x}, y {y}：インデックス {index}、{colour}',
    stripPointer: 'インデックス {index}：{colour}',
    pointerHint: '画像や下の色を指すか触れる、または画像を選んで矢印キーを押すと、インデックスと色を表示します。',
    viewLabel: '表示中の {name}',
    stageLabel: '画像：矢印キーで読み取る画素を動かせます',
    stripLabel: 'パレットの 256 色',
    fromBatch: '{batch} 回目の追加',
    savePng: 'PNG で保存',
    saveAll: 'すべて ZIP で保存',
    decoding: '{name} を展開中…',
    writing: '{name} を書き出し中…',
    pictures: '{count} 枚の画像',
    notPicture: '{name}：ECG 画像ではありません。',
    unreadable: '{name}：読み込めません。',
    truncated: '{name} は壊れています：{height} 行のうち {rows} 行しかないため、足りない行はインデックス 0 で表示しています。',
    tooLarge: '{name}（{width} × {height}）：このブラウザのメモリには大きすぎます。',
    noPixels: '{name}（{width} × {height}）には画素がないため、表示も PNG での保存もできません。',
    failed: '{name}：{reason}。',
    dismiss: '閉じる',
    opening: 'ディスクイメージ {name} を読み込み中…',
    diskTooLarge: '{name}：このディスクイメージはこのブラウザのメモリには大きすぎます。',
    diskEmpty: '{name}：ECG 画像の入っていないディスクイメージ（{container}）です。',
    diskUnlisted: '{name}：ほかに {count} 個のファイルが読み込めません。',
    diskRest: '{name}：ディスクイメージの残りの部分が読み込めません（{reason}）。',
    openingArchive: 'アーカイブ {name} を読み込み中…',
    archiveTooLarge: '{name}：このアーカイブはこのブラウザのメモリには大きすぎます。',
    archiveEmpty: '{name}：この {container} には ECG 画像が入っていません。',
    archiveRest: '{name}：アーカイブの残りの部分が読み込めません（{reason}）。',
    insideRest: '{name}：中に入っているものの残りの部分が読み込めません（{reason}）。',
  },
};

// What the decoder's failures are called in Japanese; in English the
// decoder's own words serve.
const RESULT_TEXTS_JA = {
  NOT_A_PICTURE: 'ECG 画像ではありません',
  IS_PALETTE: 'ECG 画像ではなくパレットです',
  READ_FAILED: '読み込みに失敗しました',
  TOO_LARGE: 'メモリが足りません',
  NOT_A_PALETTE: 'パレットとして使えません（ECG 画像です）',
};

// What the imaging library's failures (the PNG writer's) are called in
// Japanese; in English its own words serve.
const IMAGING_TEXTS_JA = {
  NO_PIXELS: '画素のない画像は PNG にできません',
  TOO_LARGE: 'メモリが足りません',
  WRITE_FAILED: '書き込みに失敗しました',
  READ_FAILED: '読み込みに失敗しました',
  NOT_PNG: 'PNG ファイルではありません',
  PNG_CUT_SHORT: 'PNG が画像の途中で終わっています',
  PNG_DAMAGED: 'PNG として読めません',
  PNG_TOO_LARGE: 'ECG 画像は幅も高さも 65535 までです',
};

export const LANGUAGES = Object.keys(TEXTS);
const STORE_KEY = 'vemlot.language';

function stored() {
  try {
    return localStorage.getItem(STORE_KEY);
  } catch {
    return null;  // storage can be refused, on file:// or by settings
  }
}

export function browserLanguage(languages = navigator.languages ?? [navigator.language]) {
  for (const tag of languages) {
    const base = String(tag).toLowerCase().split('-')[0];
    if (LANGUAGES.includes(base)) return base;
  }
  return 'en';
}

let current = LANGUAGES.includes(stored()) ? stored() : browserLanguage();

export function language() {
  return current;
}

export function setLanguage(lang) {
  current = lang;
  try {
    localStorage.setItem(STORE_KEY, lang);
  } catch {
    // not remembered, still switched
  }
}

export function t(key, params = {}) {
  const text = TEXTS[current][key] ?? TEXTS.en[key] ?? key;
  return text.replace(/\{(\w+)\}/g, (_, name) => String(params[name] ?? ''));
}

export function resultText(result, englishText) {
  return current === 'ja' ? (RESULT_TEXTS_JA[resultName(result)] ?? englishText) : englishText;
}

export function imagingText(result, englishText) {
  return current === 'ja' ? (IMAGING_TEXTS_JA[imagingResultName(result)] ?? englishText) : englishText;
}
