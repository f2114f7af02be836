// One libFuzzer target. The build compiles this file once per entry point,
// with ORLINEX_FUZZ_ENTRY naming the function to call.
#include <cstdio>
#include <cstdlib>

#include "entry_points.h"

#ifndef ORLINEX_FUZZ_ENTRY
#error "ORLINEX_FUZZ_ENTRY must name an entry point"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto status = orlinex::fuzz::ORLINEX_FUZZ_ENTRY({data, size});
    if (!status) {
        // A broken property is a crash to libFuzzer, which then keeps the input.
        std::fprintf(stderr, "broken property: %s\n", status.error().c_str());
        std::abort();
    }
    return 0;
}
