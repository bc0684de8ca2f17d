// Tests of special text inside comments: whole-line LaTeX comments, LaTeX
// text, TeX math, typewriter text, program text within a comment with its
// escaped and doubled delimiters, and the five messages.
#include "vellum/format/specials.h"

#include <gtest/gtest.h>

#include <string>

#include "vellum/format/format_state.h"
#include "vellum/format/format_test_fixture.h"
#include "vellum/settings.h"

namespace {

using format_test::format_inline;
using format_test::format_text;
using format_test::use_language;

struct special_case {
    const char* name;
    const char* input;
    const char* out;
    const char* err;
};

class CommentSpecials : public ::testing::TestWithParam<special_case> {};

TEST_P(CommentSpecials, Output) {
    use_language(format_test::with_specials());
    auto w = format_text(GetParam().input);
    EXPECT_EQ(w.out, GetParam().out);
    EXPECT_EQ(w.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Specials, CommentSpecials,
    ::testing::Values(
        special_case{"WholeLineLatexComment", "/*[[\\section{X}]]*/\n", "\\section{X}\n", ""},
        special_case{"WholeLineAlternateComment", "//[[a $x$]]\n", "a $x$\n", ""},
        special_case{"BlankBeforeOpener", " /*[[\\section{X}]]*/\n",
                     "\\L{\\LB{_\\C{}/*{\\section{X}}*/\\CE{}}}\n", ""},
        // Passes the whole-line test, but text follows the LaTeX text: an
        // ordinary line, nothing lost.
        special_case{"TextAfterLatexText", "/*[[a]] b*/\n", "\\L{\\LB{\\C{}/*{a}_b*/\\CE{}}}\n",
                     ""},
        special_case{"CommentNotEndingOnItsLine", "/*[[a]]\n*/\n",
                     "\\L{\\LB{\\C{}/*{a}}}\n\\L{\\LB{*/\\CE{}}}\n", ""},
        special_case{"MathThenTypewriter", "/* <<a^2>> and |x\"y z| */\n",
                     "\\L{\\LB{\\C{}/*_$a^2$_and_{\\TTfont x\\symbol{34}y~z}_*/\\CE{}}}\n", ""},
        // An opener behind the comment end is still taken as comment text,
        // and the comment runs on.
        special_case{"OpenerBehindCommentEnd", "/* a */ x [[y]]\nz */\n",
                     "\\L{\\LB{\\C{}/*_a_*/_x_{y}}}\n\\L{\\LB{z_*/\\CE{}}}\n", ""},
        special_case{"LatexTextUnclosed", "/* [[x\n*/\n",
                     "\\L{\\LB{\\C{}/*_}}\n\\L{\\LB{*/\\CE{}}}\n",
                     "LaTeX text within a comment must all be on one line (file t.c at line 1)\n"},
        special_case{"MathUnclosed", "x /* a <<b\n", "\\L{\\LB{\\V{x}_\\C{}/*_a_}}\n",
                     "TeX math within a comment must all be on one line (file t.c at line 1)\n"},
        special_case{"TypewriterUnclosed", "\n/* |x  y\n", "\\L{\\LB{}}\n\\L{\\LB{\\C{}/*_}}\n",
                     "typewriter text within a comment must all be on one line (file t.c at line "
                     "2)\n\tx  y\n"},
        special_case{"ProgramText", "/* see @x = 1;@ ok */\n",
                     "\\L{\\LB{\\C{}/*_see_\\CE{}\\V{x}_=_\\N{1};\\C{}_ok_*/\\CE{}}}\n", ""},
        special_case{"DoubledDelimiter", "/* a@@b */\n",
                     "\\L{\\LB{\\C{}/*_a\\CE{}\\C{}@b_*/\\CE{}}}\n", ""},
        special_case{"EscapedDelimiter", "/* @a\\@b@ */\n",
                     "\\L{\\LB{\\C{}/*_\\CE{}\\V{a}\\C{}@\\CE{}\\V{b}\\C{}_*/\\CE{}}}\n", ""},
        special_case{"DelimiterInsideString", "/* @s = \"@\";@ */\n",
                     "\\L{\\LB{\\C{}/*_\\CE{}\\V{s}_=_\\S{}\\3@\\3\\SE{};\\C{}_*/\\CE{}}}\n", ""},
        special_case{"BlockInProgramText", "/* @{ x }@ */\n",
                     "\\L{\\LB{\\C{}/*_\\CE{}\\{_\\V{x}_\\}\\C{}_*/\\CE{}}}\n", ""},
        special_case{"Unterminated", "/* @x */ y\n",
                     "\\L{\\LB{\\C{}/*_\\CE{}\\C{}*/\\CE{}_\\V{y}}}\n",
                     "Unterminated program text within comment in file t.c at line 1\n"},
        special_case{"Nested", "/* @x /* y */\n", "\\L{\\LB{\\C{}/*_\\CE{}\\C{}/*_y_*/\\CE{}}}\n",
                     "Comments may not be nested within program text within comments in file t.c "
                     "at line 1\n"},
        special_case{"NestedAlternateOpener", "/* @x // y\n",
                     "\\L{\\LB{\\C{}/*_\\CE{}\\C{}//_y\\CE{}}}\n",
                     "Comments may not be nested within program text within comments in file t.c "
                     "at line 1\n"}),
    [](const ::testing::TestParamInfo<special_case>& i) { return std::string(i.param.name); });

TEST(Specials, ProgramTextRunsOverLinesAndGetsHeaderTest) {
    use_language(format_test::with(format_test::with_specials(), {{"pb", "\\p\\d?\\("}}));
    auto w = format_text("/* @int x;\nf(x);@ */\n");
    EXPECT_EQ(w.out,
              "\\L{\\LB{\\C{}/*_\\CE{}\\K{int}_\\V{x};}}\n"
              "\\index{f}\\Proc{f}\\L{\\LB{\\V{f}(\\V{x});\\C{}_*/\\CE{}}}\n");
    EXPECT_EQ(format::comment_code_state, 0);
    EXPECT_EQ(format::in_comment, 0);
}

TEST(Specials, StringInProgramTextKeepsTheState) {
    use_language(format_test::with_specials());
    format_text("/* @s = \"a\n");
    EXPECT_EQ(format::in_string, 1);
    EXPECT_EQ(format::comment_code_state, 2);
    auto w = format_text("b@\" @ */\n");
    EXPECT_EQ(w.out, "\\L{\\LB{b@\\3\\SE{}_\\C{}_*/\\CE{}}}\n");
    EXPECT_EQ(format::comment_code_state, 0);
}

TEST(Specials, OffWithMinusC) {
    use_language(format_test::with_specials());
    settings::comment_specials = 0;
    // Not even a whole-line LaTeX comment is copied: it is a comment line
    // like any other, so -c keeps the LaTeX of a source out of the document.
    auto w = format_text("/* [[y]] <<m>> |t| @c@ */\n/*[[whole]]*/\n");
    EXPECT_EQ(w.out,
              "\\L{\\LB{\\C{}/*_[[y]]_\\<\\<m\\>\\>_\\|t\\|_@c@_*/\\CE{}}}\n"
              "\\L{\\LB{\\C{}/*[[whole]]*/\\CE{}}}\n");
    settings::comment_specials = 1;
}

TEST(Specials, InlineCodeMessagesEndAtTheText) {
    use_language(format_test::with_specials());
    auto w = format_inline("/* |ab");
    EXPECT_EQ(w.out, "\\L{\\LB{\\C{}/*_");
    EXPECT_EQ(
        w.err,
        "typewriter text within a comment must all be on one line (file t.c at line 0)\n\tab\n");
    EXPECT_EQ(format::in_comment, 1);
    // Inline code never forms a whole-line LaTeX comment.
    format::in_comment = 0;
    EXPECT_EQ(format_inline("/*[[x]]*/").out, "\\L{\\LB{\\C{}/*{x}*/\\CE{}");
}

TEST(Specials, WholeLineTextOfAnyLengthIsWrittenWhole) {
    use_language(format_test::with_specials());
    std::string tex(5000, 'w');
    auto w = format_text("/*[[" + tex + "]]*/\n");
    EXPECT_EQ(w.out, tex + "\n");
}

TEST(Specials, WholeLineTestTriesOnlyTheFirstForm) {
    // cb at the start with tb right after it decides, even when its comment
    // end does not end the line; the alternate form would have applied.
    use_language({{"kw", "x"},
                  {"cb", "#"},
                  {"ce", "a"},
                  {"ab", "#"},
                  {"ae", "$"},
                  {"tb", "["},
                  {"te", "]"}});
    EXPECT_EQ(format_text("#[a]\n").out, "\\L{\\LB{\\C{}\\#{a}\\CE{}}}\n");
}

TEST(Specials, OpenerTiesGoToTheLaterOne) {
    // Same start: mb over tb, vb over tb, tb over zb.
    use_language({{"kw", "x"},
                  {"cb", "/*"},
                  {"ce", "*/"},
                  {"tb", "<"},
                  {"te", ">"},
                  {"mb", "<<"},
                  {"me", ">>"},
                  {"vb", "<\\|"},
                  {"ve", "\\|>"},
                  {"zb", "<@"},
                  {"ze", "@>"}});
    EXPECT_EQ(format_text("/* <<m>> <|t|> <@x@> */\n").out,
              "\\L{\\LB{\\C{}/*_$m$_{\\TTfont t}_{@x@}_*/\\CE{}}}\n");
}

}  // namespace
