// Measures expmatch on the kinds of patterns a definitions file holds (a
// comment opener, a procedure header, a keyword alternation, an escaped
// string end) over a short line and a line of the longest length vellum reads.
// Built with the benchmarks, never run as a test.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "regexp/regexp.h"

namespace {

constexpr std::size_t long_line_length = 8191;

const char short_line[] = "    for (i = 0; i < n; i++) total += weight(items[i]); /* sum */\n";

// A long line of ordinary code, ending with a newline, that never contains
// a comment opener, so the comment search passes over all of it.
std::string long_line() {
    std::string line;
    const char piece[] = "x = f(a, b) + g[c] - \"s\\\"t\"; ";
    while (line.size() + sizeof piece < long_line_length) line += piece;
    line.resize(long_line_length - 1, ' ');
    line += '\n';
    return line;
}

const char* pattern_of(int which) {
    switch (which) {
        case 0:
            return "/\\*";
        case 1:
            return "^\\d?\\p\\d?\\(";
        case 2:
            return "\\d(if|while|for|return|else)\\d";
        default:
            return "\\e\"";
    }
}

// Searches the line from every position in turn, the way the formatter asks
// where the next item starts.
void search_every_position(benchmark::State& state, const std::string& line) {
    regexp::re_strncmp = regexp::std_strncmp;
    regexp::l_id = "_";
    const char* re = regexp::convexp(pattern_of(static_cast<int>(state.range(0))));
    std::vector<char> name(line.size() + 1);
    const char* text = line.c_str();
    for (auto _ : state) {
        regexp::_sstart = text;
        regexp::_escaped = 0;
        std::size_t found = 0;
        for (const char* p = text; *p != '\0'; ++p) {
            const char* start = nullptr;
            if (regexp::expmatch(p, re, &start, name.data()) != nullptr) ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(line.size()));
}

void BM_ShortLine(benchmark::State& state) {
    search_every_position(state, short_line);
}

void BM_LongLine(benchmark::State& state) {
    static const std::string line = long_line();
    search_every_position(state, line);
}

// One search over the whole long line: the cost of a single call.
void BM_LongLineOnce(benchmark::State& state) {
    static const std::string line = long_line();
    const char* re = regexp::convexp(pattern_of(static_cast<int>(state.range(0))));
    std::vector<char> name(line.size() + 1);
    for (auto _ : state) {
        regexp::_sstart = line.c_str();
        regexp::_escaped = 0;
        benchmark::DoNotOptimize(regexp::expmatch(line.c_str(), re, nullptr, name.data()));
    }
}

BENCHMARK(BM_ShortLine)->DenseRange(0, 3);
BENCHMARK(BM_LongLine)->DenseRange(0, 3);
BENCHMARK(BM_LongLineOnce)->DenseRange(0, 3);

}  // namespace
