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

// Whether a command call comes from the application's own page: the view
// shows an application URL, and the request names the application origin in
// its Origin header or, where WebKit sends none (same-origin requests to a
// custom scheme), in its Referer. Absent headers are empty views.
bool is_call_from_app(std::string_view origin, std::string_view referer, std::string_view shown_uri);

}  // namespace orlinex::host
