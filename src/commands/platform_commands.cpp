#include "commands/platform_commands.h"

#include <string>

#include "bridge/json_scan.h"
#include "commands/decoded_command.h"
#include "host/download_path.h"

namespace orlinex::commands {
namespace {

using bridge::Call;
using bridge::Reply;
using bridge::Responder;

std::string json_text(std::string_view text) {
    std::string out;
    json::append_quoted(out, text);
    return out;
}

// Settles a call with null, or with the failure text under `what`.
host::Desktop::Done settle(Responder respond, std::string what) {
    return [respond = std::move(respond), what = std::move(what)](Status status) {
        if (!status) return respond(Reply::failure(what + status.error()));
        respond(Reply::success("null"));
    };
}

}  // namespace

Reply save_download(SaveDownloadArgs args, host::Desktop& desktop) {
    const std::filesystem::path folder = desktop.downloads_folder();
    const std::string_view bytes(reinterpret_cast<const char*>(args.data.data()), args.data.size());
    // The free name is found by trying: a file that takes a name meanwhile
    // sends the write on to the next one, and nothing is ever replaced.
    for (unsigned n = 0; n < host::kMaxNameAttempts; ++n) {
        const std::filesystem::path path = folder / host::numbered_file_name(args.name, n);
        auto written = desktop.write_new_file(path, bytes);
        if (!written) return Reply::failure(written.error());
        if (!*written) continue;
        return Reply::success("{\"path\":" + json_text(path.string()) + ",\"folder\":" + json_text(folder.string()) +
                              "}");
    }
    return Reply::failure("无法写入：没有空闲的文件名");
}

void add_desktop_commands(bridge::CommandTable& table, std::shared_ptr<host::Desktop> desktop) {
    table.add(desktop_command<CopyTextArgs>([desktop](CopyTextArgs args, Responder respond) {
        desktop->copy_text(std::move(args.text), settle(std::move(respond), "无法复制："));
    }));
    table.add(desktop_command<SaveDownloadArgs>(
        [desktop](SaveDownloadArgs args, Responder respond) { respond(save_download(std::move(args), *desktop)); }));
    table.add(desktop_command<OpenDownloadsArgs>([desktop](OpenDownloadsArgs, Responder respond) {
        desktop->show_folder(desktop->downloads_folder(), settle(std::move(respond), "无法打开下载文件夹："));
    }));
}

}  // namespace orlinex::commands
