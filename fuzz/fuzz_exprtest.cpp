// Fuzz target for the exprtest dialogue: the whole input is its standard
// input.  The program is compiled into this harness with its main renamed
// and its character input read from a stream over the fuzz data; its
// behaviour is otherwise untouched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
std::FILE* fuzz_input = nullptr;
std::vector<char*> compiled;  // every pattern compiled by the current input
}  // namespace

// exprtest keeps every pattern it compiles until it ends, by design; the
// linker sends every call of regexp::convexp here
// (-Wl,--wrap=_ZN6regexp7convexpEPKc), so that the harness releases them
// after each input.
extern "C" char* __real__ZN6regexp7convexpEPKc(const char* source);
extern "C" char* __wrap__ZN6regexp7convexpEPKc(const char* source) {
    char* re = __real__ZN6regexp7convexpEPKc(source);
    if (re) compiled.push_back(re);
    return re;
}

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
    for (char* re : compiled) std::free(re);
    compiled.clear();
    return 0;
}
