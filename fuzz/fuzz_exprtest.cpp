// Fuzz target for the exprtest dialogue: the whole input is what it reads,
// through a stream over the fuzz data.  The program keeps every pattern it
// compiles to its end; the harness releases them after each input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "exprtest/exprtest.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return -1;
    static char empty[1];
    std::FILE* in =
        size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "r") : fmemopen(empty, 1, "r");
    if (!in) std::abort();
    if (size == 0) std::fgetc(in);  // now at the end
    std::vector<char*> compiled;
    exprtest::dialogue(in, &compiled);
    std::fclose(in);
    for (char* re : compiled) std::free(re);
    return 0;
}
