// The reading loop's end: the end of the input, and a read error, which is
// reported to the caller and never taken for the end (a stream whose reads
// fail after some text stands for a disk or a network file that fails).
#include "vellum/input/input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// A regular file is read in chunks, any other stream a character at a time:
// both make the same lines, also of NUL bytes, of pieces of the longest
// length with and without their line end just behind, across the chunks'
// borders, and at an end without a line end.
TEST(ReadingLoop, RegularFilesMakeTheSameLines) {
    const std::size_t piece = settings::line_read_max;
    std::string text = std::string("a\0b\n\0\0\n", 7) + std::string(piece, 'x') + "\n" +
                       std::string(piece, 'y') + "z\n" + std::string(piece - 1, 'q') +
                       std::string(3, '\0') + "w\n";
    for (std::size_t n : {1u, 100u, 16383u, 16384u, 16385u, 20000u}) {
        text += std::string(n, n % 2 == 0 ? 'k' : '\0') + "{\n";
    }
    text += std::string(2 * piece + 5, 'e');
    format_test::use_language(format_test::c_like());
    failing_source source{text, 0};
    run_result streamed = read_all(&source);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    std::rewind(file);
    format_test::use_language(format_test::c_like());
    format_test::capture cap;
    int status = input::process_input(file);
    std::fclose(file);
    std::string out = cap.finish().first;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(streamed.status, 0);
    EXPECT_EQ(out, streamed.out);
    EXPECT_NE(out.find("qw}"), std::string::npos);  // the NULs are dropped
}

// What the reading loop writes for text, read from a regular file.
std::string read_file_text(const std::string& text) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    std::rewind(file);
    format_test::use_language(format_test::c_like());
    format_test::capture cap;
    EXPECT_EQ(input::process_input(file), 0);
    std::fclose(file);
    return cap.finish().first;
}

std::string read_stream_text(const std::string& text) {
    format_test::use_language(format_test::c_like());
    failing_source source{text, 0};
    return read_all(&source).out;
}

// A carriage return before a newline is part of the line end, for both
// readers: CR LF text gives what its LF copy gives, also where the carriage
// return ends a full piece, where the pair straddles a piece's end, and where
// it straddles the border of the chunks a file is read in (16384 bytes).  A
// carriage return elsewhere stays a character of the line.
TEST(ReadingLoop, CarriageReturnsBeforeNewlinesEndLines) {
    const std::size_t piece = settings::line_read_max;
    auto crlf = [](const std::string& lf) {
        std::string out;
        for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    std::vector<std::string> texts = {
        "int a;\nb\rc\n\n",
        std::string(piece - 1, 'a') + "\n" + std::string(piece, 'b') + "\n" +
            std::string(piece + 1, 'c') + "\nend\r",
        std::string(8190, 'p') + "\n" + std::string(piece, 'q') + "\nx\n",
    };
    for (std::size_t b = 8375; b <= 8385; ++b)
        texts.push_back(std::string(8000, 'p') + "\n" + std::string(b, 'q') + "\nx\n");
    for (const std::string& lf : texts) {
        const std::string want = read_stream_text(lf);
        const std::string with_cr = crlf(lf);
        EXPECT_EQ(read_stream_text(with_cr), want) << lf.size();
        EXPECT_EQ(read_file_text(with_cr), want) << lf.size();
        EXPECT_EQ(read_file_text(lf), want) << lf.size();
    }
    EXPECT_NE(read_stream_text("b\rc\r\n").find("\\^M"), std::string::npos);
}

}  // namespace
