#include "host/save_choice.h"

#include <glib.h>

#include "core/handle.h"
#include "host/config.h"

namespace orlinex::host {

namespace {

constexpr const char* kGroup = "results";
constexpr const char* kModeKey = "save-to";
constexpr const char* kFolderKey = "folder";

using KeyFile = Handle<GKeyFile, g_key_file_free>;
using GFree = Handle<char, g_free>;

}  // namespace

std::string_view mode_word(SaveMode mode) {
    switch (mode) {
        case SaveMode::beside:
            return "beside";
        case SaveMode::folder:
            return "folder";
        case SaveMode::manual:
            break;
    }
    return "manual";
}

std::optional<SaveMode> mode_from_word(std::string_view word) {
    for (SaveMode mode : {SaveMode::manual, SaveMode::beside, SaveMode::folder})
        if (mode_word(mode) == word) return mode;
    return std::nullopt;
}

std::filesystem::path default_config_dir() {
    return std::filesystem::path(g_get_user_config_dir()) / config::kAppId;
}

SaveChoice load_save_choice(const std::filesystem::path& file) {
    SaveChoice choice;
    KeyFile keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return choice;
    // The folder is a file name in the file system's own encoding, kept as
    // bytes: a plain string value, not a translated one.
    GFree folder(g_key_file_get_value(keys.get(), kGroup, kFolderKey, nullptr));
    if (folder && folder.get()[0] == '/') {
        GFree raw(g_strcompress(folder.get()));
        choice.folder = raw.get();
    }
    GFree word(g_key_file_get_value(keys.get(), kGroup, kModeKey, nullptr));
    auto mode = word ? mode_from_word(word.get()) : std::nullopt;
    if (mode && !(*mode == SaveMode::folder && choice.folder.empty())) choice.mode = *mode;
    return choice;
}

Status store_save_choice(const std::filesystem::path& file, const SaveChoice& choice) {
    KeyFile keys(g_key_file_new());
    // What else the file holds is kept; a file that cannot be read is replaced.
    g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    g_key_file_set_value(keys.get(), kGroup, kModeKey, std::string(mode_word(choice.mode)).c_str());
    if (choice.folder.empty()) {
        g_key_file_remove_key(keys.get(), kGroup, kFolderKey, nullptr);
    } else {
        // Escaped, so that any byte of a file name (a line break included)
        // survives the round trip.
        GFree escaped(g_strescape(choice.folder.c_str(), nullptr));
        g_key_file_set_value(keys.get(), kGroup, kFolderKey, escaped.get());
    }
    if (g_mkdir_with_parents(file.parent_path().c_str(), 0700) != 0)
        return fail(std::string("无法保存设置：") + g_strerror(errno));
    // g_file_set_contents writes a temporary file, flushes it and renames it
    // over the old one.
    gsize size = 0;
    GFree text(g_key_file_to_data(keys.get(), &size, nullptr));
    GError* error = nullptr;
    if (!g_file_set_contents(file.c_str(), text.get(), static_cast<gssize>(size), &error)) {
        std::string why = std::string("无法保存设置：") + error->message;
        g_error_free(error);
        return fail(why);
    }
    return ok_status();
}

std::string folder_display_name(const std::filesystem::path& folder) {
    std::string path = folder.string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    GFree name(g_filename_display_basename(path.c_str()));
    return name ? name.get() : folder.filename().string();
}

}  // namespace orlinex::host
