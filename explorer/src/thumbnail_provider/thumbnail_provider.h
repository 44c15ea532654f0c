// The Explorer thumbnail handler: a COM object initialised with a path, a
// shell item or a stream, that answers GetThumbnail with a square tile of
// a picture (decoded straight to the tile size, opaque) or a model
// (rendered by the render helper over a transparent background), the
// placeholder mark for a model that cannot be drawn, or the answer of the
// handler the file type had before for a file it cannot show.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace tarnwick::explorer {

// A new provider with one reference, as IUnknown; null when memory ran
// out. It counts itself among the library's live objects until its last
// Release.
IUnknown* new_thumbnail_provider() noexcept;

}  // namespace tarnwick::explorer
