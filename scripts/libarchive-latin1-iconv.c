/* The character-set conversions the page's libarchive is asked for, in
 * place of the C library's iconv, whose tables for every set (GB18030, Big5,
 * JIS X 0208, ...) would be most of the module's data. Each is the same
 * one: every byte to the character of its value, in UTF-8.
 *   ISO-8859-1, which archive/archive.cpp asks for LZH names, so that
 *   LzhPath gets each name's stored bytes back and reads them as Shift-JIS.
 *   "CP<number>", which libarchive's LHA reader asks for instead when a
 *   header names its code page (extended header 0x46): the stored bytes come
 *   back just the same. For code page 932, which Japanese Windows' archivers
 *   write, the page's Shift-JIS rule then shows the text Linux shows, where
 *   the C library's iconv converts the name. Every other code page's names
 *   are read as Shift-JIS bytes too, where Linux converts them by their code
 *   page. The two differ wherever the code page's character for a byte is
 *   not ISO-8859-1's (Linux keeps a character past U+00FF as text, and
 *   LzhPath takes one below it for its ISO-8859-1 byte): 1252's 0x80-0x9F
 *   (€, Š, ...), 437's letters past 0x7F (É: the stored 0x90 here, 0xC9 on
 *   Linux), every character of a multi-byte page (949, 936, 950). An
 *   archive whose names do not convert by their code page, which Linux
 *   refuses whole, reads here.
 *   Refusing a code page instead would refuse the whole archive: libarchive
 *   goes on past no name it cannot convert.
 * libarchive's own code converts UTF-8 and UTF-16 names; the page's only
 * other reader, ZIP's, asks for no set but UTF-8. Any other conversion is
 * refused (EINVAL), as an iconv without it refuses it.
 * build-debian-libraries.sh compiles this for WebAssembly alone, where its
 * config header renames libarchive's iconv calls to these.
 */
#include PLATFORM_CONFIG_H

#include <errno.h>
#include <iconv.h>
#include <stddef.h>
#include <string.h>

/* Any value but (iconv_t)-1: the conversion has no state. */
static char bytes_to_utf8;

iconv_t iconv_open(const char *to, const char *from) {
  int code_page = strncmp(from, "CP", 2) == 0;
  if (strcmp(to, "UTF-8") != 0 || (strcmp(from, "ISO-8859-1") != 0 && !code_page)) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  return (iconv_t)&bytes_to_utf8;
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
