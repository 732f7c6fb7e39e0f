// The page's reading of the paths files come with: "folder/sub/name", '/'
// alone separating, as a folder pick or a drop gives them.

// Lower case for A-Z only, as the decoder matches names: other letters are
// compared as they are.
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

// The name ecgconv gives a picture's PNG: the extension, if any, replaced
// by ".png" (a name that only starts with a dot keeps it).
export function pngName(path) {
  const name = nameOf(path);
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}.png`;
}
