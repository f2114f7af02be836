/*
 * Answers the page's commands about where results are saved, through one ResultSaving object that
 * the handlers share. A result's destination follows from the current choice and from the
 * registered source, if there is one; host::write_result then writes it, and the page gets a token
 * in place of the path. A later show command turns that token back into the path. One mutex guards
 * the choice and the token map, and it is released before a result is written or the desktop is
 * asked for anything.
 */
#include "commands/save_commands.h"

#include <map>
#include <mutex>
#include <string>

#include "bridge/json_scan.h"
#include "commands/decoded_command.h"
#include "commands/save_arguments.h"
#include "host/file_registry.h"
#include "host/result_writer.h"
#include "host/save_choice.h"

namespace orlinex::commands {
namespace {

using bridge::Call;
using bridge::Reply;
using bridge::Responder;
namespace fs = std::filesystem;

// Writes the comma only when `out` already holds more than its opening brace, so the caller must
// start it with "{". From "{" the first call gives {"mode":"manual" and the next one adds a comma
// before its key. The closing brace is left to the caller.
void append_member(std::string& out, std::string_view key, std::string_view text) {
    out += out.size() > 1 ? "," : "";
    json::append_quoted(out, key);
    out += ':';
    json::append_quoted(out, text);
}

// The choice, the saved files of this run and the settings file, shared by
// the commands (which run on the desktop lane, and the chooser's answer
// wherever the desktop gives it).
class ResultSaving {
public:
    ResultSaving(std::shared_ptr<host::Desktop> desktop, std::shared_ptr<const host::FileRegistry> files,
                 fs::path settings_file)
        : desktop_(std::move(desktop)),
          files_(std::move(files)),
          settings_file_(std::move(settings_file)),
          choice_(host::load_save_choice(settings_file_)) {}

    std::string choice_json() const {
        std::lock_guard lock(mutex_);
        return choice_json_locked();
    }

    // Both checks come before choice_ is touched, so a refused word leaves the old choice in
    // force. Only the mode changes: the folder is remembered through manual and beside, which is
    // how the page can switch back to it later.
    Reply set_mode(const std::string& word) {
        auto mode = host::mode_from_word(word);
        if (!mode) return Reply::failure("未知的保存方式：" + word);
        std::lock_guard lock(mutex_);
        if (*mode == host::SaveMode::folder && choice_.folder.empty()) return Reply::failure("还没有选择文件夹");
        choice_.mode = *mode;
        return keep_locked();
    }

    // `self` is captured by the callback so that the object outlives a chooser that answers late.
    // The mutex is taken only inside the callback, because a desktop may answer at once on the
    // calling thread, as Desktop's default choose_folder does, and a lock held here would then
    // deadlock.
    void choose(std::shared_ptr<ResultSaving> self, Responder respond) {
        desktop_->choose_folder([self = std::move(self), respond](std::optional<fs::path> folder) {
            std::lock_guard lock(self->mutex_);
            if (!folder) return respond(Reply::success(self->choice_json_locked()));
            // Choosing a folder also switches the mode to folder, so no separate set_save_to is
            // needed.
            self->choice_ = {host::SaveMode::folder, std::move(*folder)};
            respond(self->keep_locked());
        });
    }

    Reply save(SaveResultArgs args) {
        // A copy taken under the lock lets the slow file work below run without it, and keeps one
        // result on one choice even if the user picks another folder meanwhile.
        host::SaveChoice choice;
        {
            std::lock_guard lock(mutex_);
            choice = choice_;
        }
        // Manual mode is a success that saved nothing, answered before the handle is looked up, so
        // an unknown handle is not reported here.
        if (choice.mode == host::SaveMode::manual) return Reply::success("{\"saved\":false}");
        std::optional<host::RegisteredFile> source;
        // A handle that is given but not registered fails; it does not fall back on `name`, which
        // is used only when no handle came.
        if (args.handle) {
            source = files_->find(*args.handle);
            if (!source) return Reply::failure(std::string(host::kUnknownHandle));
        }
        host::ResultPlace place;
        place.name = host::result_name(source ? source->name : args.name);
        // The folder the failure text names: the one the user chose, or the
        // source's own.
        fs::path named;
        // From here the mode is folder or beside. Only folder mode passes on `below`; beside uses
        // the source's folder as it stands, and falls to the last branch when there is no source
        // or its folder is empty.
        if (choice.mode == host::SaveMode::folder) {
            place.folder = choice.folder;
            if (source) place.below = source->below;
            named = choice.folder;
        } else if (source && !source->folder.empty()) {
            place.folder = source->folder;
            named = source->folder;
        } else {
            // An image with no folder of its own (pasted) goes where downloads do.
            place.folder = desktop_->downloads_folder();
            named = place.folder;
            // The error code keeps create_directories from throwing. Its value is not looked at,
            // and the write is tried either way.
            std::error_code ec;
            fs::create_directories(place.folder, ec);
        }
        const std::span<const std::uint8_t> bytes(args.data.data(), args.data.size());
        auto written = host::write_result(place, bytes);
        if (!written) return Reply::failure("无法保存到“" + host::folder_display_name(named) + "”：" + written.error());
        std::string token;
        {
            std::lock_guard lock(mutex_);
            // The first file saved gets "1", the next "2". The count only rises and entries are
            // not removed, so a token keeps naming the same file for as long as this object lives.
            token = std::to_string(++saved_count_);
            saved_[token] = *written;
        }
        std::string out = "{\"saved\":true";
        // Name and folder are taken from the path write_result returned, not from the request, so
        // the page shows where the file really went.
        append_member(out, "name", written->filename().string());
        append_member(out, "folder", host::folder_display_name(written->parent_path()));
        append_member(out, "token", token);
        return Reply::success(out + "}");
    }

    // The path is copied out under the lock, which is released before the desktop is called. The
    // callback may run on another thread, and it captures only the responder, so it needs neither
    // the lock nor this object.
    void show(const std::string& token, Responder respond) {
        fs::path file;
        {
            std::lock_guard lock(mutex_);
            auto it = saved_.find(token);
            if (it == saved_.end()) return respond(Reply::failure("无法打开所在文件夹：没有这个文件"));
            file = it->second;
        }
        desktop_->show_file(file, [respond](Status status) {
            if (!status) return respond(Reply::failure("无法打开所在文件夹：" + status.error()));
            respond(Reply::success("null"));
        });
    }

private:
    // The caller must hold mutex_. It is not recursive, so set_mode and choose use this form and
    // not choice_json(), which would lock again. The folder is given in every mode, as null while
    // none has been chosen.
    std::string choice_json_locked() const {
        std::string out = "{";
        append_member(out, "mode", host::mode_word(choice_.mode));
        out += ",\"folder\":";
        if (choice_.folder.empty())
            out += "null";
        else
            json::append_quoted(out, host::folder_display_name(choice_.folder));
        return out + "}";
    }

    // Keeps the choice in the settings file and answers with it. A choice
    // that cannot be kept still holds for this run; the page is told.
    Reply keep_locked() {
        // Storing under the caller's lock keeps the settings file in step with choice_: two
        // changes close together reach the file in the order they were made.
        auto kept = host::store_save_choice(settings_file_, choice_);
        if (!kept) return Reply::failure(kept.error());
        return Reply::success(choice_json_locked());
    }

    const std::shared_ptr<host::Desktop> desktop_;
    const std::shared_ptr<const host::FileRegistry> files_;
    // Must stay declared before choice_, whose initialiser reads it: members are initialised in
    // order of declaration.
    const fs::path settings_file_;
    // Guards choice_, saved_ and saved_count_. The members above are const and are read without
    // it.
    mutable std::mutex mutex_;
    host::SaveChoice choice_;
    // The files saved in this run, by the token the page holds for each.
    std::map<std::string, fs::path> saved_;
    unsigned long saved_count_ = 0;
};

}  // namespace

void add_save_commands(bridge::CommandTable& table, std::shared_ptr<host::Desktop> desktop,
                       std::shared_ptr<const host::FileRegistry> files, fs::path settings_file) {
    // Each handler holds a share of this object, so it lives until the handlers and any pending
    // chooser callback are gone.
    auto saving = std::make_shared<ResultSaving>(std::move(desktop), std::move(files), std::move(settings_file));
    table.add(desktop_command<SaveToChoiceArgs>(
        [saving](SaveToChoiceArgs, Responder respond) { respond(Reply::success(saving->choice_json())); }));
    table.add(desktop_command<SetSaveToArgs>(
        [saving](SetSaveToArgs args, Responder respond) { respond(saving->set_mode(args.mode)); }));
    table.add(desktop_command<ChooseSaveFolderArgs>(
        [saving](ChooseSaveFolderArgs, Responder respond) { saving->choose(saving, std::move(respond)); }));
    table.add(desktop_command<SaveResultArgs>(
        [saving](SaveResultArgs args, Responder respond) { respond(saving->save(std::move(args))); }));
    table.add(desktop_command<ShowSavedArgs>(
        [saving](ShowSavedArgs args, Responder respond) { saving->show(args.token, std::move(respond)); }));
}

}  // namespace orlinex::commands
