// The preview handler of Explorer's preview pane (and of the programs that
// host preview handlers, Outlook among them) for .ecg files: the picture in
// its colours, shrunk to fit the pane by the thumbnails' area-averaged
// shrinking, centred on the pane's background.
#ifndef VEMLOT_EXPLORER_PREVIEW_HANDLER_H
#define VEMLOT_EXPLORER_PREVIEW_HANDLER_H

#include <windows.h>

// The class factory of CLSID_VemlotPreviewHandler as interface `iid`, with a
// reference the caller releases. E_NOINTERFACE, E_OUTOFMEMORY.
//
// Its objects answer IPreviewHandler, IInitializeWithItem,
// IInitializeWithFile, IObjectWithSite, IOleWindow and
// IPreviewHandlerVisuals, on the one thread that made them (the host's
// apartment). DoPreview reads the picture and shows it in a child window of
// the host's, which IOleWindow::GetWindow names; it fails for a file that is
// no ECG picture or a picture with no pixels, and the host then says it has
// no preview. A picture is never enlarged: one smaller than the pane shows
// at its own size. The pane around it is the host's background colour
// (IPreviewHandlerVisuals), else the system's window colour.
HRESULT CreatePreviewHandlerFactory(REFIID iid, void **object);

#endif
