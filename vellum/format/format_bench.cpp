// Benchmark of format_line on typical C lines with a C-like language,
// writing to /dev/null: code with keywords and calls, comments, strings,
// indentation, and procedure headers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/to_null.h"
#include "vellum/format/format_line.h"
#include "vellum/format/format_state.h"
#include "vellum/format/format_test_fixture.h"

namespace {

const char* const c_lines[] = {
    "static int count_words(const char *text, int limit)\n",
    "{\n",
    "\tint n = 0;\t\t/* words so far */\n",
    "\tfor (i = 0; text[i] != '\\0' && n < limit; i++) {\n",
    "\t\tif (text[i] == ' ' || text[i] == '\\t')\n",
    "\t\t\tcontinue;\n",
    "\t\tprintf(\"%d: %s\\n\", n, text + i);  // trace\n",
    "\t\tn++;\n",
    "\t}\n",
    "\treturn n;\n",
    "}\n",
    "\n",
    "/* A longer comment that runs over\n",
    " * two lines of the source. */\n",
};

void set_up() {
    format_test::use_language(format_test::with(
        format_test::c_with_headers(),
        {{"kw", "int char const static for if else while return continue break void"}}));
}

void BM_FormatCLines(benchmark::State& state) {
    set_up();
    std::vector<std::string> lines(std::begin(c_lines), std::end(c_lines));
    std::size_t bytes = 0;
    for (const auto& l : lines) bytes += l.size();
    test_support::to_null quiet;
    for (auto _ : state) {
        for (const auto& l : lines) {
            format::last_char = 0;
            format::proc_resumed = 0;
            format::format_line(l.c_str());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FormatCLines);

void BM_FormatLongCodeLine(benchmark::State& state) {
    set_up();
    std::string line;
    while (line.size() < 4000) line += "x = f(a, b) + g[i] * 3.14; ";
    line += "\n";
    format::block_depth = 1;  // inside a body: no header test
    test_support::to_null quiet;
    for (auto _ : state) {
        format::last_char = 0;
        format::format_line(line.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_FormatLongCodeLine);

}  // namespace
