// The reading loop's end: the end of the input, and a read error, which is
// reported to the caller and never taken for the end (a stream whose reads
// fail after some text stands for a disk or a network file that fails).
#include "vellum/input/input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "vellum/format/format_test_fixture.h"
#include "vellum/settings.h"

namespace {

// A stream that yields `text`, then fails every read with `error` (0: ends).
struct failing_source {
    std::string text;
    int error;
    std::size_t at = 0;
};

ssize_t read_failing(void* cookie, char* buf, std::size_t size) {
    auto* s = static_cast<failing_source*>(cookie);
    if (s->at == s->text.size()) {
        if (s->error == 0) return 0;
        errno = s->error;
        return -1;
    }
    std::size_t n = std::min(size, s->text.size() - s->at);
    std::memcpy(buf, s->text.data() + s->at, n);
    s->at += n;
    return static_cast<ssize_t>(n);
}

struct run_result {
    int status;
    std::string out;
};

run_result read_all(failing_source* source) {
    cookie_io_functions_t io = {read_failing, nullptr, nullptr, nullptr};
    std::FILE* stream = fopencookie(source, "r", io);
    EXPECT_NE(stream, nullptr);
    format_test::capture cap;
    int status = input::process_input(stream);
    std::fclose(stream);
    return {status, cap.finish().first};
}

TEST(ReadingLoop, EndOfInputAndReadErrors) {
    struct {
        const char* text;
        int error;
        int status;
        const char* out;
    } const cases[] = {
        {"int a;\n", 0, 0, "\\L{\\LB{\\K{int}_\\V{a};}}\n"},
        // The text before the failure is formatted; the failure is reported.
        {"int a;\n", EIO, EIO, "\\L{\\LB{\\K{int}_\\V{a};}}\n"},
        // A line cut short by the failure is formatted as far as it was read.
        {"int a;\nin", EIO, EIO, "\\L{\\LB{\\K{int}_\\V{a};}}\n\\L{\\LB{\\V{in}}}\n"},
        {"", EISDIR, EISDIR, ""},
    };
    for (const auto& c : cases) {
        format_test::use_language(format_test::c_like());
        failing_source source{c.text, c.error};
        run_result r = read_all(&source);
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.out, c.out) << c.text;
    }
}

}  // namespace
