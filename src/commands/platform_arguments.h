// What the desktop's commands take: their work needs the desktop (the
// clipboard, the download folder, the file manager), their arguments do not,
// so they are decoded and tested like every other command's.
#pragma once

#include <string>
#include <string_view>

#include "bridge/call.h"
#include "core/result.h"

namespace orlinex::commands {

struct CopyTextArgs {
    static constexpr std::string_view kCommand = "copy_text";
    std::string text;
    static Result<CopyTextArgs> decode(bridge::Call&& call);
};

struct SaveDownloadArgs {
    static constexpr std::string_view kCommand = "save_download";
    std::string name;  // the file name wished for; the folder decides the free one
    bridge::Bytes data;
    static Result<SaveDownloadArgs> decode(bridge::Call&& call);
};

struct OpenDownloadsArgs {
    static constexpr std::string_view kCommand = "open_downloads";
    static Result<OpenDownloadsArgs> decode(bridge::Call&& call);
};

}  // namespace orlinex::commands
