// What a platform's window asks of the application besides its calls: its
// names and sizes, the private origin, which addresses the web view may show,
// save or hand to the desktop, and where downloads go. The rules live in the
// layers below; a port asks here and decides nothing of its own.
#pragma once

#include <filesystem>
#include <string_view>

namespace orlinex::app::shell {

// The application's names and the window's sizes.
const char* product_name();
const char* app_id();  // also names the data and cache folders
const char* window_title();
int window_width();
int window_height();
int window_min_width();
int window_min_height();

// The private origin: its scheme, the page's address, the calls' path, and
// the addresses the page's own user script runs on.
const char* scheme();
const char* page_url();
std::string_view invoke_path();
const char* page_url_pattern();

// What the web view does with a navigation to `uri`.
enum class Navigation {
    show,      // a page address of the application origin
    download,  // an object URL made by the page: its own results
    ignore,    // anything else: the view never leaves the page
};
Navigation navigation_for(std::string_view uri);
// Whether a link that asks for a new window may open in the desktop's browser
// (when the user clicked it): http or https with a host.
bool opens_in_browser(std::string_view uri);
// Whether a call comes from the application's own page (host/url_policy.h).
bool is_call_from_app(std::string_view origin, std::string_view referer, std::string_view shown_uri);

// The user's download folder: XDG_DOWNLOAD_DIR, else ~/Downloads.
std::filesystem::path default_download_dir();
// Where a download the page started is saved: `dir`/name, or the first free
// "name (1).ext", ... in `dir`.
std::filesystem::path download_destination(const std::filesystem::path& dir, std::string_view suggested);

}  // namespace orlinex::app::shell
