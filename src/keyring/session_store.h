// Where the cloud session token is kept between runs: the desktop's secret
// store, never a file in clear text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

namespace orlinex::keyring {

class SessionStore {
public:
    virtual ~SessionStore() = default;
    // The stored token, or nothing when none is stored. Fails when no secret
    // store answers.
    virtual Result<std::optional<std::string>> load() = 0;
    // Keeps `token`, or forgets the stored one when it is empty.
    virtual Status save(const std::optional<std::string>& token) = 0;
};

// The freedesktop Secret Service (GNOME Keyring, KWallet), through libsecret.
// Its calls block: run them off the UI thread.
std::shared_ptr<SessionStore> make_secret_service_store();

}  // namespace orlinex::keyring
