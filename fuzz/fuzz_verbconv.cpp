// Fuzz target for verbconv: the whole input is the document it converts,
// read from a stream over the fuzz data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "verbconv/verbconv.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return -1;
    // fmemopen needs a non-empty buffer; an empty input reads nothing either way.
    static char empty[1];
    std::FILE* in =
        size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "r") : fmemopen(empty, 1, "r");
    if (!in) std::abort();
    if (size == 0) std::fgetc(in);  // now at the end
    verbconv::convert(in);
    std::fclose(in);
    return 0;
}
