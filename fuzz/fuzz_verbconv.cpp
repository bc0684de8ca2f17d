// Fuzz target for verbconv: the whole input is its standard input.  The
// program is compiled into this harness with its main renamed and its input
// stream replaced by one over the fuzz data, so that its file-local state can
// be reset between inputs; its behaviour is otherwise untouched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
std::FILE* fuzz_input = nullptr;
}  // namespace

#undef stdin
#define stdin fuzz_input
#define main verbconv_main
#include "verbconv/verbconv.cpp"
#undef main
#undef stdin

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return -1;
    // fmemopen needs a non-empty buffer; an empty input reads nothing either way.
    static char empty[1];
    fuzz_input =
        size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "r") : fmemopen(empty, 1, "r");
    if (!fuzz_input) std::abort();
    if (size == 0) std::fgetc(fuzz_input);  // now at the end
    in_verbatim = false;
    output_length = 0;
    verbconv_main();
    std::fclose(fuzz_input);
    return 0;
}
