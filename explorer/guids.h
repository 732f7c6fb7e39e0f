// The identities of Explorer's handlers for ECG pictures, made for Vemlot
// alone. They are written into every registry that installs them: changing
// one orphans those registrations, so they never change.
#ifndef VEMLOT_EXPLORER_GUIDS_H
#define VEMLOT_EXPLORER_GUIDS_H

#include <windows.h>

// The thumbnail handler (IThumbnailProvider).
extern const CLSID CLSID_VemlotThumbnailProvider;
// The preview handler (IPreviewHandler) of Explorer's preview pane.
extern const CLSID CLSID_VemlotPreviewHandler;

#endif
