// The stream WIC hands the codec, as a source of the decoder
// (portable/source.h): the picture is read through the same steps as every
// other front end's, from the stream itself, with nothing copied first.
#ifndef VEMLOT_WIC_STREAM_SOURCE_H
#define VEMLOT_WIC_STREAM_SOURCE_H

#include <objidl.h>

#include <string>

#include "format/trailer.h"
#include "portable/source.h"

// A stream being read by the decoder's steps. Each read seeks to its
// offset first, so the stream's position is the reader's while it reads.
struct StreamReader {
  IStream *stream;           // the caller's; no reference is taken
  HRESULT failure = S_OK;    // the stream's own failure, once a read failed
};

// The decoder's source over `reader`'s stream, `stream_bytes` long; valid
// while `reader` is.
EcgSource StreamSource(StreamReader *reader, ULONGLONG stream_bytes);

// The trailer of `stream` from its last 32 bytes, and its length. The
// stream's position is left where it was, as WIC asks of QueryCapability.
// Fails with the stream's HRESULT.
HRESULT ClassifyStream(IStream *stream, TrailerInfo *trailer, ULONGLONG *stream_bytes);

// The name of the file behind `stream`, or "" for a stream without one (in
// memory, or one that keeps it to itself).
std::wstring StreamName(IStream *stream);

#endif
