// Benchmarks of the whole road of a line, with the C entry of the delivered
// definitions installed: process_input over real headers and over minified
// lines of growing length, and expmatch with each of the C patterns over the
// header lines.  The headers are read from /usr/include at run time.  Built
// with the benchmarks, never run as a test.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "regexp/regexp.h"
#include "tests/unit/to_null.h"
#include "vellum/defs/language.h"
#include "vellum/format/format_state.h"
#include "vellum/format/format_test_fixture.h"
#include "vellum/input/input.h"

namespace {

constexpr std::size_t header_text_size = 1 << 20;  // bytes of headers measured
constexpr std::size_t minified_text_size = 1 << 18;

// The C entry of share/vellumdef, field by field.
format_test::language c_entry() {
    return {{"kw",
             "auto break case char const continue default do double else enum extern float for "
             "goto if inline int long register restrict return short signed sizeof static struct "
             "switch typedef union unsigned void volatile while _Alignas _Alignof _Atomic _Bool "
             "_Complex _Generic _Imaginary _Noreturn _Static_assert _Thread_local alignas alignof "
             "bool constexpr false nullptr static_assert thread_local true typeof typeof_unqual "
             "_BitInt _Decimal32 _Decimal64 _Decimal128 defined #define #elif #elifdef #elifndef "
             "#else #embed #endif #error #if #ifdef #ifndef #include #line #pragma #undef "
             "#warning"},
            {"cb", "/*"},
            {"ce", "*/"},
            {"ab", "//"},
            {"ae", "$"},
            {"sb", "\""},
            {"se", "\\e\""},
            {"lb", "'"},
            {"le", "\\e'"},
            {"bb", "{"},
            {"be", "}"},
            {"cf", ""},
            {"pb", "\\p\\d?\\(\\a?\\)\\a?$"},
            {"np", ";"},
            {"tb", "@{"},
            {"te", "}@"},
            {"mb", "@\\$"},
            {"me", "\\$@"},
            {"vb", "@\\|"},
            {"ve", "\\|@"},
            {"zb", "@["},
            {"ze", "]@"}};
}

// The first header_text_size bytes of the headers directly under
// /usr/include, in name order, cut after a whole line; a small made-up text
// when there are none.
const std::string& header_text() {
    static std::string text;
    if (!text.empty()) return text;
    std::vector<std::string> names;
    if (DIR* d = opendir("/usr/include")) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 2 && n.compare(n.size() - 2, 2, ".h") == 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::FILE* f = std::fopen(("/usr/include/" + n).c_str(), "rb");
        if (f == nullptr) continue;
        char buf[8192];
        std::size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
        std::fclose(f);
        if (text.size() >= header_text_size) break;
    }
    if (text.empty()) {
        while (text.size() < header_text_size)
            text +=
                "/* a comment */\nextern int f(const char *s, int n);\n#define X(a) ((a) + 1)\n";
    }
    text.resize(std::min(text.size(), header_text_size));
    text.resize(text.rfind('\n') + 1);
    return text;
}

// The header text without comments, preprocessor lines and layout, in lines
// of `length` characters.
std::string minified_text(std::size_t length) {
    std::string flat;
    const std::string& h = header_text();
    bool comment = false, line_start = true, directive = false;
    for (std::size_t i = 0; i < h.size(); ++i) {
        char c = h[i];
        if (comment) {
            if (c == '*' && i + 1 < h.size() && h[i + 1] == '/') {
                comment = false;
                ++i;
            }
            continue;
        }
        if (c == '/' && i + 1 < h.size() && h[i + 1] == '*') {
            comment = true;
            continue;
        }
        if (line_start && c == '#') directive = true;
        if (c == '\n') {
            line_start = true;
            directive = false;
            c = ' ';
        } else if (c != ' ' && c != '\t') {
            line_start = false;
        }
        if (directive) continue;
        if ((c == ' ' || c == '\t') && !flat.empty() && flat.back() == ' ') continue;
        flat += c == '\t' ? ' ' : c;
    }
    std::string out;
    for (std::size_t at = 0; out.size() + length + 1 <= minified_text_size; at += length) {
        if (at + length > flat.size()) at = 0;
        out.append(flat, at, length);
        out += '\n';
    }
    return out;
}

void run_input(benchmark::State& state, const std::string& text) {
    format_test::use_language(c_entry());
    test_support::to_null quiet;
    for (auto _ : state) {
        std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        format::reset_formatter();
        input::process_input(in);
        std::fclose(in);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ProcessInputHeaders(benchmark::State& state) {
    run_input(state, header_text());
}
BENCHMARK(BM_ProcessInputHeaders)->Unit(benchmark::kMillisecond);

// The same bytes in lines of 64 to 8191 characters: the cost per byte must
// not grow with the length of the line.
void BM_ProcessInputMinified(benchmark::State& state) {
    static std::string text;
    text = minified_text(static_cast<std::size_t>(state.range(0)));
    run_input(state, text);
}
BENCHMARK(BM_ProcessInputMinified)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(8191)
    ->Unit(benchmark::kMillisecond);

// One C pattern searched from the start of every header line, as the line
// formatter and the header test ask.
void BM_CPatternOverHeaderLines(benchmark::State& state) {
    format_test::use_language(c_entry());
    const char* const patterns[] = {defs::pat.be, defs::pat.bb, defs::pat.cb, defs::pat.ab,
                                    defs::pat.sb, defs::pat.lb, defs::pat.pb, defs::pat.np,
                                    defs::pat.se, defs::pat.ce, defs::pat.tb};
    static const char* const names[] = {"be", "bb", "cb", "ab", "sb", "lb",
                                        "pb", "np", "se", "ce", "tb"};
    const char* re = patterns[state.range(0)];
    state.SetLabel(names[state.range(0)]);
    std::vector<std::string> lines;
    const std::string& h = header_text();
    for (std::size_t at = 0; at < h.size();) {
        std::size_t end = h.find('\n', at);
        lines.push_back(h.substr(at, end - at + 1));
        at = end + 1;
    }
    std::vector<char> name(8192);
    for (auto _ : state) {
        std::size_t found = 0;
        for (const std::string& l : lines) {
            regexp::_sstart = l.c_str();
            regexp::_escaped = 0;
            const char* start = nullptr;
            if (regexp::expmatch(l.c_str(), re, &start, name.data()) != nullptr) ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * h.size()));
}
BENCHMARK(BM_CPatternOverHeaderLines)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

}  // namespace
