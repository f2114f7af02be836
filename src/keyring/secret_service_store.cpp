/*
 * Keeps one optional string in the desktop keyring through libsecret's blocking calls. Lookup,
 * store and clear pass the same schema and `kind` value, so they reach the same item; changing
 * either would leave an earlier item unfound. Failures are read from the GError and returned as
 * one-line text.
 */
#include <libsecret/secret.h>

#include "core/handle.h"
#include "keyring/session_store.h"

namespace orlinex::keyring {
namespace {

// One item, found by its attribute; the schema is named after the application.
const SecretSchema* schema() {
    static const SecretSchema s = {
        ORLINEX_APP_ID,
        SECRET_SCHEMA_NONE,
        {{"kind", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

constexpr const char* kKind = "cloud-session";

// Copies the message, so the caller's GError can be freed afterwards.
Error store_error(const GError* error) {
    std::string text =
        std::string("the system keyring is not available: ") + (error != nullptr ? error->message : "unknown error");
    // One line, whatever D-Bus said.
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return fail(text);
}

class SecretServiceStore final : public SessionStore {
public:
    Result<std::optional<std::string>> load() override {
        g_autoptr(GError) error = nullptr;
        // secret_password_free wipes the memory before freeing it.
        Handle<gchar, secret_password_free> secret(
            secret_password_lookup_sync(schema(), nullptr, &error, "kind", kKind, nullptr));
        // The secret is null both on failure and when no item exists, so the error is tested
        // first.
        if (error != nullptr) return store_error(error);
        if (!secret) return std::optional<std::string>{};
        return std::optional<std::string>{std::string(secret.get())};
    }

    Status save(const std::optional<std::string>& token) override {
        g_autoptr(GError) error = nullptr;
        if (!token || token->empty()) {
            // The call also returns false when nothing was there to remove, so only the error
            // counts as failure.
            secret_password_clear_sync(schema(), nullptr, &error, "kind", kKind, nullptr);
        } else {
            // An item with the same attributes is updated, so a new token replaces the old.
            secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Orlinex cloud session", token->c_str(),
                                       nullptr, &error, "kind", kKind, nullptr);
        }
        if (error != nullptr) return store_error(error);
        return ok_status();
    }
};

}  // namespace

std::shared_ptr<SessionStore> make_secret_service_store() {
    return std::make_shared<SecretServiceStore>();
}

}  // namespace orlinex::keyring
