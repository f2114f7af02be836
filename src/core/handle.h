// Handle<T, Release>: a move-only owner of one C library object.
//
// Every C handle the program holds (a libcurl easy handle, a GIF reader, a
// GObject reference, a g_malloc'd string) is one of these, declared next to the
// code that uses it, so that no early return can leak it.
#pragma once

#include <memory>

namespace orlinex {

template <auto ReleaseFn>
struct CallRelease {
    template <typename T>
    void operator()(T* p) const noexcept {
        if (p != nullptr) ReleaseFn(p);
    }
};

template <typename T, auto ReleaseFn>
using Handle = std::unique_ptr<T, CallRelease<ReleaseFn>>;

}  // namespace orlinex
