// Fuzz target for the exprtest dialogue: the whole input is its standard
// input.  The program is compiled into this harness with its main renamed
// and its character input read from a stream over the fuzz data; its
// behaviour is otherwise untouched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"

namespace {
std::FILE* fuzz_input = nullptr;
}  // namespace

#define getchar() getc(fuzz_input)
#define main exprtest_main
#include "exprtest/exprtest.cpp"
#undef main
#undef getchar

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return -1;
    static char empty[1];
    fuzz_input =
        size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "r") : fmemopen(empty, 1, "r");
    if (!fuzz_input) std::abort();
    if (size == 0) std::fgetc(fuzz_input);  // now at the end
    exprtest_main();
    std::fclose(fuzz_input);
    fuzz::release_patterns();
    return 0;
}
