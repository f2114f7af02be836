// Every text with which the bridge refuses or fails a call, in one place. The
// page shows some of them and the tests compare them, so they are built here
// and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace orlinex::bridge::refusal {

// The call's envelope, or the request that should carry it, cannot be read.
inline std::string malformed_call() {
    return "malformed command call";
}

// No command of that name, quoted as sent.
inline std::string unknown_command(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

// A command dropped its responder without settling the call.
inline std::string no_answer() {
    return "the command ended without an answer";
}

// A call from anything but the application's own page in its own view.
inline std::string foreign_caller() {
    return "commands are only for the application's own page";
}

// The arguments as a whole do not fit (they are not a JSON object).
inline std::string invalid_args(std::string_view command, std::string_view reason) {
    return "invalid args for command `" + std::string(command) + "`: " + std::string(reason);
}

// One argument does not fit.
inline std::string invalid_arg(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// A required argument is absent.
inline std::string missing_arg(std::string_view key, std::string_view command) {
    return invalid_arg(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}

// An argument of the wrong kind: `found` as json::describe words it.
inline std::string wrong_kind(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

// A number that should count pixels but is negative or has a fraction.
inline std::string not_a_pixel_count(std::string_view shown) {
    return "invalid value: `" + std::string(shown) + "`, expected a whole number of pixels, 0 or more";
}

// A number that should count bytes but is negative, has a fraction or is
// beyond what a 32-bit signed count holds.
inline std::string not_a_byte_count(std::string_view shown) {
    return "invalid value: `" + std::string(shown) + "`, expected a whole number of bytes from 0 to 2147483647";
}

}  // namespace orlinex::bridge::refusal
