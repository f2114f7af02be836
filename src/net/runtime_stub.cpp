/*
 * Both network operations fail at once here: each ignores its request and hands `done` a failure
 * before returning, on the caller's own thread, so nothing is sent over the network.
 */
#include <thread>

#include "net/runtime.h"

namespace orlinex::net {

struct Runtime::Impl {};
Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}
Runtime::~Runtime() = default;
void Runtime::post(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void api_fetch(Runtime&, FetchRequest, std::function<void(Result<FetchResponse>)> done) {
    done(fail("api_fetch is not available yet"));
}
void upload_image(Runtime&, UploadRequest, std::function<void(Result<std::string>)> done) {
    done(fail("upload_image is not available yet"));
}

}  // namespace orlinex::net
