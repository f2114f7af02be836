/*
 * Tests the path of a command call: its envelope is decoded, its arguments are read into the
 * command's own struct, and the dispatcher hands it to a handler on a lane, which answers through
 * a Responder. Refusal texts are compared word for word, so rewording one means changing its row
 * here. Byte arguments can come as a JSON array or as raw bytes beside the JSON, and both forms
 * must end in the same member. The dispatch tests run handlers on the calling thread, apart from
 * the last one, which uses a real worker.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bridge/args.h"
#include "bridge/call.h"
#include "bridge/dispatch.h"
#include "bridge/json_scan.h"
#include "commands/arguments.h"
#include "core/worker_pool.h"

using namespace orlinex::bridge;
using orlinex::commands::CompressArgs;
using orlinex::commands::FetchArgs;
using orlinex::commands::UploadArgs;

namespace {

// Decodes a call through the command's own argument struct, and returns the
// refusal text or "ok".
template <typename ArgsT>
std::string decode(const std::string& args_json, std::map<std::string, Bytes> binary = {}) {
    // The command name is taken from the struct itself, so the name in a refusal text is the one
    // the struct declares.
    auto args = ArgsT::decode(Call{std::string(ArgsT::kCommand), args_json, std::move(binary)});
    return args ? "ok" : args.error();
}

std::string decode_compress(const std::string& args_json, std::map<std::string, Bytes> binary = {}) {
    return decode<CompressArgs>(args_json, std::move(binary));
}
std::string decode_upload(const std::string& args_json) {
    return decode<UploadArgs>(args_json);
}
std::string decode_fetch(const std::string& args_json) {
    return decode<FetchArgs>(args_json);
}

struct RefusalCase {
    // Becomes the test's name, so it must be unique and hold only letters, digits and underscores.
    const char* name;
    // A plain function pointer, so one table can mix rows for different commands.
    std::string (*decode)(const std::string&);
    const char* args;
    // Either the full refusal text or the word ok.
    const char* expected;
};

// Needed because a default argument is not part of a function's type: decode_compress still takes
// two parameters and would not fit the pointer in RefusalCase.
std::string compress_json(const std::string& j) {
    return decode_compress(j);
}

// Shared by two rows: one that only lacks data, and one where other members are wrong too, which
// shows that data is checked first.
const char* const kMissingData =
    "invalid args `data` for command `compress_image`: command compress_image missing required key data";

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, GiveTheExactText) {
    const auto& c = GetParam();
    EXPECT_EQ(c.decode(c.args), c.expected);
}

// A number of the wrong kind and one out of range are told apart: 1.5 is an invalid type, while
// 256 and -1 are invalid values. Null counts as absent for an optional argument but is refused for
// a required one. Keys match exactly, so api_key and apikey both leave apiKey missing.
INSTANTIATE_TEST_SUITE_P(
    ArgumentKinds, Refusals,
    testing::Values(
        RefusalCase{"data_missing", compress_json, R"({"quality":80})", kMissingData},
        RefusalCase{"data_null", compress_json, R"({"data":null})",
                    "invalid args `data` for command `compress_image`: invalid type: null, expected a sequence"},
        RefusalCase{"data_string", compress_json, R"({"data":"abc"})",
                    "invalid args `data` for command `compress_image`: invalid type: string \"abc\", expected a "
                    "sequence"},
        RefusalCase{"data_256", compress_json, R"({"data":[1,256]})",
                    "invalid args `data` for command `compress_image`: invalid value: integer `256`, expected a "
                    "byte from 0 to 255"},
        RefusalCase{"data_negative", compress_json, R"({"data":[-1]})",
                    "invalid args `data` for command `compress_image`: invalid value: integer `-1`, expected a "
                    "byte from 0 to 255"},
        RefusalCase{"data_fraction", compress_json, R"({"data":[0, 1.5]})",
                    "invalid args `data` for command `compress_image`: invalid type: floating point `1.5`, "
                    "expected a byte from 0 to 255"},
        RefusalCase{"data_string_element", compress_json, R"({"data":["7"]})",
                    "invalid args `data` for command `compress_image`: invalid type: string \"7\", expected a "
                    "byte from 0 to 255"},
        RefusalCase{"data_empty_ok", compress_json, R"({"data":[]})", "ok"},
        RefusalCase{"data_edges_ok", compress_json, R"({"data":[0,255, 9 ,10]})", "ok"},
        RefusalCase{"quality_string", compress_json, R"({"data":[1],"quality":"80"})",
                    "invalid args `quality` for command `compress_image`: invalid type: string \"80\", expected "
                    "a 32-bit float"},
        RefusalCase{"quality_null_ok", compress_json, R"({"data":[1],"quality":null,"lossless":null})", "ok"},
        RefusalCase{"lossless_number", compress_json, R"({"data":[1],"lossless":1})",
                    "invalid args `lossless` for command `compress_image`: invalid type: integer `1`, expected "
                    "a boolean"},
        RefusalCase{"animation_string", compress_json, R"({"data":[1],"animation":"true"})",
                    "invalid args `animation` for command `compress_image`: invalid type: string \"true\", "
                    "expected a boolean"},
        RefusalCase{"animation_null_ok", compress_json, R"({"data":[1],"animation":null})", "ok"},
        RefusalCase{"keep_details_string", compress_json, R"({"data":[1],"keep_details":"yes"})",
                    "invalid args `keep_details` for command `compress_image`: invalid type: string \"yes\", expected "
                    "a boolean"},
        RefusalCase{"keep_details_null_ok", compress_json, R"({"data":[1],"keep_details":null})", "ok"},
        RefusalCase{"data_checked_first", compress_json, R"({"quality":"x","lossless":3})", kMissingData},
        RefusalCase{"unknown_members_ignored", compress_json, R"({"data":[1],"extra":{"a":[1,2]},"Quality":"x"})",
                    "ok"},
        RefusalCase{"not_an_object", compress_json, R"([1,2])",
                    "invalid args for command `compress_image`: expected a JSON object"},
        RefusalCase{"upload_apiKey_underscore", decode_upload,
                    R"({"bytes":[],"filename":"a","mime":"b","api_key":"k","apiBase":"x"})",
                    "invalid args `apiKey` for command `upload_image`: command upload_image missing required key "
                    "apiKey"},
        RefusalCase{"upload_apiKey_case", decode_upload,
                    R"({"bytes":[],"filename":"a","mime":"b","apikey":"k","apiBase":"x"})",
                    "invalid args `apiKey` for command `upload_image`: command upload_image missing required key "
                    "apiKey"},
        RefusalCase{"upload_filename_null", decode_upload,
                    R"({"bytes":[],"filename":null,"mime":"b","apiKey":"k","apiBase":"x"})",
                    "invalid args `filename` for command `upload_image`: invalid type: null, expected a string"},
        RefusalCase{"upload_ok_empty_strings", decode_upload,
                    R"({"bytes":[],"filename":"","mime":"","apiKey":"","apiBase":""})", "ok"},
        RefusalCase{"fetch_body_number", decode_fetch, R"({"method":"GET","url":"u","body":5})",
                    "invalid args `body` for command `api_fetch`: invalid type: integer `5`, expected a string"},
        RefusalCase{"fetch_body_null_ok", decode_fetch, R"({"method":"GET","url":"u","body":null})", "ok"},
        RefusalCase{"fetch_method_missing", decode_fetch, R"({"url":"u"})",
                    "invalid args `method` for command `api_fetch`: command api_fetch missing required key method"},
        RefusalCase{"fetch_bearer_bool", decode_fetch, R"({"method":"GET","url":"u","bearer":true})",
                    "invalid args `bearer` for command `api_fetch`: invalid type: boolean `true`, expected a "
                    "string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Args, NumbersBecomeTheNearestFloat) {
    // The floats are compared exactly, since the nearest float to the JSON text is also what the
    // compiler makes of the literal: 0.1 must give 0.1f.
    struct Case {
        const char* json;
        float expected;
    } cases[] = {{"82", 82.0f}, {"82.5", 82.5f}, {"-5", -5.0f}, {"0.1", 0.1f}, {"1e2", 100.0f}, {"-0", -0.0f}};
    for (const auto& c : cases) {
        Call call{"compress_image", std::string(R"({"quality":)") + c.json + "}", {}};
        auto args = Args::from(std::move(call));
        ASSERT_TRUE(args);
        // The answer has two layers: the outer one says whether the value was acceptable, the
        // inner one whether there was a value at all. That is why it is dereferenced twice below.
        auto q = args->optional_number("quality");
        ASSERT_TRUE(q) << c.json;
        ASSERT_TRUE(q->has_value());
        EXPECT_EQ(**q, c.expected) << c.json;
    }
    // 1e300 is far above the largest float, about 3.4e38. It is accepted and becomes infinity, so
    // code that uses the quality must cope with that.
    Call huge{"compress_image", R"({"quality":1e300})", {}};
    auto args = Args::from(std::move(huge));
    auto q = args->optional_number("quality");
    ASSERT_TRUE(q);
    EXPECT_TRUE(std::isinf(**q));
}

TEST(Args, StringsAreUnescaped) {
    Call call{"api_fetch", R"({"method":"G\u00e9t","url":"a\"b\\c\n\ud83d\ude00"})", {}};
    auto args = Args::from(std::move(call));
    ASSERT_TRUE(args);
    EXPECT_EQ(*args->string("method"), "G\xC3\xA9t");
    EXPECT_EQ(*args->string("url"), "a\"b\\c\n\xF0\x9F\x98\x80");
}

TEST(Args, RawBytesStandForAByteArray) {
    Bytes raw(5'000'000, 0xAB);
    // The JSON has no data member, yet the call is accepted: an entry of that name among the raw
    // bytes counts as the argument.
    EXPECT_EQ(decode_compress(R"({"quality":80})", {{"data", raw}}), "ok");
    // Raw bytes in a string's place are refused like any other wrong type.
    Call call{"api_fetch", R"({"url":"u"})", {{"method", Bytes{1}}}};
    auto args = Args::from(std::move(call));
    ASSERT_TRUE(args);
    EXPECT_EQ(args->string("method").error(),
              "invalid args `method` for command `api_fetch`: invalid type: byte array, expected a string");
}

TEST(CommandArgs, RawBytesMoveFromTheCallWithoutACopy) {
    Call call{"compress_image", R"({"quality":80,"lossless":false})", {{"data", Bytes(1000, 7)}}};
    // The address is taken before the move. A moved buffer keeps its address while a copied one
    // gets a new one, so comparing pointers below shows whether the bytes were copied.
    const std::uint8_t* held = call.binary["data"].data();
    auto args = CompressArgs::decode(std::move(call));
    ASSERT_TRUE(args);
    EXPECT_EQ(args->data.data(), held);
    EXPECT_EQ(args->data.size(), 1000u);
    EXPECT_EQ(args->settings.quality, 80.0f);
    EXPECT_EQ(args->settings.lossless, false);
}

// Each member gets a different value, so two keys swapped in the decoder would show up.
TEST(CommandArgs, EachKeyLandsInItsMember) {
    auto upload =
        UploadArgs::decode(Call{"upload_image",
                                R"({"filename":"a.png","mime":"image/png","apiKey":"k","apiBase":"https://b"})",
                                {{"bytes", Bytes{1, 2}}}});
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->bytes, (Bytes{1, 2}));
    EXPECT_EQ(upload->filename, "a.png");
    EXPECT_EQ(upload->mime, "image/png");
    EXPECT_EQ(upload->api_key, "k");
    EXPECT_EQ(upload->api_base, "https://b");

    auto fetch =
        FetchArgs::decode(Call{"api_fetch", R"({"method":"POST","url":"/v1/x","body":"{}","bearer":"t"})", {}});
    ASSERT_TRUE(fetch);
    EXPECT_EQ(fetch->method, "POST");
    EXPECT_EQ(fetch->url, "/v1/x");
    EXPECT_EQ(fetch->body, "{}");
    EXPECT_EQ(fetch->bearer, "t");
    // Leaving out body and bearer must leave them without a value, which is not the same as an
    // empty string.
    auto bare = FetchArgs::decode(Call{"api_fetch", R"({"method":"GET","url":"/v1/y"})", {}});
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->body);
    EXPECT_FALSE(bare->bearer);

    auto compress = CompressArgs::decode(Call{"compress_image", R"({"data":[1,2,3]})", {}});
    ASSERT_TRUE(compress);
    EXPECT_EQ(compress->data, (Bytes{1, 2, 3}));
    // With only data given, the settings must equal a default-constructed set, so the decoder adds
    // no defaults of its own.
    EXPECT_EQ(compress->settings, orlinex::image::CompressSettings{});
    EXPECT_FALSE(compress->settings.keep_details);
    auto keep = CompressArgs::decode(Call{"compress_image", R"({"data":[1],"keep_details":true})", {}});
    ASSERT_TRUE(keep);
    EXPECT_TRUE(keep->settings.keep_details);
}

TEST(Args, LargeJsonByteArrayDecodesExactly) {
    std::string json = R"({"data":[)";
    Bytes expected;
    for (int i = 0; i < 300000; ++i) {
        // The cast keeps the value modulo 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, every
        // byte value occurs, which mixes numbers of one, two and three digits.
        expected.push_back(static_cast<std::uint8_t>(i * 7));
        // to_string sees the byte promoted to int and writes its digits, not a character.
        json += std::to_string(expected.back());
        json += ',';
    }
    // Turns the last comma into the closing bracket, as JSON allows no comma before it.
    json.back() = ']';
    json += '}';
    Call call{"compress_image", json, {}};
    auto args = Args::from(std::move(call));
    ASSERT_TRUE(args);
    auto bytes = args->bytes("data");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, expected);
}

TEST(Json, MalformedTextIsRefused) {
    // Each text breaks a rule of JSON, among them a leading zero in 01, a raw control character
    // inside a string, a point with no digit after it, the unknown escape \x and text after the
    // closing brace.
    for (const char* bad : {"{", "{\"a\":}", "{\"a\":[1,]}", "{\"a\":01}", "{\"a\":\"\x01\"}", "{} x", "{'a':1}",
                            "{\"a\":tru}", "{\"a\":1.}", "{\"a\":\"\\x\"}"}) {
        EXPECT_FALSE(orlinex::json::scan_object(bad)) << bad;
    }
    // 10000 open brackets must end in an ordinary refusal. A validator that recursed once per
    // bracket without a limit could run out of stack here.
    std::string deep(10000, '[');
    EXPECT_FALSE(orlinex::json::validate(deep));
}

TEST(Envelope, CallAndReplyRoundTrip) {
    // The bytes 0 and 255 show that binary parts travel as they are: a zero byte would cut off
    // anything handled as a C string.
    Call call{"compress_image", R"({"quality":80})", {{"data", Bytes{0, 1, 2, 255}}}};
    auto decoded = decode_call(encode_call(call));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->command, call.command);
    EXPECT_EQ(decoded->args_json, call.args_json);
    EXPECT_EQ(decoded->binary, call.binary);

    // The JSON holds null under the key whose bytes travel separately, and both parts must come
    // back unchanged.
    Reply ok = Reply::success(R"({"bytes":null,"width":1})", {{"bytes", Bytes{9, 8}}});
    auto back = decode_reply(encode_reply(ok));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->ok);
    EXPECT_EQ(back->text, ok.text);
    EXPECT_EQ(back->binary, ok.binary);

    auto failed = decode_reply(encode_reply(Reply::failure("decode failed: x")));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->text, "decode failed: x");
}

TEST(Envelope, TruncatedCallsAreRefused) {
    std::string good = encode_call(Call{"api_fetch", "{}", {{"k", Bytes{1, 2, 3}}}});
    // Tries every proper prefix, from the empty string to one byte short, so a cut inside any
    // field must be noticed.
    for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(decode_call(good.substr(0, n))) << n;
    // One byte too many is refused as well: the decoder must account for the whole input.
    EXPECT_FALSE(decode_call(good + "x"));
}

// Runs each task inside post, on the caller's thread. By the time dispatch returns the handler has
// finished, so the tests can read their local variables without waiting or locking.
class Inline final : public orlinex::Executor {
public:
    void post(std::function<void()> task) override { task(); }
};

TEST(Dispatch, UnknownNamesAreRefusedWithTheNameAsSent) {
    Inline lane;
    CommandTable table;
    // Only this command is registered, so api_fetch below is as unknown as a misspelt name,
    // although its lane exists.
    table.add({"compress_image", Lane::compression, [](Call, Responder r) { r(Reply::success("1")); }});
    // The dispatcher is given only a pointer to the lane, so the lane is declared first and
    // outlives it.
    Dispatcher dispatcher(std::move(table), {{Lane::compression, &lane}, {Lane::network, &lane}});
    for (const char* name : {"Compress_Image", "compressImage", "", "api_fetch"}) {
        std::string got;
        dispatcher.dispatch(Call{name, "{}", {}}, Responder([&](Reply r) { got = r.text; }));
        // The name is echoed exactly as sent, even when empty, which leaves two spaces in the
        // text.
        EXPECT_EQ(got, "Command " + std::string(name) + " not found");
    }
}

TEST(Dispatch, EveryCallSettlesExactlyOnce) {
    Inline lane;
    CommandTable table;
    // The first answer wins and the second is dropped without reaching the caller.
    table.add({"twice", Lane::network, [](Call, Responder r) {
                   r(Reply::success("1"));
                   r(Reply::success("2"));
               }});
    // This handler returns and lets its responder go unused. The caller must still get an answer,
    // or it would wait for ever.
    table.add({"never", Lane::network, [](Call, Responder) {}});
    Dispatcher dispatcher(std::move(table), {{Lane::compression, &lane}, {Lane::network, &lane}});
    std::vector<std::string> settled;
    dispatcher.dispatch(Call{"twice", "{}", {}}, Responder([&](Reply r) { settled.push_back(r.text); }));
    dispatcher.dispatch(Call{"never", "{}", {}}, Responder([&](Reply r) { settled.push_back(r.text); }));
    // Comparing the whole list checks the number of answers as well as their texts: one for each
    // call.
    EXPECT_EQ(settled, (std::vector<std::string>{"1", "the command ended without an answer"}));
}

TEST(Dispatch, OneWorkerKeepsOrder) {
    std::vector<int> order;
    std::mutex m;
    std::condition_variable done;
    {
        // The inner block destroys the pool before the vector, mutex and condition variable that
        // its tasks refer to.
        orlinex::WorkerPool thread(1);
        for (int i = 0; i < 100; ++i) {
            // i is captured by value because the loop has moved on by the time the task runs; the
            // rest is shared by reference.
            thread.post([&, i] {
                std::lock_guard lock(m);
                order.push_back(i);
                if (i == 99) done.notify_one();
            });
        }
        std::unique_lock lock(m);
        // The predicate also covers the case where all tasks finished before this thread began to
        // wait, when the notification has already gone by.
        done.wait(lock, [&] { return order.size() == 100; });
    }
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
