// Tests of the pattern engine: compiled bytes, matches (where, how far, the
// recorded name, the escape flag), the compare hooks, refused patterns, the
// match budgets, and an exhaustive run of tiny patterns for bounds and ending.
#include "regexp/regexp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Compiled bytes the way exprtest writes them: letters, digits and ( ) \ |
// as themselves, every other byte as <ooo>.
std::string shown(const char* re) {
    if (re == nullptr) return "(null)";
    std::string out;
    for (const char* p = re; *p != '\0'; ++p) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (std::strchr("()\\|", b) != nullptr || (b >= 'a' && b <= 'z') ||
            (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) {
            out += static_cast<char>(b);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%03o>", b);
            out += buf;
        }
    }
    return out;
}

// Every node of a compiled pattern lies inside it, every count is 1..127 and
// every offset leads forward to a node or to the terminator.  Returns the
// first fault found, or "".
std::string structure_fault(const char* re) {
    std::set<const char*> starts;
    std::vector<const char*> targets;
    const char* p = re;
    while (*p != '\0') {
        starts.insert(p);
        unsigned char flag = static_cast<unsigned char>(*p);
        if ((flag & 0xe0) != 0) return "high flag bits";
        switch (flag & regexp::KIND_MASK) {
            case regexp::LITERAL: {
                int n = static_cast<signed char>(p[1]);
                if (n < 1) return "literal count out of range";
                for (int i = 0; i < n; ++i) {
                    if (p[2 + i] == '\0') return "literal runs into the terminator";
                }
                p += 2 + n;
                break;
            }
            case regexp::SPECIAL:
                if (p[1] == '\0' || std::strchr(")$^adep", p[1]) == nullptr) return "bad symbol";
                p += 2;
                break;
            case regexp::OPERATOR: {
                if (p[1] != '(' && p[1] != '|') return "bad operator";
                int off = static_cast<signed char>(p[2]);
                if (off < 3) return "offset not forward";
                targets.push_back(p + off);
                p += 3;
                break;
            }
            default:
                return "no single kind bit";
        }
    }
    starts.insert(p);
    for (const char* t : targets) {
        if (starts.count(t) == 0) return "offset off a node";
    }
    return "";
}

class Engine : public ::testing::Test {
   protected:
    void SetUp() override {
        regexp::re_strncmp = regexp::std_strncmp;
        regexp::l_id = "_";
        regexp::_escaped = 0;
    }
};

using CompileBytes = Engine;

TEST_F(CompileBytes, SourcesGiveTheirNodes) {
    struct {
        const char* source;
        const char* bytes;
    } cases[] = {
        {"abc", "<005>a<002><003>abc"},
        {"ab?c", "<005>a<003><003>abc"},  // "?" marks the open literal, which goes on
        {"(a|bc)$", "<005>a<020>(<017><012><001>a<020>|<007><002><002>bc<004>)<004><044>"},
        {"if|then|else", "<005>a<012><002>if<020>|<022><012><004>then<020>|<011><002><004>else"},
        {"x)y", "<005>a<002><001>x<004>)"},      // a top-level ")" ends the source
        {"(a", "<005>a<020>(<006><002><001>a"},  // an unclosed group runs to the end
        {"ab|", "<005>a<012><002>ab<020>|<003>"},
        {"a|b$|c", "<005>a<012><001>a<020>|<006><002><001>b<014><044><020>|<006><002><001>c"},
        {"\\p\\(", "<005>a<004>p<002><001>("},
        {"\\a\\d\\e", "<005>a<004>a<004>d<004>e"},
        {"\\x", "<005>a<002><001>x"},
        {"\\\\", "<005>a<002><001>\\"},
        {"\\(\\)\\|\\?\\$\\^", "<005>a<002><006>()|<077><044><136>"},
        {"*+. [", "<005>a<002><005><052><053><056><040><133>"},
        {"?a", "<005>a<002><001>a"},
        {"(?a)", "<005>a<020>(<010><002><001>a<004>)"},
        {"a(b)?c", "<005>a<002><001>a<021>(<010><002><001>b<004>)<002><001>c"},
        {"a|(b)c", "<005>a<012><001>a<020>|<016><020>(<010><002><001>b<004>)<002><001>c"},
        {"a|(b)(c)",
         "<005>a<012><001>a<020>|<013><020>(<010><002><001>b<004>)<020>(<010><002><001>c<004>)"},
        {"|a", "<005>a<020>|<006><002><001>a"},  // nothing before the bar: nothing marked
        // A source ending in one backslash: that backslash is a literal.
        {"ab\\", "<005>a<002><003>ab\\"},
        {"\\", "<005>a<002><001>\\"},
        // Two bars in a row: both join the chain and point behind the alternation.
        {"a||b", "<005>a<012><001>a<020>|<011><020>|<006><002><001>b"},
        {"(a||b)c",
         "<005>a<020>(<021><012><001>a<020>|<011><020>|<006><002><001>b<004>)<002><001>c"},
    };
    for (const auto& c : cases) {
        char* re = regexp::convexp(c.source);
        EXPECT_EQ(shown(re), c.bytes) << c.source;
        if (re != nullptr) {
            EXPECT_EQ(structure_fault(re), "") << c.source;
        }
    }
}

TEST_F(CompileBytes, ExactBytesOfTheAlternations) {
    const unsigned char alt[] = {0x05, 0x61, 0x10, 0x28, 0x0f, 0x0a, 0x01, 0x61, 0x10, 0x7c,
                                 0x07, 0x02, 0x02, 0x62, 0x63, 0x04, 0x29, 0x04, 0x24, 0x00};
    const unsigned char words[] = {0x05, 0x61, 0x0a, 0x02, 0x69, 0x66, 0x10, 0x7c, 0x12,
                                   0x0a, 0x04, 0x74, 0x68, 0x65, 0x6e, 0x10, 0x7c, 0x09,
                                   0x02, 0x04, 0x65, 0x6c, 0x73, 0x65, 0x00};
    EXPECT_EQ(std::memcmp(regexp::convexp("(a|bc)$"), alt, sizeof alt), 0);
    EXPECT_EQ(std::memcmp(regexp::convexp("if|then|else"), words, sizeof words), 0);
}

TEST_F(CompileBytes, NullOrEmptySourceIsAbsent) {
    EXPECT_EQ(regexp::convexp(nullptr), nullptr);
    EXPECT_EQ(regexp::convexp(""), nullptr);
}

TEST_F(CompileBytes, LongLiteralRunSplitsIntoNodes) {
    std::string source(300, 'x');
    source += "y";
    char* re = regexp::convexp(source.c_str());
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(structure_fault(re), "");
    EXPECT_EQ(re[3], 127);
    EXPECT_EQ(re[2 + 129 + 1], 127);
    EXPECT_EQ(re[2 + 2 * 129 + 1], 47);
    EXPECT_EQ(re[2 + 2 * 129 + 49], '\0');

    std::string subject = "z" + source + "z";
    const char* start = nullptr;
    const char* end = regexp::expmatch(subject.c_str(), re, &start, nullptr);
    EXPECT_EQ(start, subject.c_str() + 1);
    EXPECT_EQ(end, subject.c_str() + 302);
    subject[200] = 'q';
    EXPECT_EQ(regexp::expmatch(subject.c_str(), re, &start, nullptr), nullptr);
}

// What does not fit a count or offset byte is refused with one line naming
// the pattern, cut to 100 characters; what just fits compiles.
TEST_F(CompileBytes, OversizedNodesAreRefused) {
    auto refused = [](const std::string& source) {
        testing::internal::CaptureStderr();
        char* re = regexp::convexp(source.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        if (re != nullptr) return err.empty() ? std::string("compiled") : "compiled, said " + err;
        return err;
    };
    std::string fits_group = "(" + std::string(120, 'g') + ")";  // offset 127
    std::string wide_group = "(" + std::string(121, 'g') + ")";  // offset 128
    std::string fits_alt = "a|" + std::string(122, 'b');         // offset 127
    std::string wide_alt = "a|" + std::string(123, 'b');         // offset 128
    std::string split_optional = std::string(130, 'c') + "?";    // "?" on a split run
    std::string optional_split = "d?" + std::string(130, 'd');   // an optional run that splits
    std::string split_before_bar = std::string(130, 'e') + "|f";
    std::string unclosed = "(" + std::string(200, 'h');

    EXPECT_EQ(refused(fits_group), "compiled");
    EXPECT_EQ(refused(fits_alt), "compiled");
    EXPECT_EQ(refused(std::string(127, 'i') + "?"), "compiled");
    for (const std::string* s :
         {&wide_group, &wide_alt, &split_optional, &optional_split, &split_before_bar, &unclosed}) {
        std::string err = refused(*s);
        ASSERT_FALSE(err.empty() || err.rfind("compiled", 0) == 0) << *s;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n');
        std::string tail = s->size() > 100 ? s->substr(0, 100) + "...\n" : *s + "\n";
        EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
    }
    // Control characters of a refused pattern cannot break its message line.
    std::string err = refused("\n(" + std::string(130, 'j') + ")");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// One match: pattern, subject, where the match starts and ends (-1: none),
// the name "\p" recorded, and _escaped afterwards (also after no match).
struct match_case {
    const char* pattern;
    const char* subject;
    int start;
    int end;
    const char* name;
    int escaped;
};

void check_matches(const match_case* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const match_case& c = cases[i];
        char* re = regexp::convexp(c.pattern);
        std::string subject = c.subject;
        std::vector<char> name(subject.size() + 1, '\0');
        regexp::_sstart = subject.c_str();
        regexp::_escaped = 0;
        const char* start = subject.c_str() + 99;
        const char* end = regexp::expmatch(subject.c_str(), re, &start, name.data());
        std::string what = std::string(c.pattern) + " on " + c.subject;
        EXPECT_EQ(regexp::_escaped, c.escaped) << what;
        if (c.start < 0) {
            EXPECT_EQ(end, nullptr) << what;
            continue;
        }
        ASSERT_NE(end, nullptr) << what;
        EXPECT_EQ(start - subject.c_str(), c.start) << what;
        EXPECT_EQ(end - subject.c_str(), c.end) << what;
        EXPECT_STREQ(name.data(), c.name) << what;
    }
}

using Match = Engine;

TEST_F(Match, LiteralsGroupsAndAlternations) {
    const match_case cases[] = {
        {"abc", "xxabcx", 2, 5, "", 0},
        {"abc", "xxabx", -1, 0, "", 0},
        {"b$", "ab\n", 1, 2, "", 0},
        {"b$", "abc", -1, 0, "", 0},
        {"x)y", "xz", 0, 1, "", 0},
        {"a(b)?c", "ac", 0, 2, "", 0},
        {"a(b)?c", "abc", 0, 3, "", 0},
        {"(a|bc)$", "xbc", 1, 3, "", 0},
        {"(a|bc)$", "abc", 1, 3, "", 0},  // «a» matches first, then "$" fails there
        {"if|then|else", "x else", 2, 6, "", 0},
        {"ab|cd$", "xab", 1, 3, "", 0},  // («ab» or «cd») followed by the end
        {"ab|cd$", "cdx", -1, 0, "", 0},
        {"a|b$|c", "ac", 0, 2, "", 0},  // («a» or «b») then («$» or «c»)
        {"a|b$|c", "b", 0, 1, "", 0},
        {"a|b$|c", "bx", -1, 0, "", 0},
        {"x(ab?c)", "xac", 0, 1, "", 0},  // the optional run is «abc», not «b»
        {"x(ab?c)", "xabc", 0, 4, "", 0},
        {"|a", "xa", 1, 2, "", 0},     // a bar with nothing before it does nothing
        {"ab|", "x", 0, 0, "", 0},     // the empty last alternative matches the empty text
        {"a||b", "zzz", 0, 0, "", 0},  // so does an empty alternative between bars
        {"(a||b)c", "bc", 1, 2, "", 0},
        {"(a||b)c", "ac", 0, 2, "", 0},
        {"a\\", "xa\\", 1, 3, "", 0},
        {"((a", "xa", 1, 2, "", 0},
        {"\xe9t\xe9", "l'\xe9t\xe9", 2, 5, "", 0},
    };
    check_matches(cases, std::size(cases));
}

TEST_F(Match, SpecialItems) {
    const match_case cases[] = {
        {"x\\ay", "xyy", -1, 0, "", 0},  // the rest matches at once: a plain \a refuses
        {"x\\ay", "xzy", 0, 3, "", 0},
        {"x\\a", "xyz", -1, 0, "", 0},  // a trailing plain \a never matches
        {"\"\\a\"", "a\"\"b", -1, 0, "", 0},
        {"\"\\a?\"", "a\"\"b", 1, 3, "", 0},
        {"/\\*\\a\\*/", "x /* c */ y", 2, 9, "", 0},
        {"^a", "ba", -1, 0, "", 0},
        {"^b", "ba", 0, 1, "", 0},
        {"\\da", "ba \t a", 2, 6, "", 0},  // \d takes the whole blank run
        {"\\da", "ab", 0, 1, "", 0},       // at the line start \d takes nothing
        {"x\\d", "x\n", 0, 1, "", 0},
        {"x\\d", "x", 0, 1, "", 0},
        {"x\\d", "xy", -1, 0, "", 0},
        {"\\p\\d", "foo bar", 1, 4, "oo", 0},  // an empty name at the line start fails
        {"\\p\\(", "foo_bar1(x)", 0, 9, "foo_bar1", 0},
        {"\\p\\(", "a.b(x)", 2, 4, "b", 0},
        {"\\p\\(", "(x)", -1, 0, "", 0},
        {"\\p?\\(", "(x)", 0, 1, "", 0},  // an optional \p taking nothing records nothing
        {"^\\d?\\p\\d?\\(", "  main (void)", 0, 8, "main", 0},
        {"\\p(\\d)?\\(", "int f (x)", 4, 7, "f", 0},
        {"\\e\"", "a\\\"b\"c", 4, 5, "", 0},  // an escaped quote is passed over
        {"\\e\"", "a\\\\\"", 3, 4, "", 0},    // after two backslashes it is not escaped
        {"(x)?b", "\\b", 1, 2, "", 1},        // the scan notes the backslash it passed
        {"b", "\\b", 1, 2, "", 0},            // the quick skip does not
        {"\\p\\\\", "ab\\", 0, 3, "ab", 0},
        {"\\dx", "a\\ x", 2, 4, "", 1},        // passing over non-blanks notes them too
        {"\\d\\e\"", "a\\ \"", -1, 0, "", 0},  // the blank after a backslash is escaped
        {"\\\\y", "\\x", -1, 0, "", 1},        // a failed skip leaves the flag as it was
        {"^a", "b\\", -1, 0, "", 0},
    };
    check_matches(cases, std::size(cases));
}

TEST_F(Match, IdentifierCharactersComeFromLId) {
    regexp::l_id = "._";
    const match_case cases[] = {
        {"\\p\\(", "a.b(x)", 0, 4, "a.b", 0},
        {"\\p\\(", "a-b(x)", 2, 4, "b", 0},
    };
    check_matches(cases, std::size(cases));
    regexp::l_id = "";
    const match_case bare[] = {{"\\p\\(", "a_b(x)", 2, 4, "b", 0}};
    check_matches(bare, std::size(bare));
}

TEST_F(Match, OneCaseHookFoldsTheSubjectOnly) {
    regexp::re_strncmp = regexp::lc_strncmp;
    const match_case cases[] = {
        {"begin", "BEGIN", 0, 5, "", 0},
        {"begin", "Begin", 0, 5, "", 0},
        {"begin", "x BeGiN", 2, 7, "", 0},
        {"BEGIN", "BEGIN", -1, 0, "", 0},
        {"(end|begin)", "x BEGIN", 2, 7, "", 0},
        {"\\p\\(", "Foo(x)", 0, 4, "Foo", 0},
        {"1+", "x1+", 1, 3, "", 0},
    };
    check_matches(cases, std::size(cases));
}

TEST_F(Match, NullPatternAndEscapedStart) {
    const char* start = "junk";
    EXPECT_EQ(regexp::expmatch("abc", nullptr, &start, nullptr), nullptr);
    EXPECT_EQ(start, nullptr);

    // A line that starts escaped makes \e fail until a scan clears the flag.
    const char* text = "\"a\"";
    regexp::_sstart = text;
    regexp::_escaped = 1;
    EXPECT_EQ(regexp::expmatch(text, regexp::convexp("^\\e\""), &start, nullptr), nullptr);
    regexp::_escaped = 1;
    const char* end = regexp::expmatch(text, regexp::convexp("\\e\""), &start, nullptr);
    EXPECT_EQ(end, text + 3);
    EXPECT_EQ(start, text + 2);
}

TEST_F(Match, SearchFromInsideTheLine) {
    const char* line = "ab ab";
    regexp::_sstart = line;
    const char* start = nullptr;
    EXPECT_EQ(regexp::expmatch(line + 1, regexp::convexp("^a"), &start, nullptr), nullptr);
    EXPECT_EQ(regexp::expmatch(line + 1, regexp::convexp("\\dab"), &start, nullptr), line + 5);
    EXPECT_EQ(start, line + 2);
}

TEST_F(Match, LongLineNameIsCopiedWhole) {
    std::string line(8190, 'n');
    line += "(";
    std::vector<char> name(line.size() + 1);
    regexp::_sstart = line.c_str();
    const char* start = nullptr;
    const char* end =
        regexp::expmatch(line.c_str(), regexp::convexp("\\p\\("), &start, name.data());
    EXPECT_EQ(end, line.c_str() + line.size());
    EXPECT_EQ(std::string(name.data()), std::string(8190, 'n'));
}

// Patterns that would nest too deep or take too long give up as no match,
// in bounded time.
TEST_F(Match, BudgetsEndHopelessSearches) {
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "\\a?";
    deep += "x";
    EXPECT_EQ(regexp::expmatch("x", regexp::convexp(deep.c_str()), nullptr, nullptr), nullptr);

    std::string line(8191, 'a');
    regexp::_sstart = line.c_str();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(regexp::expmatch(line.c_str(), regexp::convexp("\\a?\\a?\\a?\\a?\\a?\\a?z"), nullptr,
                               nullptr),
              nullptr);
    EXPECT_EQ(regexp::expmatch(line.c_str(), regexp::convexp("\\p\\a\\("), nullptr, nullptr),
              nullptr);
    EXPECT_EQ(
        regexp::expmatch(line.c_str(), regexp::convexp("\\a?\\a?\\a?\\a?(z)"), nullptr, nullptr),
        nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));

    // A long search that gets somewhere stays within the budgets.
    std::string far(8000, 'a');
    far += "b";
    regexp::_sstart = far.c_str();
    const char* start = nullptr;
    EXPECT_EQ(regexp::expmatch(far.c_str(), regexp::convexp("((a\\az)|b)"), &start, nullptr),
              far.c_str() + 8001);
    EXPECT_EQ(start, far.c_str() + 8000);

    // The next match starts with fresh budgets.
    EXPECT_NE(regexp::expmatch("x", regexp::convexp("\\a?x"), nullptr, nullptr), nullptr);
}

TEST(CompareHooks, LcStrncmp) {
    struct {
        const char* a;
        const char* b;
        std::size_t n;
        int want;
    } cases[] = {
        {"ABC", "abc", 3, 0},   {"abc", "ABC", 3, 1},   {"abd", "abc", 3, 1},
        {"abd", "abc", 2, 0},   {"x", "y", 0, 0},       {"[@]", "[`]", 3, 1},  // only A..Z fold
        {"a\0b", "a\0b", 3, 0}, {"a\0b", "a\0c", 3, 1},  // a NUL does not stop it
        {"\xc9", "\xe9", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regexp::lc_strncmp(c.a, c.b, c.n), c.want) << c.a << " / " << c.b;
    }
    EXPECT_EQ(regexp::std_strncmp("abc", "abd", 2), 0);
    EXPECT_LT(regexp::std_strncmp("abc", "abd", 3), 0);
    EXPECT_EQ(regexp::std_strncmp("ab", "ab\0x", 4), 0);
}

// Every string of up to max_tokens of the given tokens, the empty one first.
template <std::size_t N>
std::vector<std::string> token_strings(const char* const (&tokens)[N], std::size_t max_tokens) {
    std::vector<std::string> out = {""};
    for (std::size_t len = 0, from = 0; len < max_tokens; ++len) {
        std::size_t to = out.size();
        for (std::size_t i = from; i < to; ++i) {
            for (const char* t : tokens) out.push_back(out[i] + t);
        }
        from = to;
    }
    return out;
}

// Runs two match functions that must agree from every position of every
// subject, with _escaped clear and set; returns the first place where they
// differ in result, start, recorded name or _escaped (named by label), or
// "" when there is none.  Each is called as match(text, &start, name) with
// _sstart and _escaped set.
template <std::size_t N, class First, class Second>
std::string first_difference(const std::string& label, const char* const (&subjects)[N],
                             First first, Second second) {
    for (const char* s : subjects) {
        for (std::size_t from = 0; from <= std::strlen(s); ++from) {
            for (int escaped = 0; escaped < 2; ++escaped) {
                char name_first[16] = "", name_second[16] = "";
                const char *start_first = nullptr, *start_second = nullptr;
                regexp::_sstart = s;
                regexp::_escaped = escaped;
                const char* end_first = first(s + from, &start_first, name_first);
                int escaped_first = regexp::_escaped;
                regexp::_escaped = escaped;
                const char* end_second = second(s + from, &start_second, name_second);
                bool same = end_first == end_second && escaped_first == regexp::_escaped &&
                            (end_first == nullptr || (start_first == start_second &&
                                                      std::strcmp(name_first, name_second) == 0));
                if (!same) {
                    return label + " on \"" + s + "\" from " + std::to_string(from) +
                           (escaped ? " escaped" : "");
                }
            }
        }
    }
    return "";
}

// Two patterns that must mean the same.
template <std::size_t N>
std::string differences(const std::string& bare, const std::string& grouped,
                        const char* const (&subjects)[N]) {
    char* re_bare = regexp::convexp(bare.c_str());
    char* re_grouped = regexp::convexp(grouped.c_str());
    std::string found = first_difference(
        bare + " against " + grouped, subjects,
        [&](const char* t, const char** start, char* name) {
            return regexp::expmatch(t, re_bare, start, name);
        },
        [&](const char* t, const char** start, char* name) {
            return regexp::expmatch(t, re_grouped, start, name);
        });
    std::free(re_bare);
    std::free(re_grouped);
    return found;
}

// The search passes over positions where a leading "^", "\d" or "$", or
// "\e" before a literal, cannot match without trying them; it must end exactly as trying them
// would.  A group around the item hides it from that short cut, so both forms must agree on every
// result, the recorded name and _escaped.
TEST(Exhaustive, LeadingAnchorShortCutsChangeNothing) {
    const char* tokens[] = {"a", " ", "\\a", "\\p", "\\d", "\\e", "?", "|", ")", "^", "\\\\"};
    const std::vector<std::string> rests = token_strings(tokens, 3);
    const char* subjects[] = {"",         "a",      " a",       "\\ a",     "a\\ a",
                              "\\\\ a\\", "ab a\n", "\t\\a  a", "x\\\\\\a", "\\\\a\\a"};
    regexp::re_strncmp = regexp::std_strncmp;
    regexp::l_id = "_";
    for (const char* anchor : {"^", "\\d", "\\e", "$"}) {
        for (const std::string& rest : rests) {
            // "\e" fails outright where a group would fail, and unlike the
            // group it does not count as matched: made optional or with a bar
            // after it, the two forms differ by design.
            if (anchor[1] == 'e' &&
                ((!rest.empty() && rest[0] == '?') || rest.find('|') != std::string::npos))
                continue;
            std::string bare = anchor + rest;
            std::string grouped = "(" + std::string(anchor) + ")" + rest;
            ASSERT_EQ(differences(bare, grouped, subjects), "");
        }
    }
}

// A search for a pattern that begins with "\p" passes over positions inside
// an identifier where the name scan cannot succeed.  Inside a group the "\p"
// is hidden from that short cut, and a group around the whole pattern
// matches the same, so both forms must agree on every result, the recorded
// name and _escaped, also with a backslash among the identifier characters.
TEST(Exhaustive, NameShortCutChangesNothing) {
    const char* tokens[] = {"a",   "b",   " ", "\\(", "\\a", "\\p",
                            "\\d", "\\e", "?", "|",   "$",   "\\\\"};
    const std::vector<std::string> rests = token_strings(tokens, 3);
    const char* subjects[] = {"ab(a", "xab b(",  "a\\b(ab", "\\\\ab a",
                              "ba\n", "_a1 ab(", "aab",     "b\\\\a("};
    regexp::re_strncmp = regexp::std_strncmp;
    for (const char* id : {"_", "_\\"}) {
        regexp::l_id = id;
        for (const std::string& rest : rests) {
            std::string bare = "\\p" + rest;
            std::string grouped = "(\\p" + rest + ")";
            ASSERT_EQ(differences(bare, grouped, subjects), "") << "with l_id " << id;
        }
    }
    regexp::l_id = "_";
}

// A pattern with the short cuts on and off.
template <std::size_t N>
std::string short_cut_differences(const std::string& pattern, const char* const (&subjects)[N]) {
    char* re = regexp::convexp(pattern.c_str());
    std::string found = first_difference(
        pattern, subjects,
        [&](const char* t, const char** start, char* name) {
            return regexp::expmatch(t, re, start, name);
        },
        [&](const char* t, const char** start, char* name) {
            regexp::short_cuts = false;
            const char* end = regexp::expmatch(t, re, start, name);
            regexp::short_cuts = true;
            return end;
        });
    std::free(re);
    return found;
}

// Every short cut of the search (a leading anchor, "\e" before a literal or
// "\p", the characters a group, an alternation or an optional item can begin
// with, a character every match must hold) ends exactly as the scan that
// tries every position (with only the quick skip to a leading literal): the
// same result, recorded name and _escaped.
TEST(Exhaustive, ShortCutsMatchThePlainScan) {
    const char* tokens[] = {"a", "(", " ", "\\(", "\\a", "\\p", "\\d",
                            "\\e", "?", "|", ")", "$", "^", "\\\\"};
    // All patterns of four tokens with the usual settings, of three with the others.
    const std::vector<std::string> patterns = token_strings(tokens, 4);
    const std::size_t three_tokens = token_strings(tokens, 3).size();
    const char* subjects[] = {"",         "a",        " a(",      "\\ a",      "a\\ a(",
                              "\\\\ a\\", "ab a\n",   "\t\\a  a", "x\\\\\\a(", "(\\\\a\\a",
                              "ba(a) ",   "_a1 ab(", "A(", "b\\\\a("};
    for (int hook = 0; hook < 2; ++hook) {
        regexp::re_strncmp = hook == 0 ? regexp::std_strncmp : regexp::lc_strncmp;
        for (const char* id : {"_", "_\\"}) {
            regexp::l_id = id;
            bool usual = hook == 0 && id[1] == '\0';
            for (std::size_t i = 1; i < (usual ? patterns.size() : three_tokens); ++i) {
                const std::string& pattern = patterns[i];
                ASSERT_EQ(short_cut_differences(pattern, subjects), "")
                    << "with l_id " << id << (hook != 0 ? ", one case" : "");
            }
        }
    }
    regexp::re_strncmp = regexp::std_strncmp;
    regexp::l_id = "_";
}

// A group before a literal that every match must pass leaves the search
// free to give up at once on a text that lacks the literal, when nothing
// in the group scans the text or records a name.  Groups of up to three
// tokens, followed by a literal alone, made optional, as an alternative, or
// behind further nodes, end exactly as the plain scan.
TEST(Exhaustive, GroupsBeforeALiteralMatchThePlainScan) {
    const char* tokens[] = {"a", "b", "\\a", "\\p", "\\d", "\\e", "?",
                            "|", "(", ")", "$",   "^",   "\\\\"};
    // Contents of three tokens with the usual comparison, of two with the other.
    const std::vector<std::string> contents = token_strings(tokens, 3);
    const std::size_t two_tokens = token_strings(tokens, 2).size();
    const char* tails[] = {"b",   "b?",   "?b", "|b",  "b|",    "\\db",
                           "(b)", "(a)b", ")b", "))b", "|(a)b", "\\e\\\\"};
    const char* subjects[] = {"",     "a",      "a a\\", "\\\\a",  "ab",
                              "\\b", "a\\\\b", "\tab\n", "a(b) ", "A\\B"};
    regexp::l_id = "_";
    for (int hook = 0; hook < 2; ++hook) {
        regexp::re_strncmp = hook == 0 ? regexp::std_strncmp : regexp::lc_strncmp;
        for (const char* first : {"", "\\p"}) {
            for (std::size_t i = 0; i < (hook == 0 ? contents.size() : two_tokens); ++i) {
                for (const char* tail : tails) {
                    std::string pattern = std::string(first) + "(" + contents[i] + ")" + tail;
                    ASSERT_EQ(short_cut_differences(pattern, subjects), "")
                        << (hook != 0 ? "one case" : "");
                }
            }
        }
    }
    regexp::re_strncmp = regexp::std_strncmp;
}

// On a text that lacks the literal the plain scan may run out of its budget
// before the text ends, leaving _escaped where it stopped: the search must
// then not give up at once.  Many groups before the literal, or one that
// scans, each cost more steps a position; hiding the literal in a group of
// its own turns that short cut off without changing the meaning.
TEST_F(Match, RequiredLiteralWaitsForTheBudget) {
    std::string many_groups;
    for (int i = 0; i < 8; ++i) many_groups += "(\\\\)?";
    const struct {
        std::string before;
        std::size_t length;
    } cases[] = {
        {many_groups, (std::size_t{1} << 21) - 1},  // each position enters every group
        {"(\\a?x)?", 30000},                       // each position scans the rest
    };
    for (const auto& c : cases) {
        std::string line(c.length, '\\');
        regexp::_sstart = line.c_str();
        char* re = regexp::convexp((c.before + "Q").c_str());
        char* hidden = regexp::convexp((c.before + "(Q)").c_str());
        for (int escaped = 0; escaped < 2; ++escaped) {
            regexp::_escaped = escaped;
            EXPECT_EQ(regexp::expmatch(line.c_str(), hidden, nullptr, nullptr), nullptr);
            int scanned = regexp::_escaped;
            regexp::_escaped = escaped;
            EXPECT_EQ(regexp::expmatch(line.c_str(), re, nullptr, nullptr), nullptr);
            EXPECT_EQ(regexp::_escaped, scanned) << c.before << " from " << escaped;
        }
        std::free(re);
        std::free(hidden);
    }
}

// Every pattern of up to four tokens against every short subject: the
// compiled form is well built, the match ends, and every result stays
// inside the subject.  Subjects live in blocks of their exact size, so a
// read past the NUL shows under the sanitizer build.
TEST(Exhaustive, TinyPatternsStayInBounds) {
    const char* tokens[] = {"a", "b", "\\a", "\\p", "\\d", "\\e", "?",
                            "|", "(", ")",   "$",   "^",   "\\"};
    const std::vector<std::string> patterns = token_strings(tokens, 4);
    std::vector<std::string> subjects = {"", "\n", "a\xff", "\\\\b", "a\tb\n", "Ab"};
    const char letters[] = {'a', 'b', ' ', '\\'};
    for (char x : letters) {
        subjects.push_back(std::string(1, x));
        for (char y : letters) {
            subjects.push_back(std::string(1, x) + y);
            for (char z : letters) {
                if (x != 'b' && y != 'b' && z != 'b') subjects.push_back(std::string(1, x) + y + z);
            }
        }
    }
    std::vector<std::vector<char>> blocks;
    for (const std::string& s : subjects) blocks.emplace_back(s.c_str(), s.c_str() + s.size() + 1);

    regexp::l_id = "_";
    for (int hook = 0; hook < 2; ++hook) {
        regexp::re_strncmp = hook == 0 ? regexp::std_strncmp : regexp::lc_strncmp;
        for (const std::string& pat : patterns) {
            char* re = regexp::convexp(pat.c_str());
            if (pat.empty()) {
                ASSERT_EQ(re, nullptr);
                continue;
            }
            ASSERT_NE(re, nullptr) << pat;
            ASSERT_EQ(structure_fault(re), "") << pat;
            for (std::vector<char>& block : blocks) {
                const char* s = block.data();
                std::size_t len = block.size() - 1;
                std::vector<char> name(len + 1, '\0');
                // The one-case hook differs only in its comparisons: one start will do.
                std::size_t last_from = hook == 0 ? len : 0;
                for (std::size_t from = 0; from <= last_from; ++from) {
                    regexp::_sstart = s;
                    regexp::_escaped = static_cast<int>(from & 1);
                    const char* start = nullptr;
                    const char* end = regexp::expmatch(s + from, re, &start, name.data());
                    ASSERT_TRUE(regexp::_escaped == 0 || regexp::_escaped == 1);
                    if (end == nullptr) continue;
                    ASSERT_TRUE(start >= s + from && start <= end && end <= s + len)
                        << pat << " on " << s;
                    ASSERT_LE(std::strlen(name.data()), len);
                }
            }
            std::free(re);
        }
    }
}

}  // namespace
