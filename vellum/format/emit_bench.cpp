// Benchmark of the character output and the span writer on typical lines of
// C, writing to /dev/null: emit_char over whole lines, emit_span in code mode
// (keywords, identifiers, numbers, column marks) and in plain mode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "regexp/regexp.h"
#include "tests/unit/to_null.h"
#include "vellum/format/emit.h"
#include "vellum/format/format_state.h"
#include "vellum/format/format_test_fixture.h"
#include "vellum/format/span.h"

namespace {

const char* const lines[] = {
    "static int count_words(const char *text, int limit)",
    "\tint n = 0;\t\t/* words so far */",
    "\tfor (i = 0; text[i] != '\\0' && n < limit; i++) {",
    "\t\tif (text[i] == ' ' || text[i] == '\\t')",
    "\t\tprintf(\"%d: %s\\n\", n, text + i);  // trace",
    "\t\tx = 0x1Fl + 3.14 - y->z;",
    "    return n;      /* aligned comment */",
};

void set_up() {
    format_test::use_language(
        {{"kw", "int char const static for if else while return continue break void"}});
}

void BM_EmitCharLines(benchmark::State& state) {
    set_up();
    test_support::to_null guard;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const char* l : lines) {
            format::last_char = 0;
            for (const char* p = l; *p != '\0'; ++p) format::emit_char(*p);
            bytes += std::strlen(l);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EmitCharLines);

void BM_EmitSpan(benchmark::State& state) {
    set_up();
    const int plain = static_cast<int>(state.range(0));
    test_support::to_null guard;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const char* l : lines) {
            std::size_t n = std::strlen(l);
            regexp::_sstart = l;
            format::last_char = 0;
            format::emit_span(nullptr, l, l + n - 1, plain);
            bytes += n;
        }
    }
    regexp::_sstart = nullptr;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EmitSpan)->Arg(0)->Arg(1);

}  // namespace
