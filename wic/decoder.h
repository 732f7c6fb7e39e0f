// The COM objects of the codec: the class factory, the decoder and its one
// frame, which WIC's clients reach through the registry entries
// (registration.h).
#ifndef VEMLOT_WIC_DECODER_H
#define VEMLOT_WIC_DECODER_H

#include <windows.h>

// Hands out the class factory of the decoder (CLSID_VemlotEcgDecoder) as
// interface `iid`, with a reference the caller releases. E_NOINTERFACE,
// E_OUTOFMEMORY.
HRESULT CreateDecoderClassFactory(REFIID iid, void **object);

#endif
