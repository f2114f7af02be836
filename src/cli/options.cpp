/*
 * Turns the words after "compress" into a CompressCommandLine, or into an error text for the user.
 * The parser walks the words once from left to right, finds each option in a fixed table, fetches
 * its value if it takes one, and hands both to a single function that checks the range and sets
 * the field. The first word that does not fit ends the parse. The usage, help and version texts
 * are here too.
 */
#include "cli/options.h"

#include <charconv>
#include <optional>

namespace orlinex::cli {

namespace {

constexpr unsigned kMaxJobs = 1024;
constexpr std::uint32_t kMaxSide = 1000000;
// The largest target the command accepts, as its declaration does: 2^31 − 1 bytes.
constexpr long long kMaxTargetSize = 2147483647;

// A whole decimal number within [low, high], or nothing.
std::optional<long long> whole_number(std::string_view text, long long low, long long high) {
    long long value = 0;
    const char* end = text.data() + text.size();
    // Accepts a minus sign but no plus sign or leading space, and reports overflow through ec.
    // Comparing ptr with end refuses trailing text such as "80x".
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
    return value;
}

// A byte count: a whole number, or one with a K or M suffix (1024 bytes and
// 1024 K), within [1, high].
std::optional<long long> byte_count(std::string_view text, long long high) {
    long long unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) unit = 1024;
    if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) unit = 1024 * 1024;
    if (unit > 1) text.remove_suffix(1);
    // Dividing the limit first means the product below can neither overflow nor pass it: for K the
    // largest count is 2147483647 / 1024 = 2097151. "200K" gives 204800, and a bare "K" leaves
    // nothing to parse and is refused.
    auto n = whole_number(text, 1, high / unit);
    if (!n) return std::nullopt;
    return *n * unit;
}

// Whether an option must have a value or must not have one.
enum class Takes { nothing, value };

struct OptionSpec {
    char short_name;  // 0: none
    std::string_view long_name;
    Takes takes;
};

// Decides which options exist and whether they take a value. apply() picks its branch by the long
// name, so a new entry without a branch there would be accepted and have no effect.
constexpr OptionSpec kOptions[] = {
    {'q', "quality", Takes::value},   {0, "lossless", Takes::nothing},  {0, "max-side", Takes::value},
    {'o', "output", Takes::value},    {'j', "jobs", Takes::value},      {0, "overwrite", Takes::nothing},
    {0, "json", Takes::nothing},      {'h', "help", Takes::nothing},    {0, "version", Takes::nothing},
    {0, "target-size", Takes::value}, {0, "animation", Takes::nothing}, {0, "keep-details", Takes::nothing},
};

// Matches the whole name only; abbreviations are unknown options. The result points into the
// static table, or is null when nothing matches.
const OptionSpec* find_long(std::string_view name) {
    for (const auto& o : kOptions) {
        if (o.long_name == name) return &o;
    }
    return nullptr;
}

const OptionSpec* find_short(char name) {
    for (const auto& o : kOptions) {
        // Entries without a short form hold 0, which must never count as a match.
        if (o.short_name != 0 && o.short_name == name) return &o;
    }
    return nullptr;
}

std::string shown_name(const OptionSpec& o) {
    return "--" + std::string(o.long_name);
}

// Applies one recognised option and its value (empty for a flag).
Result<Unit> apply(CompressCommandLine& line, const OptionSpec& o, std::string_view value) {
    const std::string_view name = o.long_name;
    // Builds the error for a value out of range, quoting it as typed along with what was wanted.
    auto bad = [&](std::string_view wanted) {
        return fail("选项 " + shown_name(o) + " 的值无效：“" + std::string(value) + "”（应为" + std::string(wanted) +
                    "）");
    };
    if (name == "quality") {
        auto q = whole_number(value, 1, 100);
        if (!q) return bad("1 到 100 的整数");
        // The range check above makes the narrowing lossless; the same holds for the other casts
        // here.
        line.quality = static_cast<int>(*q);
    } else if (name == "lossless") {
        line.lossless = true;
    } else if (name == "max-side") {
        auto n = whole_number(value, 1, kMaxSide);
        if (!n) return bad("1 到 " + std::to_string(kMaxSide) + " 的整数");
        line.max_side = static_cast<std::uint32_t>(*n);
    } else if (name == "target-size") {
        auto n = byte_count(value, kMaxTargetSize);
        if (!n) return bad("1 到 " + std::to_string(kMaxTargetSize) + " 的字节数，可带 K 或 M");
        line.target_size = static_cast<std::uint32_t>(*n);
    } else if (name == "animation") {
        line.animation = true;
    } else if (name == "keep-details") {
        line.keep_details = true;
    } else if (name == "output") {
        // "--output=" arrives with an empty value, which names no folder.
        if (value.empty()) return bad("一个文件夹");
        line.output_dir = std::string(value);
    } else if (name == "jobs") {
        auto n = whole_number(value, 1, kMaxJobs);
        if (!n) return bad("1 到 " + std::to_string(kMaxJobs) + " 的整数");
        line.jobs = static_cast<unsigned>(*n);
    } else if (name == "overwrite") {
        line.overwrite = true;
    } else if (name == "json") {
        line.json = true;
    } else if (name == "help") {
        // Only records the wish, so later words are still checked and a bad one still fails. When
        // both help and version are given, the last one wins.
        line.action = CompressCommandLine::Action::help;
    } else if (name == "version") {
        line.action = CompressCommandLine::Action::version;
    }
    return Unit{};
}

}  // namespace

// Options and paths may be mixed in any order. A repeated option simply sets its field again, so
// the last value stands.
Result<CompressCommandLine> parse_command_line(const std::vector<std::string>& words) {
    CompressCommandLine line;
    bool options_end = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // After "--" every word is a path, even "-" or one that starts with a dash. The length
        // test lets "-" and an empty word through to this branch.
        if (options_end || word.size() < 2 || word[0] != '-') {
            // "-" alone is standard input; anything else not starting with '-' is a path.
            if (!options_end && word == "-")
                line.paths_from_stdin = true;
            else
                line.paths.emplace_back(word);
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        // Optional rather than just empty, so that "--output=" (an empty value was given) differs
        // from "--output" (the value is the next word).
        std::optional<std::string_view> attached;  // "--quality=80", "-q80"
        if (word.starts_with("--")) {
            std::string_view name = word.substr(2);
            // Splits at the first equals sign only, so "--output=a=b" gives the value "a=b".
            if (auto eq = name.find('='); eq != std::string_view::npos) {
                attached = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            spec = find_long(name);
        } else {
            spec = find_short(word[1]);
            // Everything after the letter is the value: "-q80" gives "80", while "-q=80" gives
            // "=80", which is then refused as a number. Short flags cannot be bundled.
            if (spec != nullptr && word.size() > 2) attached = word.substr(2);
        }
        if (spec == nullptr) return fail("未知选项：" + std::string(word));
        std::string_view value;
        if (spec->takes == Takes::value) {
            if (attached) {
                value = *attached;
            } else if (i + 1 < words.size()) {
                // Takes the next word whatever it looks like, even with a leading dash, and moves
                // the index on so that the loop does not read it again.
                value = words[++i];
            } else {
                return fail("选项 " + shown_name(*spec) + " 需要一个值");
            }
        } else if (attached) {
            // "--json=yes", or "-hx": a flag takes no value.
            return fail(word.starts_with("--") ? "选项 " + shown_name(*spec) + " 不带值"
                                               : "未知选项：" + std::string(word));
        }
        auto applied = apply(line, *spec, value);
        if (!applied) return std::move(applied).take_error();
    }
    // Checked after the last word, since paths may come anywhere. Help and version need none.
    if (line.action == CompressCommandLine::Action::compress && line.paths.empty() && !line.paths_from_stdin) {
        return fail("没有给出要压缩的文件或文件夹");
    }
    return line;
}

// Ends with a newline because the caller prints it as it is, straight after the error line.
std::string_view usage_text() {
    return "用法：orlinex compress [选项] 路径…\n"
           "      （路径为 - 时从标准输入逐行读取路径；orlinex compress --help 查看全部选项）\n";
}

// The ranges and defaults are written out by hand, not built from the constants or the table
// above, so a change there has to be repeated here.
std::string help_text() {
    return "Usage: orlinex compress [OPTION]... PATH...\n"
           "把图片（PNG、JPEG、GIF、WebP）在本机压缩为 WebP，不打开窗口，\n"
           "与窗口里的压缩用同一套解码、编码和内存预算，相同设置得到相同的字节。\n"
           "文件夹会按拖入窗口时的规则遍历（跳过隐藏项和指向文件夹外的链接），\n"
           "并在输出文件夹下按原结构镜像（文件夹名/子文件夹/名称.webp）。\n"
           "\n"
           "Options:\n"
           "  -q, --quality N     有损压缩质量，1 到 100（默认 82）\n"
           "      --lossless      无损压缩\n"
           "      --max-side N    把最长边缩小到 N 像素以内（默认不缩放）\n"
           "      --target-size BYTES  每个输出不超过 BYTES 字节（可写 200K、1M），取放得下的最高质量，\n"
           "                      不超过 --quality；最低质量也放不下时该文件失败（无损压缩时不适用）\n"
           "      --animation     动图（GIF、WebP）输出为动画 WebP（默认只取第一帧）\n"
           "      --keep-details  保留拍摄信息：相机、镜头、曝光参数和拍摄时间（默认全部去除）；\n"
           "                      位置、序列号和作者等始终去除。原图的 EXIF 无法读取时照常压缩，\n"
           "                      不带拍摄信息\n"
           "  -o, --output DIR    输出到 DIR（默认：与源文件放在一起）\n"
           "  -j, --jobs N        同时压缩的文件数（默认：可用的处理器数）\n"
           "      --overwrite     覆盖已有的同名文件（默认从不覆盖，改存为“名称 (1).webp”）\n"
           "      --json          每个文件在标准输出写一行 JSON：source、output、original_size、\n"
           "                      compressed_size、width、height，失败时为 error\n"
           "  -                   从标准输入逐行读取路径（如 find … | orlinex compress -）\n"
           "  -h, --help          显示本帮助并退出\n"
           "      --version       显示版本并退出\n"
           "\n"
           "在终端上，标准错误输出里有一行随时更新的进度，结束时给出汇总；\n"
           "不在终端上时每个文件一行。按 Ctrl+C 停止：不再开始新文件，\n"
           "正在压缩的文件完成后退出，不留下不完整的输出文件。\n"
           "\n"
           "退出状态：0 全部成功；1 有文件失败（其余照常完成）；2 用法错误；\n"
           "130 被 Ctrl+C 中断。\n"
           "\n"
           "不带 compress 时 orlinex 打开窗口；名为 compress 的文件请写成 ./compress。\n";
}

std::string version_text() {
    return std::string("orlinex ") + ORLINEX_VERSION + "\n";
}

}  // namespace orlinex::cli
