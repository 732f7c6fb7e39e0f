/* The one character-set conversion the page's libarchive is asked for,
 * ISO-8859-1 to UTF-8 (archive/archive.cpp reads LZH names as ISO-8859-1 so
 * that each byte comes back as the code point of its value), in place of the
 * C library's iconv, whose tables for every other set (GB18030, Big5, JIS
 * X 0208, ...) would be most of the module's data.
 * libarchive's own code still converts UTF-8 and UTF-16 names. Any other set
 * is refused (EINVAL) as an iconv without it refuses it: an LZH header that
 * names a code page of its own then reads only where its name is ASCII, as
 * one naming code page 932 already did (the C library's iconv knows no
 * "CP932", and libarchive's retry under "SJIS" never runs).
 * build-debian-libraries.sh compiles this for WebAssembly alone, where its
 * config header renames libarchive's iconv calls to these.
 */
#include PLATFORM_CONFIG_H

#include <errno.h>
#include <iconv.h>
#include <stddef.h>
#include <string.h>

/* Any value but (iconv_t)-1: the conversion has no state. */
static char latin1_to_utf8;

iconv_t iconv_open(const char *to, const char *from) {
  if (strcmp(to, "UTF-8") != 0 || strcmp(from, "ISO-8859-1") != 0) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  return (iconv_t)&latin1_to_utf8;
}

/* Every byte is a character, so the input never ends inside one and none is
 * invalid; E2BIG when the output is full, with both sides up to the last
 * character written, as iconv() does. */
size_t iconv(iconv_t cd, char **in, size_t *in_left, char **out, size_t *out_left) {
  (void)cd;
  if (in == NULL || *in == NULL) return 0;
  while (*in_left > 0) {
    unsigned char byte = (unsigned char)**in;
    size_t bytes = byte < 0x80 ? 1 : 2;
    if (*out_left < bytes) {
      errno = E2BIG;
      return (size_t)-1;
    }
    if (bytes == 1) {
      (*out)[0] = (char)byte;
    } else {
      (*out)[0] = (char)(0xC0 | byte >> 6);
      (*out)[1] = (char)(0x80 | (byte & 0x3F));
    }
    *out += bytes;
    *out_left -= bytes;
    ++*in;
    --*in_left;
  }
  return 0;
}

int iconv_close(iconv_t cd) {
  (void)cd;
  return 0;
}
