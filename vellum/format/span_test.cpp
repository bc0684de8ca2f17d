// Tests of the span writer: keywords against longer identifiers, numbers,
// column marks for blank runs and tabs, plain mode, display columns of
// control, UTF-8 and Latin-1 text, and raw copies.
#include "vellum/format/span.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "regexp/regexp.h"
#include "tests/unit/written_by.h"
#include "vellum/defs/language.h"
#include "vellum/format/format_state.h"
#include "vellum/format/line_state.h"
#include "vellum/format/variables.h"
#include "vellum/settings.h"

namespace {

using test_support::written_by;

// A text in a heap block of its exact size (NUL included), so that a read
// past the NUL is caught by the sanitizer build.
struct line {
    explicit line(const std::string& s) : size(s.size()), bytes(new char[s.size() + 1]) {
        std::memcpy(bytes.get(), s.c_str(), s.size() + 1);
    }
    const char* at(std::size_t i) const { return bytes.get() + i; }
    std::size_t size;
    std::unique_ptr<char[]> bytes;
};

const char* keyword_list[] = {"if", "for", "#include", "end.x", nullptr};

class EmitSpan : public ::testing::Test {
   protected:
    void SetUp() override {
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
    void TearDown() override { regexp::_sstart = nullptr; }

    // The whole text as one span of a line of its own.
    static std::string span(const std::string& text, int plain = 0) {
        line l(text);
        regexp::_sstart = l.at(0);
        return written_by([&] {
            format::line_state state;
            format::last_char = 0;
            format::emit_span(&state, l.at(0), l.at(0) + l.size - 1, plain);
        });
    }
};

struct span_row {
    std::string in;
    std::string out;
};

TEST_F(EmitSpan, CodeMode) {
    const span_row rows[] = {
        {"if x", "\\K{if}_\\V{x}"},
        {"format", "\\V{format}"},
        {"fo", "\\V{fo}"},
        {"for(", "\\K{for}("},
        {"for_x", "\\V{for\\_x}"},
        {"_if", "\\V{\\_if}"},
        {"end", "\\K{end}"},  // the list's "end.x" ends at a non-identifier character
        {"#include <a.h>", "\\K{\\#include}_\\<\\V{a}.\\V{h}\\>"},
        {"#define", "\\V{\\#define}"},
        {"0x1Fl", "\\N{0x1F$\\ell$}"},
        {"3.14", "\\N{3.14}"},
        {"1..10", "\\N{1}.\\,.\\N{10}"},
        {"$FF", "\\N{\\$FF}"},
        {"2.x", "\\N{2.x}"},
        {"x1 = 2;", "\\V{x1}_=_\\N{2};"},
        {"a  b", "\\V{a}}\\Tab{3}{\\V{b}"},
        {"a\tb", "\\V{a}}\\Tab{8}{\\V{b}"},
        {"a \t b", "\\V{a}_}\\Tab{9}{\\V{b}"},  // a blank before a tab is a single blank
        {"abcdefgh\tb", "\\V{abcdefgh}}\\Tab{16}{\\V{b}"},
        {"x  ", "\\V{x}}\\Tab{3}{"},
        {"\x01\tx", "\\^A}\\Tab{8}{\\V{x}"},
        {"\xc3\xa9\xc3\xa9  x", "\xc3\xa9\xc3\xa9}\\Tab{4}{\\V{x}"},  // UTF-8: one column each
        {"\xe9\xe9  x", "\xe9\xe9}\\Tab{4}{\\V{x}"},                  // Latin-1: one column each
        // Several marks in one span: each counts from the line's start.
        {"a\tb\tc  d", "\\V{a}}\\Tab{8}{\\V{b}}\\Tab{16}{\\V{c}}\\Tab{19}{\\V{d}"},
        {"\xc3\xa9\t\x01\tx  \xe9\ty",
         "\xc3\xa9}\\Tab{8}{\\^A}\\Tab{16}{\\V{x}}\\Tab{19}{\xe9}\\Tab{24}{\\V{y}"},
    };
    for (const span_row& r : rows) EXPECT_EQ(span(r.in), r.out) << r.in;
}

TEST_F(EmitSpan, PlainMode) {
    const span_row rows[] = {
        {"if  x1 #0.5", "if}\\Tab{4}{x1_\\#0.5"},
        {"a\tb", "a}\\Tab{8}{b"},
        {"\xe9\t", "\xe9}\\Tab{8}{"},
        {"a\tb  c\t\td", "a}\\Tab{8}{b}\\Tab{11}{c}\\Tab{24}{d"},
        // A column mark does not break the pair rule.
        {"..  .. [] ->\tx", ".\\,.}\\Tab{4}{\\,.\\,._[\\,]_\\-\\!\\>}\\Tab{16}{x"},
    };
    for (const span_row& r : rows) EXPECT_EQ(span(r.in, 1), r.out) << r.in;
}

TEST_F(EmitSpan, LanguageSettings) {
    settings::tab_width = 4;
    EXPECT_EQ(span("a\tb"), "\\V{a}}\\Tab{4}{\\V{b}");
    settings::tab_width = 8;

    EXPECT_EQ(span("IF"), "\\V{IF}");
    defs::l_onecase = 1;
    regexp::re_strncmp = regexp::lc_strncmp;
    EXPECT_EQ(span("IF iF"), "\\K{IF}_\\K{iF}");
    EXPECT_EQ(span("FORMAT"), "\\V{FORMAT}");
    defs::l_onecase = 0;
    regexp::re_strncmp = regexp::std_strncmp;

    settings::no_keywords = 1;
    EXPECT_EQ(span("if #include"), "\\V{if}_\\V{\\#include}");
    settings::no_keywords = 0;

    regexp::l_id = "_$";
    EXPECT_EQ(span("$x 1"), "\\V{\\$x}_\\N{1}");
    // The same l_id text changed in place is seen too.
    char id[] = "_$";
    regexp::l_id = id;
    EXPECT_EQ(span("$x"), "\\V{\\$x}");
    id[1] = '@';
    EXPECT_EQ(span("$x @y"), "\\N{\\$x}_\\V{@y}");
    regexp::l_id = "_";

    defs::keywords[0] = nullptr;
    EXPECT_EQ(span("if"), "\\V{if}");
}

// Keywords in keyword_storage, the way the language setup leaves them: a
// table or words changed in place between spans are seen at once.
TEST_F(EmitSpan, KeywordsInOneBlock) {
    static char storage[settings::entry_area_size];
    char* const saved = settings::keyword_storage;
    settings::keyword_storage = storage;
    char* block = storage;
    const char words[] = "if\0\0for\0#define\0Up";
    std::memcpy(block, words, sizeof words);
    defs::keywords[0] = block;
    defs::keywords[1] = block + 4;
    defs::keywords[2] = block + 8;
    defs::keywords[3] = nullptr;
    EXPECT_EQ(span("if fo for #define Up"), "\\K{if}_\\V{fo}_\\K{for}_\\K{\\#define}_\\V{Up}");
    block[4] = 'x';  // "for" becomes "xor"
    EXPECT_EQ(span("for xor"), "\\V{for}_\\K{xor}");
    defs::keywords[3] = block + 16;  // "Up" joins the table
    defs::keywords[4] = nullptr;
    EXPECT_EQ(span("Up up"), "\\K{Up}_\\V{up}");
    defs::keywords[1] = nullptr;  // only "if" is left
    EXPECT_EQ(span("if xor"), "\\K{if}_\\V{xor}");
    defs::keywords[1] = block + 4;
    defs::l_onecase = 1;
    regexp::re_strncmp = regexp::lc_strncmp;
    // The one-case comparison folds the source word; a keyword written with
    // a capital never matches.
    EXPECT_EQ(span("IF XOR Up #DEFINE"), "\\K{IF}_\\K{XOR}_\\V{Up}_\\K{\\#DEFINE}");
    EXPECT_EQ(format::keyword_length("Xor("), 3);
    EXPECT_EQ(format::keyword_length("Xo"), -2);
    defs::l_onecase = 0;
    regexp::re_strncmp = regexp::std_strncmp;
    EXPECT_EQ(format::keyword_length("Xor"), -3);
    settings::keyword_storage = saved;
}

TEST_F(EmitSpan, SubstitutedIdentifier) {
    char path[] = "/tmp/span_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "x=\\alpha\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);
    format::variables = format::read_variables(path);
    unlink(path);
    EXPECT_EQ(span("x+xy"), "\\V{\\alpha}+\\V{xy}");
    format::variables = format::read_variables(path);  // gone: releases the list
}

TEST_F(EmitSpan, StretchBounds) {
    line l("format  12345 z");
    regexp::_sstart = l.at(0);
    auto part = [&](std::size_t from, std::size_t to) {
        return written_by([&] { format::emit_span(nullptr, l.at(from), l.at(to), 0); });
    };
    EXPECT_EQ(part(0, 2), "\\V{format}");   // an identifier runs on beyond to
    EXPECT_EQ(part(8, 9), "\\N{12345}");    // so does a number
    EXPECT_EQ(part(6, 6), "}\\Tab{7}{");    // the look-ahead sees the blank after to
    EXPECT_EQ(part(13, 13), "_");           // a single blank
    EXPECT_EQ(part(3, 2), "");              // from after to
    EXPECT_EQ(part(14, l.size), "\\V{z}");  // to at the NUL
}

// The first mark of a span goes on from the last mark of an earlier span of
// the same line; wherever the line is cut, that gives the columns that
// counting from the line's start gives (spans outside a line).
TEST_F(EmitSpan, SpansOfOneLine) {
    const std::string texts[] = {"if\tx  \303\251\ty\t\001\tz", "\t\t  for x"};
    for (const std::string& text : texts) {
        for (int plain = 0; plain < 2; ++plain) {
            line l(text);
            regexp::_sstart = l.at(0);
            for (std::size_t cut = 1; cut < l.size; ++cut) {
                const std::string parts = written_by([&] {
                    format::line_state state;
                    format::emit_span(&state, l.at(0), l.at(cut - 1), plain);
                    format::emit_span(&state, l.at(cut), l.at(l.size - 1), plain);
                });
                const std::string alone = written_by([&] {
                    format::emit_span(nullptr, l.at(0), l.at(cut - 1), plain);
                    format::emit_span(nullptr, l.at(cut), l.at(l.size - 1), plain);
                });
                EXPECT_EQ(parts, alone) << text << " cut at " << cut;
            }
        }
    }
}

struct columns_row {
    std::string text;
    int tab_width;
    int columns;
};

TEST_F(EmitSpan, TextColumns) {
    const columns_row rows[] = {
        {"", 8, 0},
        {"abc", 8, 3},
        {"\t", 8, 8},
        {"abcdefgh\t", 8, 16},
        {"a\t", 4, 4},
        {"abcd\t", 4, 8},
        {"a\t", 1, 2},
        {"\x01", 8, 2},
        {"\x1f\t", 8, 8},
        {"\x7f", 8, 1},
        {"\xc3\xa9", 8, 1},          // two-byte sequence
        {"\xe2\x82\xac", 8, 1},      // three-byte sequence
        {"\xf0\x9f\x98\x80", 8, 1},  // four-byte sequence
        {"\xc3\xa9\t", 8, 8},
        {"\xe9", 8, 1},  // Latin-1 letter
        {"caf\xe9 \xe0", 8, 6},
        {"\xe2\x82", 8, 2},  // cut short: each byte a column
        {"\xe2\x82x", 8, 3},
        {"\xc0\x80", 8, 2},          // overlong form
        {"\xed\xa0\x80", 8, 3},      // surrogate
        {"\xf4\x90\x80\x80", 8, 4},  // beyond the code range
        {"\x80\xbf", 8, 2},          // continuation bytes alone
    };
    for (const columns_row& r : rows) {
        settings::tab_width = r.tab_width;
        line l(r.text);
        EXPECT_EQ(format::text_columns(l.at(0), l.at(l.size)), r.columns) << r.text;
    }
}

TEST_F(EmitSpan, TextColumnsBounds) {
    line l("\xc3\xa9x");
    EXPECT_EQ(format::text_columns(l.at(0), l.at(1)), 1);  // a sequence cut by to
    EXPECT_EQ(format::text_columns(l.at(2), l.at(0)), 0);
    line n(std::string("ab\0cd", 5));
    EXPECT_EQ(format::text_columns(n.at(0), n.at(5)), 2);  // stops at the NUL
}

TEST_F(EmitSpan, WriteRawSpan) {
    line l(std::string("\\K{$x$}_\xe9\0z", 11));
    EXPECT_EQ(written_by([&] { format::write_raw_span(l.at(0), l.at(8)); }), "\\K{$x$}_\xe9");
    EXPECT_EQ(written_by([&] { format::write_raw_span(l.at(0), l.at(10)); }),
              "\\K{$x$}_\xe9");  // never past the NUL
    EXPECT_EQ(written_by([&] { format::write_raw_span(l.at(3), l.at(2)); }), "");
}

}  // namespace
