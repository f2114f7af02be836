// How the application is made. Apart from app/app.h, since it names the
// network runtime's settings: code that only runs the application (a window)
// needs neither.
#pragma once

#include <filesystem>
#include <memory>

#include "net/runtime.h"

namespace orlinex::keyring {
class SessionStore;
}
namespace orlinex::host {
class Desktop;
}

namespace orlinex::app {

struct AppOptions {
    net::RuntimeOptions network;
    // None: the desktop's Secret Service.
    std::shared_ptr<keyring::SessionStore> sessions;
    // The platform's clipboard, download folder and file manager; none: the
    // desktop's commands are not offered (a run without a window).
    std::shared_ptr<host::Desktop> desktop;
    // Where the application keeps its own settings (where results go);
    // empty: its folder under the XDG configuration folder.
    std::filesystem::path config_dir;
};

}  // namespace orlinex::app
