// What the commands about where results go take (commands/save_commands.h).
// None of them carries a path: a folder is the host's to know, and a result's
// place comes from the host's record of its source's handle.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "core/result.h"

namespace orlinex::commands {

struct SaveToChoiceArgs {
    static constexpr std::string_view kCommand = "save_to_choice";
    static Result<SaveToChoiceArgs> decode(bridge::Call&& call);
};

struct SetSaveToArgs {
    static constexpr std::string_view kCommand = "set_save_to";
    std::string mode;  // "manual", "beside" or "folder" (the folder chosen before)
    static Result<SetSaveToArgs> decode(bridge::Call&& call);
};

struct ChooseSaveFolderArgs {
    static constexpr std::string_view kCommand = "choose_save_folder";
    static Result<ChooseSaveFolderArgs> decode(bridge::Call&& call);
};

struct SaveResultArgs {
    static constexpr std::string_view kCommand = "save_result";
    // The source's handle: its name and place decide the result's. Without
    // one (a file the web view gave the page itself) `name` is the source's
    // name and the result goes where a pasted image's does.
    std::optional<std::string> handle;
    std::string name;
    bridge::Bytes data;
    static Result<SaveResultArgs> decode(bridge::Call&& call);
};

struct ShowSavedArgs {
    static constexpr std::string_view kCommand = "show_saved";
    std::string token;  // what save_result gave for the file
    static Result<ShowSavedArgs> decode(bridge::Call&& call);
};

}  // namespace orlinex::commands
