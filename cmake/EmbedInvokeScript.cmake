# Writes invoke.js into a C++ function that fills in the endpoint, the global
# name and the platform's members.
file(READ ${IN} script HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${script}")
file(WRITE ${OUT} "// Generated from invoke.js. Do not edit.
#include \"bridge/call.h\"

namespace orlinex::bridge {

std::string invoke_script(std::string_view endpoint, std::string_view platform_members) {
    static const char bytes[] = {${bytes}};
    std::string script(bytes, sizeof bytes);
    auto put = [&script](std::string_view token, std::string_view value) {
        for (size_t at = script.find(token); at != std::string::npos; at = script.find(token, at + value.size()))
            script.replace(at, token.size(), value);
    };
    put(\"@ENDPOINT@\", endpoint);
    put(\"@GLOBAL@\", kGlobalName);
    // Last, so that nothing in the platform's script is taken for a placeholder.
    put(\"@PLATFORM@\", platform_members.empty() ? std::string_view(\"{}\") : platform_members);
    return script;
}

}  // namespace orlinex::bridge
")
