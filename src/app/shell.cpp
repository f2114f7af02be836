/*
 * Gives a platform window its constants and its decisions about URLs, calls and downloads without
 * the window having to include the host headers. Almost every function forwards to config or host,
 * so the rules themselves are changed there. The exceptions are the page URL pattern, which is put
 * together here, and navigation_for, which turns two host tests into one answer.
 */
#include "app/shell.h"

#include <string>

#include "app/desktop.h"
#include "host/config.h"
#include "host/download_path.h"
#include "host/url_policy.h"

namespace orlinex::app {

namespace shell {

const char* product_name() {
    return config::kProductName;
}
const char* app_id() {
    return config::kAppId;
}
const char* window_title() {
    return config::kWindowTitle;
}
int window_width() {
    return config::kWindowWidth;
}
int window_height() {
    return config::kWindowHeight;
}
int window_min_width() {
    return config::kWindowMinWidth;
}
int window_min_height() {
    return config::kWindowMinHeight;
}

const char* scheme() {
    return config::kScheme;
}
const char* page_url() {
    return config::kPageUrl;
}
std::string_view invoke_path() {
    return config::kInvokePath;
}
const char* page_url_pattern() {
    // Static, so the returned pointer stays valid after the call; a local string would leave it
    // dangling.
    static const std::string pattern = std::string(config::kOrigin) + "/*";
    return pattern.c_str();
}

Navigation navigation_for(std::string_view uri) {
    // The first match wins, and a URL matching neither test is ignored, external links included;
    // opens_in_browser is a separate question for the caller.
    if (host::is_app_url(uri)) return Navigation::show;
    if (host::is_app_blob_url(uri)) return Navigation::download;
    return Navigation::ignore;
}

bool opens_in_browser(std::string_view uri) {
    return host::is_external_link(uri);
}

bool is_call_from_app(std::string_view origin, std::string_view referer, std::string_view shown_uri) {
    return host::is_call_from_app(origin, referer, shown_uri);
}

std::filesystem::path default_download_dir() {
    return host::default_download_dir();
}

std::filesystem::path download_destination(const std::filesystem::path& dir, std::string_view suggested) {
    return host::free_download_path(dir, suggested);
}

}  // namespace shell

Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    return host::write_new_file(path, bytes);
}

}  // namespace orlinex::app
