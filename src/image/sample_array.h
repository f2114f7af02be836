// The arrays that hold an image's samples between the decoder, the resize and
// the encoder.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace orlinex::image {

namespace detail {
// Storage for sample arrays. Large arrays are placed on transparent huge
// pages where the system offers them: a fresh array is written once from end
// to end, and touching it in 4 KiB pages costs more than the writing itself.
// Throws std::bad_alloc like operator new.
void* allocate_samples(std::size_t bytes);
void free_samples(void* p) noexcept;
struct SampleDeleter {
    void operator()(void* p) const noexcept { free_samples(p); }
};
}  // namespace detail

// A sample array that is allocated once at its final size and not cleared,
// because every decoder overwrites all of it.
template <typename T>
class SampleArray {
public:
    SampleArray() = default;
    static SampleArray uninitialised(std::size_t count) {
        SampleArray a;
        a.data_.reset(static_cast<T*>(detail::allocate_samples(count * sizeof(T))));
        a.size_ = count;
        return a;
    }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::span<T> span() { return {data_.get(), size_}; }
    std::span<const T> span() const { return {data_.get(), size_}; }
    T& operator[](std::size_t i) { return data_.get()[i]; }
    const T& operator[](std::size_t i) const { return data_.get()[i]; }

private:
    std::unique_ptr<T, detail::SampleDeleter> data_;
    std::size_t size_ = 0;
};

}  // namespace orlinex::image
