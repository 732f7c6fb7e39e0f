// The decoder's result and file kind numbers (EcgResult and TrailerKind in
// its C headers), under the names the page uses, as the WebAssembly module
// itself gives them (vemlot_constants): filled in by learnConstants before
// the first answer about a file is used, on the page and in the worker.
export const RESULT = {};
export const KIND = {};
// Where a picture's colours were found ('companion', 'default', 'none').
export const SOURCE = {};

// What a file is as a container ('NONE', 'DISK_IMAGE', 'ARCHIVE').
export const CONTAINER = {};

// The imaging library's results (ImagingResult): the PNG writer's.
export const IMAGING = {};

export function learnConstants({ results, kinds, sources, containers, imaging }) {
  Object.assign(RESULT, results);
  Object.assign(KIND, kinds);
  Object.assign(SOURCE, sources);
  Object.assign(CONTAINER, containers);
  Object.assign(IMAGING, imaging);
}

// The name of result number `result` ('TOO_LARGE', ...), or undefined.
export function resultName(result) {
  return Object.keys(RESULT).find((name) => RESULT[name] === result);
}

// The name of imaging result number `result` ('NO_PIXELS', ...), or undefined.
export function imagingResultName(result) {
  return Object.keys(IMAGING).find((name) => IMAGING[name] === result);
}
