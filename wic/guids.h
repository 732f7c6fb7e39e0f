// The identities this codec is known by, made for Vemlot alone. They are
// written into every registry that installs the codec: changing one orphans
// those registrations, so they never change.
#ifndef VEMLOT_WIC_GUIDS_H
#define VEMLOT_WIC_GUIDS_H

#include <windows.h>

// The decoder's COM class.
extern const CLSID CLSID_VemlotEcgDecoder;
// The container format WIC reports for an ECG picture.
extern const GUID GUID_ContainerFormatX680x0Ecg;
// The vendor WIC reports for the decoder.
extern const GUID GUID_VendorVemlot;

#endif
