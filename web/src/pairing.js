// Which dropped file colours a picture, as the plug-in would find it beside
// the picture on a Windows file system: the companion (the picture's name
// with its extension replaced by ".EPL"), else "default.epl" in the same
// folder, else none (the grey ramp). Windows finds a name whatever the case
// of its ASCII letters, so case is ignored for those alone, an exact
// spelling winning over others. A picture never serves as a palette.

// Lower case for A-Z only: Windows' comparison of other letters is not
// JavaScript's, and these names are mostly ASCII anyway.
export function asciiLower(text) {
  return text.replace(/[A-Z]/g, (letter) => String.fromCharCode(letter.charCodeAt(0) + 32));
}

export function folderOf(path) {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

export function nameOf(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// "a.b.ECG" -> "a.b.EPL", "a" -> "a.EPL": the last dot of the name starts
// the extension, even as its first character.
export function companionName(name) {
  const dot = name.lastIndexOf('.');
  return `${dot < 0 ? name : name.slice(0, dot)}.EPL`;
}

export const DEFAULT_PALETTE_NAME = 'default.epl';

// `files` are {path, isPicture}; `picture` is one of them. Returns
// {file, source} with source 'companion', 'default' or 'none' (file null).
export function pairPalette(picture, files) {
  const folder = folderOf(picture.path);
  const inFolder = files.filter((f) => f !== picture && !f.isPicture && folderOf(f.path) === folder);
  const find = (wanted) =>
    inFolder.find((f) => nameOf(f.path) === wanted) ??
    inFolder.find((f) => asciiLower(nameOf(f.path)) === asciiLower(wanted));
  const companion = find(companionName(nameOf(picture.path)));
  if (companion) return { file: companion, source: 'companion' };
  const fallback = find(DEFAULT_PALETTE_NAME);
  if (fallback) return { file: fallback, source: 'default' };
  return { file: null, source: 'none' };
}

// The name ecgconv gives a picture's PNG: the extension, if any, replaced
// by ".png" (a name that only starts with a dot keeps it).
export function pngName(path) {
  const name = nameOf(path);
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}.png`;
}
