#include "bridge/args.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orlinex::bridge {

std::string unknown_command_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

Args::Args(std::string command, std::string json, std::map<std::string, Bytes> binary)
    : command_(std::move(command)),
      json_(std::make_shared<const std::string>(std::move(json))),
      binary_(std::move(binary)) {}

Result<Args> Args::parse(const Call& call) {
    Args args(call.command, call.args_json.empty() ? std::string("{}") : call.args_json, call.binary);
    auto members = json::scan_object(*args.json_);
    if (!members) {
        return fail("invalid args for command `" + call.command + "`: " + members.error());
    }
    args.members_ = std::move(members.value());
    return args;
}

const json::Member* Args::find(std::string_view key) const {
    for (const auto& m : members_) {
        if (m.key == key) return &m;
    }
    return nullptr;
}

Error Args::refuse(std::string_view key, const std::string& reason) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

Error Args::missing(std::string_view key) const {
    return refuse(key, "command " + command_ + " missing required key " + std::string(key));
}

// The nearest 32-bit float to a JSON number, independent of the C locale.
// Numbers beyond the float range become infinities rather than undefined
// behaviour; those beyond even a double's range likewise, or zero.
static float nearest_float(std::string_view raw) {
    double d = 0;
    auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), d);
    (void)ptr;
    bool negative = !raw.empty() && raw.front() == '-';
    if (ec == std::errc::result_out_of_range) {
        bool tiny = raw.find("e-") != std::string_view::npos || raw.find("E-") != std::string_view::npos;
        d = tiny ? 0.0 : HUGE_VAL;
        if (negative) d = -d;
    }
    if (d > static_cast<double>(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (d < -static_cast<double>(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

static std::string expected(const std::string& found, const char* kind) {
    return "invalid type: " + found + ", expected " + kind;
}

Result<Bytes> Args::bytes(std::string_view key) {
    if (auto it = binary_.find(std::string(key)); it != binary_.end()) {
        Bytes out = std::move(it->second);
        binary_.erase(it);
        return out;
    }
    const json::Member* m = find(key);
    if (m == nullptr) return missing(key);
    if (json::is_null(m->raw) || m->raw.front() != '[') {
        return refuse(key, expected(json::describe(m->raw), "a sequence"));
    }
    auto decoded = json::decode_byte_array(m->raw);
    if (!decoded) return refuse(key, decoded.error());
    return std::move(decoded).value();
}

Result<std::string> Args::string(std::string_view key) {
    if (binary_.count(std::string(key)) != 0) return refuse(key, "invalid type: byte array, expected a string");
    const json::Member* m = find(key);
    if (m == nullptr) return missing(key);
    if (!json::is_string(m->raw)) return refuse(key, expected(json::describe(m->raw), "a string"));
    return json::decode_string(m->raw);
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) {
    if (binary_.count(std::string(key)) != 0) return refuse(key, "invalid type: byte array, expected a string");
    const json::Member* m = find(key);
    if (m == nullptr || json::is_null(m->raw)) return std::optional<std::string>{};
    if (!json::is_string(m->raw)) return refuse(key, expected(json::describe(m->raw), "a string"));
    return std::optional<std::string>{json::decode_string(m->raw)};
}

Result<std::optional<std::string>> Args::nullable_string(std::string_view key) {
    if (find(key) == nullptr && binary_.count(std::string(key)) == 0) return missing(key);
    return optional_string(key);
}

Result<std::optional<float>> Args::optional_number(std::string_view key) {
    if (binary_.count(std::string(key)) != 0) return refuse(key, "invalid type: byte array, expected a 32-bit float");
    const json::Member* m = find(key);
    if (m == nullptr || json::is_null(m->raw)) return std::optional<float>{};
    if (!json::is_number(m->raw)) return refuse(key, expected(json::describe(m->raw), "a 32-bit float"));
    return std::optional<float>{nearest_float(m->raw)};
}

Result<std::optional<bool>> Args::optional_bool(std::string_view key) {
    if (binary_.count(std::string(key)) != 0) return refuse(key, "invalid type: byte array, expected a boolean");
    const json::Member* m = find(key);
    if (m == nullptr || json::is_null(m->raw)) return std::optional<bool>{};
    if (!json::is_bool(m->raw)) return refuse(key, expected(json::describe(m->raw), "a boolean"));
    return std::optional<bool>{m->raw.front() == 't'};
}

}  // namespace orlinex::bridge
