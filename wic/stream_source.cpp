/*
 * Adapts a COM IStream to the decoder's pull-style source. The decoder calls back with an offset
 * and a size, and the callback seeks, reads and reports the count. Since the callback returns only
 * a bool, the HRESULT travels back through the StreamReader, where ClassifyStream picks it up.
 */
#include "wic/stream_source.h"

namespace {

HRESULT SeekTo(IStream *stream, LONGLONG offset, DWORD origin, ULONGLONG *at) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER reached;
  HRESULT result = stream->Seek(move, origin, &reached);
  if (at) *at = reached.QuadPart;
  return result;
}

// A stream's Read may return fewer bytes than asked before its end, and
// counts in a ULONG: it is asked again until the bytes are there or it ends.
bool ReadFromStream(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  StreamReader *reader = static_cast<StreamReader *>(context);
  *got = 0;
  HRESULT result = SeekTo(reader->stream, static_cast<LONGLONG>(offset), STREAM_SEEK_SET, nullptr);
  while (SUCCEEDED(result) && *got < bytes) {
    const size_t left = bytes - *got;
    // Capped at 1 GiB so the size fits a ULONG; 2.5 GiB left takes at least three reads.
    ULONG want = left > 0x40000000u ? 0x40000000u : static_cast<ULONG>(left), read = 0;
    result = reader->stream->Read(to + *got, want, &read);
    // A zero count means the end: the call still succeeds, with *got below bytes.
    if (FAILED(result) || read == 0) break;
    *got += read;
  }
  if (FAILED(result)) {
    reader->failure = result;
    return false;
  }
  return true;
}

}  // namespace

EcgSource StreamSource(StreamReader *reader, ULONGLONG stream_bytes) {
  return EcgSource{ReadFromStream, reader, stream_bytes};
}

HRESULT ClassifyStream(IStream *stream, TrailerInfo *trailer, ULONGLONG *stream_bytes) {
  ULONGLONG start = 0, end = 0;
  HRESULT result = SeekTo(stream, 0, STREAM_SEEK_CUR, &start);
  if (SUCCEEDED(result)) result = SeekTo(stream, 0, STREAM_SEEK_END, &end);
  StreamReader reader = {stream};
  // failure stays S_OK unless a seek or read failed, so a classification that fails for another
  // reason is not reported here.
  if (SUCCEEDED(result) && EcgClassifySource(StreamSource(&reader, end), trailer) != ECG_OK) result = reader.failure;
  // Runs after failures too, so the caller's position is put back on those paths as well.
  HRESULT restored = SeekTo(stream, static_cast<LONGLONG>(start), STREAM_SEEK_SET, nullptr);
  if (FAILED(result)) return result;
  *stream_bytes = end;
  return restored;
}

std::wstring StreamName(IStream *stream) {
  STATSTG status = {};
  if (FAILED(stream->Stat(&status, STATFLAG_DEFAULT))) return L"";
  std::wstring name = status.pwcsName ? status.pwcsName : L"";
  // Stat allocates the name for the caller to free; null is accepted.
  CoTaskMemFree(status.pwcsName);
  return name;
}
