// Tests of procedure headers and block nesting: the C filter, the header
// step's index entries and name shortening, the procedure stack and the
// continuation mark, and the block steps with rb and cf.
#include "vellum/format/procs.h"

#include <gtest/gtest.h>

#include <string>

#include "vellum/format/format_state.h"
#include "vellum/format/format_test_fixture.h"
#include "vellum/settings.h"

namespace {

using format_test::format_text;
using format_test::use_language;
using format_test::with;

// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
    return n;
}

// The filter keeps a character only outside comments, quotes and braces. Blanks on both sides of a
// dropped part survive, so "f(x) { g(); } h" keeps two blanks before the h. A backslash takes the
// next character with it, which turns "p\q r" into "p r".
TEST(CFilteredCopy, DropsCommentsQuotesAndBracedText) {
    struct {
        const char* line;
        const char* copy;
    } cases[] = {
        {"int main(int argc, char **argv) {\n", "int main(int argc, char **argv) "},
        {"x = f('{'); /* g(y) */\n", "x = f(); \n"},
        {"#define f(x) y\n", ""},
        {"a(b) // c(d)\n", "a(b) "},
        {"f(x) { g(); } h\n", "f(x)  h\n"},
        {"s(\"a\\\"b{\") c\n", "s() c\n"},  // escaped quote stays inside the string
        {"c = '\"'; d\n", "c = ; d\n"},     // a double quote inside single quotes
        {"a /*/ b\n", "a  b\n"},            // the '*' of "/*" may also close it
        {"x */ y\n", "x  y\n"},             // a stray comment end is dropped
        {"/* { # */ f()\n", " f()\n"},      // braces and '#' inside a comment
        {"p\\q r\\", "p r"},                // a final backslash ends the walk
        {"\"# { //\" g(\n", " g(\n"},
    };
    // Each result is compared before the next call, because c_filtered_copy rewrites one static
    // buffer.
    for (const auto& c : cases) EXPECT_STREQ(format::c_filtered_copy(c.line), c.copy) << c.line;
}

// A then B leave block_depth at 2 and record close depths 0 and 1. The first "end" lowers the
// depth to 1, which pops B and sets proc_resumed, so the next line opens with the mark for A. The
// second "end" empties the stack, and nothing is resumed.
TEST(ProcHeader, NestedProceduresGetContinuationMark) {
    use_language(format_test::pascal_like());
    auto w = format_text(
        "procedure A;\n"
        "procedure B;\n"
        "begin\n"
        "end;\n"
        "begin\n"
        "end;\n");
    EXPECT_EQ(w.out,
              "\\index{A}\\Proc{A}\\L{\\LB{\\K{procedure}_\\V{A};}}\n"
              "\\index{B}\\Proc{B}\\L{\\LB{\\K{procedure}_\\V{B};}}\n"
              "\\L{\\LB{\\K{begin}}}\n"
              "\\L{\\LB{\\K{end};}}\n"
              "\\ProcCont{A}\\L{\\LB{\\K{begin}}}\n"
              "\\L{\\LB{\\K{end};}}\n");
    EXPECT_EQ(format::proc_top, -1);
    EXPECT_EQ(format::block_depth, 0);
}

// The header counts the block before the line's tokens are handled. "begin" then only uses up the
// pending count, and "end" brings the depth from 1 to 0 and pops P within the same line.
TEST(ProcHeader, OneLineBodyOpensAndCloses) {
    use_language(format_test::pascal_like());
    auto w = format_text("procedure P; begin x := 1 end;\n");
    EXPECT_EQ(w.out,
              "\\index{P}\\Proc{P}\\L{\\LB{\\K{procedure}_\\V{P};_\\K{begin}_\\V{x}_:=_\\N{1}_"
              "\\K{end};}}\n");
    EXPECT_EQ(format::block_depth, 0);
    EXPECT_EQ(format::pending_proc_blocks, 0);
    EXPECT_EQ(format::proc_top, -1);
}

// Above 30 characters the mark starts after the last character that is no letter, digit or
// underscore; if more than 32 still remain, it keeps the last 28. The 31-character name with
// underscores has no place to cut and stays whole, while a final full stop leaves an empty mark.
// The index entry has the full name in each case.
TEST(ProcHeader, LongNamesAreShortenedInTheMark) {
    const std::string l40 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    struct {
        std::string name, index, mark;
    } cases[] = {
        {"alpha_beta_gamma_delta_epsilon1", "alpha\\_beta\\_gamma\\_delta\\_epsilon1",
         "alpha\\_beta\\_gamma\\_delta\\_epsilon1"},
        {"Alpha.Beta.Gamma.Delta.Epsilon1", "Alpha.Beta.Gamma.Delta.Epsilon1", "Epsilon1"},
        {"Alpha.Beta", "Alpha.Beta", "Alpha.Beta"},
        {l40, l40, "\\dots " + l40.substr(12)},
        {l40.substr(0, 32), l40.substr(0, 32), l40.substr(0, 32)},
        {l40.substr(0, 33), l40.substr(0, 33), "\\dots " + l40.substr(5, 28)},
        {"Alpha.Beta.Gamma.Delta.Epsilon12.", "Alpha.Beta.Gamma.Delta.Epsilon12.", ""},
        {"a." + l40.substr(0, 35), "a." + l40.substr(0, 35), "\\dots " + l40.substr(7, 28)},
    };
    for (const auto& c : cases) {
        // The id entry adds the full stop to the identifier characters, so that a qualified name
        // is taken as one name.
        use_language(with(format_test::pascal_like(), {{"id", "_."}}));
        auto w = format_text("procedure " + c.name + ";\n");
        std::string head = "\\index{" + c.index + "}\\Proc{" + c.mark + "}\\L{\\LB{";
        EXPECT_EQ(w.out.substr(0, head.size()), head) << c.name;
    }
}

// One header more than the stack holds: it is marked, but not pushed.
TEST(ProcHeader, StackHoldsItsSizeOfProcedures) {
    const int size = static_cast<int>(settings::proc_stack_size);
    const std::string over = std::to_string(size + 1);  // the header that finds the stack full
    use_language(format_test::pascal_like());
    std::string text;
    for (int i = 1; i <= size + 1; ++i) text += "procedure P" + std::to_string(i) + ";\n";
    auto heads = format_text(text);
    EXPECT_EQ(count(heads.out, "\\index{"), size + 1);
    EXPECT_NE(heads.out.find("\\index{P" + over + "}\\Proc{P" + over + "}"), std::string::npos);
    EXPECT_EQ(format::proc_top, size - 1);
    EXPECT_EQ(format::proc_name_stack[size - 1], "P" + std::to_string(size));

    text.clear();
    for (int i = 0; i <= size; ++i) text += "begin\n";
    for (int i = 0; i <= size; ++i) text += "end;\n";
    auto bodies = format_text(text);
    // The unrecorded last body closes silently; every stacked procedure
    // but the outermost hands over to the one outside it.
    EXPECT_EQ(count(bodies.out, "\\ProcCont{"), size - 1);
    EXPECT_NE(bodies.out.find("\\ProcCont{P" + std::to_string(size - 1) + "}"), std::string::npos);
    EXPECT_NE(bodies.out.find("\\ProcCont{P1}"), std::string::npos);
    EXPECT_EQ(format::proc_top, -1);
    EXPECT_EQ(format::block_depth, 0);
}

TEST(ProcHeader, EmbeddedModeWritesMarksButPushesNothing) {
    use_language(format_test::pascal_like());
    // This has to follow use_language, which sets the mode back to 0.
    settings::embedded_mode = 1;
    auto w = format_text("procedure E;\nprocedure F;\nbegin end;\n");
    settings::embedded_mode = 0;
    EXPECT_EQ(count(w.out, "\\index{"), 2);
    EXPECT_EQ(format::proc_top, -1);
    EXPECT_EQ(count(w.out, "\\ProcCont{"), 0);
    // Two headers raise the depth to 2 and the single "end" lowers it to 1; with an empty stack
    // there is no close depth to restore.
    EXPECT_EQ(format::block_depth, 1);
}

// "begin" raises the depth to 1, so the header test turns Q away before any matching. After "end"
// the depth is 0 again and R is accepted.
TEST(ProcHeader, TopLevelOnlyWithTl) {
    use_language(with(format_test::pascal_like(), {{"tl", ""}}));
    auto w = format_text("begin\nprocedure Q;\nend;\nprocedure R;\n");
    EXPECT_EQ(count(w.out, "\\index{Q}"), 0);
    EXPECT_EQ(count(w.out, "\\index{R}"), 1);
}

TEST(ProcHeader, HeaderInsideRbBlockIsCountedButNotMarked) {
    use_language(format_test::pascal_like());
    auto w = format_text("t = record\nprocedure R;\n");
    EXPECT_EQ(w.out, "\\L{\\LB{\\V{t}_=_\\K{record}}}\n\\L{\\LB{\\K{procedure}_\\V{R};}}\n");
    EXPECT_EQ(format::open_rb_blocks, 1);
    EXPECT_EQ(format::block_depth, 2);
    EXPECT_EQ(format::pending_proc_blocks, 1);
    EXPECT_EQ(format::proc_top, -1);
    // This "end" belongs to the record: block_end_step lowers both counts and returns before it
    // looks at the procedure stack.
    format_text("end;\n");
    EXPECT_EQ(format::open_rb_blocks, 0);
    EXPECT_EQ(format::block_depth, 1);
}

// The record takes the count that P left pending, so the depth stays at 1 instead of rising to 2.
TEST(ProcHeader, RbTokenTakesThePendingCount) {
    use_language(format_test::pascal_like());
    format_text("procedure P;\nrecord\n");
    EXPECT_EQ(format::pending_proc_blocks, 0);
    EXPECT_EQ(format::block_depth, 1);
    EXPECT_EQ(format::open_rb_blocks, 1);
    format_text("end;\n");  // closes the rb block, not the procedure
    EXPECT_EQ(format::proc_top, 0);
}

TEST(CProcHeader, BlocksAndHeadersInACLanguage) {
    use_language(format_test::c_with_headers());
    format_text("{\n");
    EXPECT_EQ(format::block_depth, 0);  // a brace outside all blocks opens no procedure
    format_text("}\n");
    EXPECT_EQ(format::block_depth, 0);

    // The line with g would pass as a header by its form, but the depth is already 1 inside f, and
    // the C test accepts headers only at depth 0.
    auto w = format_text("int f(void)\n{\nint g(void)\nx = h(y);\n}\n");
    EXPECT_EQ(count(w.out, "\\index{"), 1);
    EXPECT_EQ(w.out.find("\\index{f}\\Proc{f}\\L{\\LB{"), 0u);
    EXPECT_EQ(format::block_depth, 0);
    EXPECT_EQ(format::proc_top, -1);

    // A call is no header: np refuses the line with its semicolon.
    EXPECT_EQ(count(format_text("x = f('{'); /* g(y) */\n").out, "\\index{"), 0);
}

TEST(CProcHeader, LineStartingInsideALiteral) {
    use_language(format_test::c_with_headers());
    // Inside a string: no header test.
    auto s = format_text("s = \"abc\nint g(void)\" {\n");
    // Filtered, the second line would read "int g(void)" and match at depth 0, so a count of zero
    // shows that the header step was not run for it.
    EXPECT_EQ(count(s.out, "\\index{"), 0);

    use_language(format_test::c_with_headers());
    // Inside a character literal the line is tested (its quote opens the
    // filter's single-quote state, which hides the brace).
    auto c = format_text("c = 'abc\nint g(void) ' {\n");
    // The second line's "int" has no keyword mark because the text up to the quote still belongs
    // to the literal.
    EXPECT_EQ(c.out,
              "\\L{\\LB{\\V{c}_=_\\S{}{'}abc}}\n"
              "\\index{g}\\Proc{g}\\L{\\LB{int_g(void)_{'}\\SE{}_\\{}}\n");
}

TEST(ProcHeader, NameNeverOverrunsItsBuffer) {
    use_language(format_test::c_with_headers());
    std::string huge(9000, 'x');
    huge += "(\n";
    // Both refusals must leave block_depth at 0, since the C test below returns 0 at any other
    // depth.
    EXPECT_EQ(format::is_proc_header(huge.c_str()), 0);
    EXPECT_EQ(format::is_c_proc_header(huge.c_str()), 0);

    std::string longest(settings::text_buffer_max - 2, 'y');  // the longest line a reader gives
    longest += "(\n";
    // The name, the parenthesis and the line end make exactly text_buffer_max characters, the most
    // the filtered copy can hold, so nothing is cut off before matching.
    EXPECT_EQ(format::is_c_proc_header(longest.c_str()), 1);
    EXPECT_EQ(std::string(format::proc_name), std::string(settings::text_buffer_max - 2, 'y'));
}

}  // namespace
