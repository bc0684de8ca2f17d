// Tests of the line formatter: the four states, the choice among the
// patterns of the program-text step, states that run over lines, and
// termination on degenerate definitions.
#include "vellum/format/format_line.h"

#include <gtest/gtest.h>

#include <string>

#include "vellum/format/format_state.h"
#include "vellum/format/format_test_fixture.h"

namespace {

using format_test::format_inline;
using format_test::format_text;
using format_test::use_language;

TEST(FormatLine, WorkedExampleOfOneCLine) {
    // The index entry and \Proc come before \L because format_line runs proc_header_step before it
    // writes the line's opening.
    use_language(format_test::c_with_headers());
    auto w = format_text("int main(void) { puts(\"hi\"); /* greet */\n");
    EXPECT_EQ(w.out, R"(\index{main}\Proc{main}\L{\LB{\K{int}_\V{main}(\K{void})_\{_\V{puts}()"
                     R"(\S{}\3hi\3\SE{});_\C{}/*_greet_*/\CE{}}})"
                     "\n");
    EXPECT_EQ(w.err, "");
    EXPECT_EQ(format::block_depth, 1);
    // The header counts as pending until its opening block token is seen. The { stands on the same
    // line, so the count is back to 0, the depth is 1, and main sits at index 0 of the procedure
    // stack.
    EXPECT_EQ(format::pending_proc_blocks, 0);
    EXPECT_EQ(format::proc_top, 0);
}

struct line_case {
    const char* name;
    const char* input;     // one or more lines
    const char* expected;  // everything written
};

class CLikeStates : public ::testing::TestWithParam<line_case> {};

TEST_P(CLikeStates, Output) {
    use_language(format_test::c_like());
    EXPECT_EQ(format_text(GetParam().input).out, GetParam().expected);
}

// The names become part of the test names, where GoogleTest allows no blanks or punctuation. In
// CommentOverFourLines in_comment carries over the line ends, so "c" and "d" come out without \V,
// and the empty line still gets its \L{\LB{}}. In LineCommentEndsAtLineEnd \CE{} stands before the
// closing braces: the end pattern matches ahead of the newline, which then writes }} itself.
INSTANTIATE_TEST_SUITE_P(
    FormatLine, CLikeStates,
    ::testing::Values(line_case{"EmptyLine", "\n", "\\L{\\LB{}}\n"},
                      line_case{"CommentOverFourLines", "a /* b\nc\n\nd */ e\n",
                                "\\L{\\LB{\\V{a}_\\C{}/*_b}}\n"
                                "\\L{\\LB{c}}\n"
                                "\\L{\\LB{}}\n"
                                "\\L{\\LB{d_*/\\CE{}_\\V{e}}}\n"},
                      line_case{"CommentOpenerInsideString", "s = \"/* x\";\n",
                                "\\L{\\LB{\\V{s}_=_\\S{}\\3/*_x\\3\\SE{};}}\n"},
                      line_case{"CommentsDoNotNest", "/* a /* b */ c\n",
                                "\\L{\\LB{\\C{}/*_a_/*_b_*/\\CE{}_\\V{c}}}\n"},
                      line_case{"StringOverTwoLines", "x = \"ab\ncd\" y\n",
                                "\\L{\\LB{\\V{x}_=_\\S{}\\3ab}}\n\\L{\\LB{cd\\3\\SE{}_\\V{y}}}\n"},
                      line_case{"EscapedQuoteInString", "\"a\\\"b\" c\n",
                                "\\L{\\LB{\\S{}\\3a\\2\\3b\\3\\SE{}_\\V{c}}}\n"},
                      line_case{"CharacterLiteral", "c = 'x';\n",
                                "\\L{\\LB{\\V{c}_=_\\S{}{'}x{'}\\SE{};}}\n"},
                      line_case{"LineCommentEndsAtLineEnd", "x; // y\nz\n",
                                "\\L{\\LB{\\V{x};_\\C{}//_y\\CE{}}}\n\\L{\\LB{\\V{z}}}\n"},
                      line_case{"StringBeforeComment", "\"//\" // c\n",
                                "\\L{\\LB{\\S{}\\3//\\3\\SE{}_\\C{}//_c\\CE{}}}\n"}),
    [](const ::testing::TestParamInfo<line_case>& i) { return std::string(i.param.name); });

TEST(FormatLine, ChoiceTiesGoToTheLaterPattern) {
    // A string opener and a comment opener at the same character: the string.
    use_language({{"cb", "<!"}, {"ce", ">"}, {"sb", "<"}, {"se", ">"}});
    // Both openers start at the second character after "x". choose replaces its best match on an
    // equal start, and sb comes after cb in its priority list, so the string wins. Only the
    // one-character opener is consumed; "!y" is string text.
    EXPECT_EQ(format_text("x <!y> z\n").out, "\\L{\\LB{\\V{x}_\\S{}\\<!y\\>\\SE{}_\\V{z}}}\n");
    EXPECT_EQ(format::in_comment, 0);

    // A block end and a block begin at the same character: the block begin.
    use_language({{"be", "]"}, {"bb", "]["}});
    // Here be and bb both match at the start, and bb is later in the list. Its match covers both
    // characters, so no ] is left over to count as a block end.
    format_text("][\n");
    EXPECT_EQ(format::block_depth, 1);
}

// "record" starts first, but choose drops an rb choice when a bb match exists anywhere in the rest
// of the line. The text up to the end of "begin" is then written in one stretch, so "record" still
// appears as a keyword although rb_step is not called.
TEST(FormatLine, BlockBeginTakenOverEarlierRbToken) {
    use_language(format_test::pascal_like());
    auto w = format_text("x: record y begin\n");
    EXPECT_EQ(w.out, "\\L{\\LB{\\V{x}:_\\K{record}_\\V{y}_\\K{begin}}}\n");
    EXPECT_EQ(format::open_rb_blocks, 0);  // the rb step did not happen
    EXPECT_EQ(format::block_depth, 1);
}

// Without a ce pattern comment_step finds no end, writes the rest of each line as plain text and
// leaves in_comment set, so "d" on the next line has no \V.
TEST(FormatLine, CommentWithoutEndNeverCloses) {
    use_language({{"cb", "/*"}});
    auto w = format_text("a /* b */ c\nd\n");
    EXPECT_EQ(w.out, "\\L{\\LB{\\V{a}_\\C{}/*_b_*/_c}}\n\\L{\\LB{d}}\n");
    EXPECT_EQ(format::in_comment, 1);
}

TEST(FormatLine, AlternateCommentEndsOnlyWithItsOwnEnd) {
    use_language(format_test::pascal_like());
    auto w = format_text("(* a } b *) c\n");
    EXPECT_EQ(w.out, "\\L{\\LB{\\C{}(*_a_\\}_b_*)\\CE{}_\\V{c}}}\n");
    // Closing a comment clears in_comment only. The flag keeps telling which opener came last, and
    // it is what made comment_step search for ae and pass over the }.
    EXPECT_EQ(format::comment_is_alternate, 1);
}

TEST(FormatLine, OneCaseKeywordsKeepTheirLetters) {
    use_language(format_test::pascal_like());
    EXPECT_EQ(format_text("BEGIN End\n").out, "\\L{\\LB{\\K{BEGIN}_\\K{End}}}\n");
    // "BEGIN" raises the depth to 1 and "End" brings it back to 0, so both were matched as block
    // tokens whatever their case.
    EXPECT_EQ(format::block_depth, 0);
}

TEST(FormatLine, NoKeywordsStillFormatsCommentsAndStrings) {
    use_language(format_test::with(format_test::with_specials(), {{"pb", "\\p\\d?\\("}}));
    // With this set, format_line skips both tests at the start of a line. Special text inside a
    // comment is handled by comment_step and still works, which is why [[t]] comes out as {t}.
    settings::no_keywords = 1;
    auto w = format_text("/*[[t]]*/\nint f(\"a\") /* c */\n");
    // Neither the whole-line LaTeX comment nor the header is recognised.
    EXPECT_EQ(w.out,
              "\\L{\\LB{\\C{}/*{t}*/\\CE{}}}\n"
              "\\L{\\LB{\\V{int}_\\V{f}(\\S{}\\3a\\3\\SE{})_\\C{}/*_c_*/\\CE{}}}\n");
    EXPECT_EQ(format::proc_top, -1);
}

TEST(FormatLine, InlineCodeHasNoLineEnd) {
    use_language(format_test::c_like());
    // The closing }} is written by the newline character, so a piece without one leaves both
    // groups open.
    EXPECT_EQ(format_inline("x /* c").out, "\\L{\\LB{\\V{x}_\\C{}/*_c");
    EXPECT_EQ(format::in_comment, 1);
    // format_line does not clear the state it ends in. Left at 1, this flag would make it read the
    // next piece as comment text.
    format::in_comment = 0;
    EXPECT_EQ(format_inline("\"s").out, "\\L{\\LB{\\S{}\\3s");
    // The string opened by the piece before is still open, but an empty piece never enters the
    // loop and gets only the line's opening.
    EXPECT_EQ(format_inline("").out, "\\L{\\LB{");
}

// Patterns that can match the empty text must not make the formatter turn on
// the spot: every such line ends, and its text comes out.
TEST(FormatLine, EmptyMatchesNeverStall) {
    // search_code treats an empty match at the current position as no match, so a program-text
    // step always moves on. comment_step and literal_step may return the same position after an
    // empty end match, but they clear their flag first, so the next turn is a program-text step.
    const format_test::language degenerate[] = {
        {{"cb", "$"}, {"ce", "$"}},
        {{"cb", "x?"}, {"ce", "y?"}},
        {{"bb", "\\d"}, {"be", "\\d"}, {"rb", "^"}},
        {{"sb", "\\d"}, {"se", "\\d"}, {"lb", "$"}, {"le", "^"}},
        {{"cb", "/*"}, {"ce", "$"}, {"zb", "q?"}, {"ze", "$"}, {"tb", "\\d"}, {"te", "\\d"}},
        {{"cb", "/*"}, {"ce", "\\d"}, {"zb", "@"}, {"ze", "r?"}, {"vb", "^"}, {"ve", "^"}},
    };
    for (const auto& lang : degenerate) {
        use_language(lang);
        auto w = format_text("ab /* cd @ ef\n");
        // This has to stop the test: with a shorter output, size() - 3 would wrap around and
        // substr would throw.
        ASSERT_GE(w.out.size(), 3u);
        EXPECT_EQ(w.out.substr(w.out.size() - 3), "}}\n") << w.out;
        EXPECT_NE(w.out.find("ef"), std::string::npos) << w.out;
        EXPECT_NE(format_inline("ab cd").out.find("cd"), std::string::npos);
    }
}

}  // namespace
