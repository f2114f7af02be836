/*
 * Turns the JSON text and the raw byte chunks of one call into typed values, or into a refusal
 * that names the key and the command. `from` scans the object once and keeps views of the members'
 * text; each decoder then looks up its key, checks the kind and converts on demand. The decoders
 * for strings, numbers and booleans first refuse a key that came as raw bytes, while `bytes`
 * prefers such data to the JSON. Since `bytes` moves the raw data out, a second request for the
 * same key no longer finds it there.
 */
#include "bridge/args.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "bridge/refusals.h"

namespace orlinex::bridge {

Args::Args(std::string command, std::string json, std::map<std::string, Bytes> binary)
    : command_(std::move(command)),
      json_(std::make_unique<const std::string>(std::move(json))),
      binary_(std::move(binary)) {}

Result<Args> Args::from(Call&& call) {
    // Empty text is not valid JSON and would fail the scan; it stands for a call without
    // arguments.
    if (call.args_json.empty()) call.args_json = "{}";
    Args args(std::move(call.command), std::move(call.args_json), std::move(call.binary));
    // The scan must read the heap copy that `args` owns: the members are views, and the text in
    // `call` has been moved away.
    auto members = json::scan_object(*args.json_);
    if (!members) return fail(refusal::invalid_args(args.command_, members.error()));
    args.members_ = std::move(members.value());
    return args;
}

const json::Member* Args::find(std::string_view key) const {
    // Members keep the order of the text, so the first one wins when the JSON repeats a key.
    for (const auto& m : members_) {
        if (m.key == key) return &m;
    }
    return nullptr;
}

bool Args::is_raw(std::string_view key) const {
    return binary_.count(std::string(key)) != 0;
}

Error Args::refuse(std::string_view key, std::string_view reason) const {
    return fail(refusal::invalid_arg(key, command_, reason));
}

namespace {

// The nearest 32-bit float to a JSON number, independent of the C locale.
// Numbers beyond the float range become infinities rather than undefined
// behaviour; those beyond even a double's range likewise, or zero.
float nearest_float(std::string_view raw) {
    double d = 0;
    auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), d);
    (void)ptr;
    bool negative = !raw.empty() && raw.front() == '-';
    // from_chars leaves `d` unchanged when the number is out of range, so the value is chosen
    // here: 1e999 becomes infinity and -1e-999 becomes -0.
    if (ec == std::errc::result_out_of_range) {
        bool tiny = raw.find("e-") != std::string_view::npos || raw.find("E-") != std::string_view::npos;
        d = tiny ? 0.0 : HUGE_VAL;
        if (negative) d = -d;
    }
    if (d > static_cast<double>(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (d < -static_cast<double>(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

}  // namespace

Result<Bytes> Args::bytes(std::string_view key) {
    if (auto it = binary_.find(std::string(key)); it != binary_.end()) {
        Bytes out = std::move(it->second);
        binary_.erase(it);
        return out;
    }
    const json::Member* m = find(key);
    if (m == nullptr) return fail(refusal::missing_arg(key, command_));
    if (json::is_null(m->raw) || m->raw.front() != '[') {
        return refuse(key, refusal::wrong_kind(json::describe(m->raw), "a sequence"));
    }
    auto decoded = json::decode_byte_array(m->raw);
    if (!decoded) return refuse(key, decoded.error());
    return std::move(decoded).value();
}

Result<std::string> Args::string(std::string_view key) const {
    if (is_raw(key)) return refuse(key, refusal::wrong_kind("byte array", "a string"));
    const json::Member* m = find(key);
    if (m == nullptr) return fail(refusal::missing_arg(key, command_));
    if (!json::is_string(m->raw)) return refuse(key, refusal::wrong_kind(json::describe(m->raw), "a string"));
    return json::decode_string(m->raw);
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
    if (is_raw(key)) return refuse(key, refusal::wrong_kind("byte array", "a string"));
    const json::Member* m = find(key);
    if (m == nullptr || json::is_null(m->raw)) return std::optional<std::string>{};
    if (!json::is_string(m->raw)) return refuse(key, refusal::wrong_kind(json::describe(m->raw), "a string"));
    return std::optional<std::string>{json::decode_string(m->raw)};
}

Result<std::optional<std::string>> Args::nullable_string(std::string_view key) const {
    // A key sent as raw bytes counts as present, so that optional_string can refuse its kind
    // instead of the call being told that the argument is missing.
    if (find(key) == nullptr && !is_raw(key)) return fail(refusal::missing_arg(key, command_));
    return optional_string(key);
}

Result<std::optional<float>> Args::optional_number(std::string_view key) const {
    if (is_raw(key)) return refuse(key, refusal::wrong_kind("byte array", "a 32-bit float"));
    const json::Member* m = find(key);
    if (m == nullptr || json::is_null(m->raw)) return std::optional<float>{};
    if (!json::is_number(m->raw)) return refuse(key, refusal::wrong_kind(json::describe(m->raw), "a 32-bit float"));
    return std::optional<float>{nearest_float(m->raw)};
}

Result<std::uint32_t> Args::optional_pixel_count(std::string_view key) const {
    auto number = optional_number(key);
    if (!number) return std::move(number).take_error();
    const float value = number->value_or(0.0f);
    // A pixel count that is negative or fractional is a caller's mistake, not
    // something to round into a size.
    if (!(value >= 0.0f) || value != std::floor(value)) {
        char shown[32];
        const auto end = std::to_chars(shown, shown + sizeof shown, value).ptr;
        return refuse(key, refusal::not_a_pixel_count(std::string_view(shown, end - shown)));
    }
    // This has to come before the cast, which is undefined for a value that does not fit in 32
    // bits.
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

Result<std::uint32_t> Args::optional_byte_count(std::string_view key) const {
    // The kind is checked as for any number; the value is then read from the
    // text as a double, which holds every count up to the limit exactly,
    // where a 32-bit float would round 2147483647 up past it.
    auto number = optional_number(key);
    if (!number) return std::move(number).take_error();
    if (!*number) return 0u;
    // A value in `number` means that the member was found and is not null, so the pointer needs no
    // test.
    const std::string_view raw = find(key)->raw;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    (void)ptr;
    // 1e3 is whole and gives 1000; 0.5 and 2147483648 are refused, and so is 1e-999, which
    // from_chars reports as out of range.
    if (ec != std::errc() || !(value >= 0.0) || value > 2147483647.0 || value != std::floor(value)) {
        return refuse(key, refusal::not_a_byte_count(raw.substr(0, 40)));
    }
    return static_cast<std::uint32_t>(value);
}

Result<std::optional<bool>> Args::optional_bool(std::string_view key) const {
    if (is_raw(key)) return refuse(key, refusal::wrong_kind("byte array", "a boolean"));
    const json::Member* m = find(key);
    if (m == nullptr || json::is_null(m->raw)) return std::optional<bool>{};
    if (!json::is_bool(m->raw)) return refuse(key, refusal::wrong_kind(json::describe(m->raw), "a boolean"));
    // is_bool has narrowed the text to true or false, and the scanned slice starts at the value
    // itself, so the first letter decides.
    return std::optional<bool>{m->raw.front() == 't'};
}

}  // namespace orlinex::bridge
