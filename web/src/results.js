// The decoder's result and file kind numbers (EcgResult and TrailerKind in
// its C headers), under the names the page uses.
export const RESULT = Object.freeze({
  OK: 0,
  NOT_A_PICTURE: 1,
  IS_PALETTE: 2,
  READ_FAILED: 5,
  TOO_LARGE: 6,
  NOT_A_PALETTE: 8,
});

export const KIND = Object.freeze({ UNREADABLE: 0, PICTURE: 1, PALETTE: 2, OTHER: 3 });
