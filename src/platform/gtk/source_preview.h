// The compare view's source for files the web view cannot show as they are
// (HEIF, AVIF): a PNG of the decoded picture, made once when first asked for.
#pragma once

#include <webkit/webkit.h>

#include <memory>

#include "host/file_registry.h"

namespace orlinex::platform {

// Answers `request` with the preview of `file` and says true, or says false
// (and leaves the request alone) where the file is served as it is. The
// preview is made off the main loop; `alive` turns false when the window goes.
bool serve_source_preview(WebKitURISchemeRequest* request, const host::RegisteredFile& file,
                          std::shared_ptr<bool> alive);

}  // namespace orlinex::platform
