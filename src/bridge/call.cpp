/*
 * Packs and unpacks the length-prefixed envelopes of calls and replies. Decoding runs through a
 * Reader that hands out views and moves one position forward, so the fields have to be read in the
 * order in which the encoder put them. The views point into the envelope, but the decoded results
 * copy what they keep and do not depend on that buffer afterwards. A length that runs past the end
 * fails the whole decoding, with no partial result.
 */
#include "bridge/call.h"

#include <cstring>

#include "bridge/refusals.h"

namespace orlinex::bridge {
namespace {

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    bool u32(std::uint32_t& v) {
        if (s_.size() - pos_ < 4) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(s_.data() + pos_);
        // Assembled byte by byte, so the result does not depend on the processor's byte order: 2C
        // 01 00 00 gives 300.
        v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        pos_ += 4;
        return true;
    }
    bool chunk(std::string_view& out) {
        std::uint32_t n = 0;
        // `pos_` stays within the text, so the subtraction cannot wrap, and comparing the rest
        // with `n` avoids a sum that a huge length could overflow.
        if (!u32(n) || s_.size() - pos_ < n) return false;
        out = s_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    bool done() const { return pos_ == s_.size(); }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

void put_u32(std::string& out, size_t v) {
    auto n = static_cast<std::uint32_t>(v);
    char b[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
    out.append(b, 4);
}

void put_chunk(std::string& out, std::string_view data) {
    put_u32(out, data.size());
    out.append(data);
}

std::string_view as_view(const Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

Result<Call> decode_call(std::string_view envelope) {
    Reader r(envelope);
    std::string_view name, args;
    std::uint32_t count = 0;
    if (!r.chunk(name) || !r.chunk(args) || !r.u32(count)) return fail(refusal::malformed_call());
    Call call{std::string(name), std::string(args), {}};
    // `count` comes from the envelope, so no memory is reserved by it; a count that is too large
    // ends at the first missing chunk.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view key, data;
        if (!r.chunk(key) || !r.chunk(data)) return fail(refusal::malformed_call());
        // A repeated key replaces the bytes stored before.
        call.binary[std::string(key)] = Bytes(data.begin(), data.end());
    }
    if (!r.done()) return fail(refusal::malformed_call());
    return call;
}

std::string encode_call(const Call& call) {
    std::string out;
    put_chunk(out, call.command);
    put_chunk(out, call.args_json);
    put_u32(out, call.binary.size());
    for (const auto& [key, data] : call.binary) {
        put_chunk(out, key);
        put_chunk(out, as_view(data));
    }
    return out;
}

std::string encode_reply(const Reply& reply) {
    std::string out;
    if (!reply.ok) {
        out.reserve(1 + reply.text.size());
        out += '\x01';
        out += reply.text;
        return out;
    }
    // One flag byte and two 4-byte integers: the text "null" without byte members takes 1 + 8 + 4
    // = 13 bytes.
    size_t total = 1 + 8 + reply.text.size();
    for (const auto& [key, data] : reply.binary) total += 8 + key.size() + data.size();
    out.reserve(total);
    // Appended as a char, because a string literal would end at the zero byte and add nothing.
    out += '\x00';
    put_chunk(out, reply.text);
    put_u32(out, reply.binary.size());
    for (const auto& [key, data] : reply.binary) {
        put_chunk(out, key);
        put_chunk(out, as_view(data));
    }
    return out;
}

Result<Reply> decode_reply(std::string_view body) {
    if (body.empty()) return fail("empty reply");
    if (body[0] == '\x01') return Reply::failure(std::string(body.substr(1)));
    Reader r(body.substr(1));
    std::string_view json;
    std::uint32_t count = 0;
    if (!r.chunk(json) || !r.u32(count)) return fail("malformed reply");
    Reply reply = Reply::success(std::string(json));
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view key, data;
        if (!r.chunk(key) || !r.chunk(data)) return fail("malformed reply");
        reply.binary.emplace_back(std::string(key), Bytes(data.begin(), data.end()));
    }
    return reply;
}

}  // namespace orlinex::bridge
