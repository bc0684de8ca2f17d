// Benchmark of the character output and the span writer on typical lines of
// C, writing to /dev/null: emit_char over whole lines, emit_span in code mode
// (keywords, identifiers, numbers, column marks) and in plain mode.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "regexp/regexp.h"
#include "vellum/defs/language.h"
#include "vellum/format/emit.h"
#include "vellum/format/format_state.h"
#include "vellum/format/span.h"
#include "vellum/settings.h"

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

const char* const keyword_list[] = {"int",   "char",   "const",    "static", "for",  "if",   "else",
                                    "while", "return", "continue", "break",  "void", nullptr};

// Sends file descriptor 1 to /dev/null while it lives, so that the report of
// the benchmark library, written afterwards, still reaches the terminal.
class to_null {
   public:
    to_null() {
        std::fflush(stdout);
        saved_ = dup(1);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            close(null_fd);
        }
    }
    ~to_null() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    to_null(const to_null&) = delete;
    to_null& operator=(const to_null&) = delete;

   private:
    int saved_ = -1;
};

void set_up() {
    std::size_t i = 0;
    for (; keyword_list[i] != nullptr; ++i) defs::keywords[i] = keyword_list[i];
    defs::keywords[i] = nullptr;
    defs::l_onecase = 0;
    regexp::re_strncmp = regexp::std_strncmp;
    regexp::l_id = "_";
    settings::no_keywords = 0;
    settings::tab_width = 8;
    format::in_comment = 0;
    format::in_typewriter = 0;
}

void BM_EmitCharLines(benchmark::State& state) {
    set_up();
    to_null guard;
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
    to_null guard;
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
