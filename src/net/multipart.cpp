/*
 * Draws a random separator and wraps one file in multipart framing with it. The caller must
 * announce the same boundary in the request's Content-Type, or the receiver cannot find the part.
 */
#include "net/multipart.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace orlinex::net {

Result<std::string> make_boundary() {
    std::array<std::uint64_t, 4> words{};
    auto* out = reinterpret_cast<unsigned char*>(words.data());
    std::size_t filled = 0;
    while (filled < sizeof(words)) {
        // getrandom() may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop resumes at `filled` until all 32 bytes are there.
        ssize_t n = getrandom(out + filled, sizeof(words) - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("no random source for the form boundary");
        }
        filled += static_cast<std::size_t>(n);
    }
    std::string boundary;
    for (std::size_t i = 0; i < words.size(); ++i) {
        char group[17];
        // Zero padding keeps the length fixed at 4 * 16 + 3 = 67 characters, under the 70 that
        // multipart allows.
        std::snprintf(group, sizeof group, "%016llx", static_cast<unsigned long long>(words[i]));
        if (i > 0) boundary += '-';
        boundary += group;
    }
    return boundary;
}

std::string escape_filename(std::string_view filename) {
    std::string out;
    out.reserve(filename.size());
    for (char c : filename) {
        if (c == '\\' || c == '"' || c == '\r' || c == '\n') out += '\\';
        out += c;
    }
    return out;
}

std::string build_form(std::string_view boundary, std::string_view filename, std::string_view content_type,
                       std::span<const std::uint8_t> content) {
    std::string headers = "Content-Disposition: form-data; name=\"file\"; filename=\"";
    headers += escape_filename(filename);
    headers += "\"\r\nContent-Type: ";
    headers += content_type;

    std::string body;
    // The 16 is the fixed framing below: 2 + 2 + 4 + 4 + 4 bytes of dashes and line breaks.
    body.reserve(headers.size() + content.size() + 2 * boundary.size() + 16);
    body += "--";
    body += boundary;
    body += "\r\n";
    body += headers;
    body += "\r\n\r\n";
    body.append(reinterpret_cast<const char*>(content.data()), content.size());
    body += "\r\n--";
    body += boundary;
    body += "--\r\n";
    return body;
}

}  // namespace orlinex::net
