// exprtest: reads a pattern, shows its compiled bytes, then matches test
// strings against it until a string starting with "#" asks for a new pattern
// or the input ends.  Offers dialogue to main.cpp and the fuzz harness.
// Whole-program behaviour is tested by the golden cases in tests/golden/exprtest.
#include "exprtest/exprtest.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "regexp/regexp.h"

namespace exprtest {

namespace {

// Bytes of the pattern, the test string and the name, NUL included.
constexpr std::size_t line_max = 8192;

char pattern[line_max];
char subject[line_max];
char name[line_max];
std::FILE* input = nullptr;  // the stream the dialogue reads

// Passes over the rest of the current line, its newline included.  False
// when the input ends first.
bool discard_line() {
    int c;
    while ((c = std::getc(input)) != EOF) {
        if (c == '\n') return true;
    }
    return false;
}

// Reads one word into pattern: white space before it is passed over, the
// character that ends it is consumed (that is the one character the dialogue
// discards after the pattern).  A word longer than the buffer is cut, and the
// rest of its line goes with the excess.  Returns 0 at the end of input
// before any word, 1 when the input ended right after the word, 2 otherwise.
int read_pattern() {
    int c;
    do {
        c = std::getc(input);
        if (c == EOF) return 0;
    } while (std::isspace(c));
    std::size_t n = 0;
    while (c != EOF && !std::isspace(c)) {
        if (n + 1 == line_max) {
            pattern[n] = '\0';
            return discard_line() ? 2 : 1;
        }
        pattern[n++] = static_cast<char>(c);
        c = std::getc(input);
    }
    pattern[n] = '\0';
    return c == EOF ? 1 : 2;
}

// Reads one line without its newline into subject, cutting what does not
// fit.  False at the end of input before any character; a last line without
// a newline still counts.
bool read_subject() {
    std::size_t n = 0;
    int c;
    bool any = false;
    while ((c = std::getc(input)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n + 1 < line_max) subject[n++] = static_cast<char>(c);
    }
    subject[n] = '\0';
    return any;
}

void show_compiled(const char* re) {
    if (re != nullptr) {
        for (const char* p = re; *p != '\0'; ++p) {
            unsigned char b = static_cast<unsigned char>(*p);
            bool plain = b == '(' || b == ')' || b == '\\' || b == '|' || (b >= 'a' && b <= 'z') ||
                         (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
            if (plain) {
                std::putchar(b);
            } else {
                std::printf("<%03o>", b);
            }
        }
    }
    std::putchar('\n');
}

// Shows a prompt.  Someone typing at a terminal must see it before the
// answer is read; a batch run from a file or a pipe writes it with the rest.
void prompt(const char* text, bool interactive) {
    std::fputs(text, stdout);
    if (interactive) std::fflush(stdout);
}

// The status of the run: a write error (a full disk) is a failed run, never
// a dialogue lost behind a status of 0; a closed pipe ends it quietly.
int finish() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int err = errno;
    if (err != EPIPE) {
        std::fprintf(stderr, "error writing standard output: %s\n", std::strerror(err));
    }
    return 1;
}

}  // namespace

int dialogue(std::FILE* in, std::vector<char*>* compiled) {
    input = in;
    regexp::re_strncmp = regexp::std_strncmp;
    regexp::l_id = "_";
    const bool interactive = isatty(fileno(in)) != 0;
    for (;;) {
        prompt("\nexpr: ", interactive);
        int got = read_pattern();
        if (got == 0) break;
        char* re = regexp::convexp(pattern);
        if (re != nullptr && compiled != nullptr) compiled->push_back(re);
        show_compiled(re);
        if (got == 1) break;
        for (;;) {
            prompt("string: ", interactive);
            if (!read_subject()) return finish();
            if (subject[0] == '#') break;
            name[0] = '\0';
            regexp::_sstart = subject;
            regexp::_escaped = 0;
            if (regexp::expmatch(subject, re, nullptr, name) != nullptr) {
                std::printf("match\nmatstr = %s\n", name);
            } else {
                std::fputs("FAILED\n", stdout);
            }
        }
    }
    return finish();
}

}  // namespace exprtest
