// Which addresses the web view may show, hand to the desktop, or save.
#pragma once

#include <string_view>

namespace orlinex::host {

// A page address of the application origin ("orlinex://localhost/...").
bool is_app_url(std::string_view uri);

// An object URL made by the application's page ("blob:orlinex://localhost/...").
bool is_app_blob_url(std::string_view uri);

// A link that may be opened in the desktop's browser: http or https with a host.
bool is_external_link(std::string_view uri);

}  // namespace orlinex::host
