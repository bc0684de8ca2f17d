// The request file: TeX's ^^ notation, the line grammar, and that a bad line
// is named and skipped while the good ones around it are kept.
#include "vellumtex/requests.h"

#include <gtest/gtest.h>

#include <string>

#include "vellum/limits.h"

namespace vellumtex {
namespace {

const std::string K1 = "0123456789ABCDEF0123456789ABCDEF";
const std::string K2 = "FEDCBA9876543210FEDCBA9876543210";

std::string decoded(const std::string& in) {
    std::string out, why;
    EXPECT_TRUE(decode_tex_text(in, &out, &why)) << in;
    return out;
}

TEST(DecodeTexText, UndoesWhatTexWrites) {
    struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"plain text", "plain text"},
        {"a^^Ib", "a\tb"},                    // XeTeX writes a tab so
        {"^^5e^^5e", "^^"},                   // the style's escaped carets
        {"x^^5eI", "x^I"},                    // an escaped caret before a letter
        {"^^e9t^^e9", "\xe9t\xe9"},           // pdfTeX without a translation table
        {"^^^^00e9", "\xc3\xa9"},             // XeTeX: four digits, UTF-8 out
        {"^^^^^^01f600", "\xf0\x9f\x98\x80"},  // six digits
        {"^^?", "\x7f"},
        {"^^^", "\x1e"},
        {"^^^^^5e", "\x1e^"},  // character 30 and an escaped caret
        {"^^A^^5eA", "\x01^A"},
        {"lone ^ stays", "lone ^ stays"},
        {"^^", "^^"},  // nothing after it: kept
        {"^^E9", "\x05" "9"},  // upper-case digits are no hex form
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;
}

TEST(DecodeTexText, RefusesNul) {
    std::string out, why;
    EXPECT_FALSE(decode_tex_text("a^^@b", &out, &why));
    EXPECT_FALSE(decode_tex_text("a^^00b", &out, &why));
}

TEST(CacheDir, MustBeAFolderThatTeXWritesAsNamed) {
    std::string why;
    for (const char* good : {"_vellum-doc", "cache/sub", "./c", "a..b", "c/", "a/~b", "x.y/z"})
        EXPECT_TRUE(valid_cache_dir(good, &why)) << good;
    // "." is the document's own folder, whose files vellumtex would prune;
    // TeX would not write into a dot-folder or outside the current folder,
    // and would read "~" as the home folder.
    for (const char* bad : {"", "/tmp/c", "..", "../c", "a/../../b", "a/..", "a/../b", ".", "./",
                            "././", "//", "~", "~/x", "./~x", ".git", "a/.hidden/b", "./.c", "...",
                            "..x/y"})
        EXPECT_FALSE(valid_cache_dir(bad, &why)) << bad;
}

TEST(CacheDir, OneSpellingOfAFolder) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"cache", "cache"},   {"./cache", "cache"}, {"cache/", "cache"},   {"cache//", "cache"},
        {"./cache/.", "cache"}, {"a//b/./c/", "a/b/c"}, {"././a", "a"}, {"a b/c", "a b/c"},
    };
    for (const auto& c : cases) EXPECT_EQ(normal_cache_dir(c.in), c.out) << c.in;
    // Two spellings in one request file are one folder, named once.
    request_file rf = parse_requests(
        "vellum-requests 1\ndir cache\nkeep 0123456789abcdef0123456789abcdef\n"
        "dir ./cache/\nfile 0123456789abcdef0123456789abcde0 c 8 - a.c\nend 2\n");
    EXPECT_TRUE(rf.errors.empty());
    ASSERT_EQ(rf.dirs.size(), 1u);
    EXPECT_EQ(rf.dirs[0], "cache");
    ASSERT_EQ(rf.requests.size(), 2u);
    EXPECT_EQ(rf.requests[1].dir, "cache");
}

std::string head() { return "vellum-requests 1\ndir _vellum-doc\n"; }

TEST(ParseRequests, AllKinds) {
    request_file rf = parse_requests(head() + "file " + K1 +
                                     " - 8 - my file ^^5e.c\n"
                                     "code " +
                                     K2 +
                                     " C++ 4 nc 2\n"
                                     ">\tint x;^^5e\n"
                                     ">\n"
                                     "keep " +
                                     K1 + "\nend 3\n");
    ASSERT_TRUE(rf.errors.empty()) << rf.errors[0];
    EXPECT_TRUE(rf.complete);
    ASSERT_EQ(rf.requests.size(), 3u);
    const request& f = rf.requests[0];
    EXPECT_EQ(f.kind, request_kind::file);
    EXPECT_EQ(f.line, 3);
    EXPECT_EQ(f.dir, "_vellum-doc");
    EXPECT_EQ(f.path, "my file ^.c");
    EXPECT_EQ(f.language, "");
    EXPECT_EQ(f.tab_width, 8);
    const request& c = rf.requests[1];
    EXPECT_EQ(c.kind, request_kind::code);
    EXPECT_EQ(c.language, "C++");
    EXPECT_EQ(c.tab_width, 4);
    EXPECT_TRUE(c.no_keywords);
    EXPECT_TRUE(c.no_comment_specials);
    EXPECT_EQ(c.code, "\tint x;^\n\n");
    EXPECT_EQ(rf.requests[2].kind, request_kind::keep);
    EXPECT_EQ(rf.dirs, std::vector<std::string>{"_vellum-doc"});
}

// A "defs" line names the definitions file of the requests after it; an
// empty one goes back to vellum's own.
TEST(ParseRequests, DefinitionsFileOfTheRequestsBelow) {
    request_file rf = parse_requests(head() + "file " + K1 + " c 8 - a.c\ndefs my ^^5e.def\nfile " +
                                     K2 + " c 8 - b.c\ndefs\nfile " + K1 + " c 8 - c.c\nend 3\n");
    ASSERT_TRUE(rf.errors.empty()) << rf.errors[0];
    ASSERT_EQ(rf.requests.size(), 3u);
    EXPECT_EQ(rf.requests[0].defs, "");
    EXPECT_EQ(rf.requests[1].defs, "my ^.def");
    EXPECT_EQ(rf.requests[2].defs, "");
}

// A file whose lines end in CR LF (a TeX that writes them so, or an editor)
// reads as the same requests; TeX writes a CR of the code as ^^M.
TEST(ParseRequests, CrLfLineEnds) {
    request_file rf = parse_requests("vellum-requests 1\r\ndir c\r\nfile " + K1 +
                                     " - 8 - a.c\r\ncode " + K2 + " c 8 - 1\r\n>x^^M\r\nend 2\r\n");
    ASSERT_TRUE(rf.errors.empty()) << rf.errors[0];
    EXPECT_TRUE(rf.complete);
    ASSERT_EQ(rf.requests.size(), 2u);
    EXPECT_EQ(rf.requests[0].dir, "c");
    EXPECT_EQ(rf.requests[0].path, "a.c");
    EXPECT_EQ(rf.requests[1].code, "x\r\n");
}

// Each bad line is named by its number; the good requests after it are kept.
TEST(ParseRequests, BadLinesAreNamedAndSkipped) {
    struct {
        std::string line;
        std::string message_part;
    } cases[] = {
        {"file 0123 - 8 - a.c", "key"},
        {"file " + K1 + " - 0 - a.c", "tab width"},
        {"file " + K1 + " - 8x - a.c", "tab width"},
        {"file " + K1 + " - 8 q a.c", "unknown flag"},
        {"file " + K1 + " - 8 -", "no file name"},
        {"file " + K1 + " - 8 - a^^@b", "NUL"},
        {"file " + K1 + " " + std::string(settings::language_name_max + 1, 'x') + " 8 - a.c",
         std::to_string(settings::language_name_max)},
        {"file " + K1 + " - " + std::to_string(settings::tab_width_max + 1) + " - a.c",
         "tab width"},
        {"run rm -rf /", "unknown request"},
        {"code " + K1 + " c 8 - many", "number of code lines"},
        {"dir ../up", "leads out"},
        {"dir /etc", "not inside"},
    };
    for (const auto& c : cases) {
        // After a bad "dir" line the request below has no folder to go to.
        const bool dir = c.line.compare(0, 4, "dir ") == 0;
        request_file rf = parse_requests(head() + c.line + "\nfile " + K2 + " c 8 - good.c\nend " +
                                         (dir ? "1" : "2") + "\n");
        ASSERT_EQ(rf.errors.size(), dir ? 2u : 1u) << c.line;
        EXPECT_EQ(rf.errors[0].substr(0, 3), "3: ") << c.line;
        EXPECT_NE(rf.errors[0].find(c.message_part), std::string::npos)
            << c.line << " -> " << rf.errors[0];
        if (dir) continue;
        ASSERT_EQ(rf.requests.size(), 1u) << c.line;
        EXPECT_EQ(rf.requests[0].path, "good.c");
        EXPECT_EQ(rf.requests[0].line, 4);
    }
}

// A language name and a tab width at vellum's limits are passed on.
TEST(ParseRequests, ValuesAtVellumsLimitsAreTaken) {
    const std::string name(settings::language_name_max, 'x');
    request_file rf = parse_requests(head() + "file " + K1 + " " + name + " " +
                                     std::to_string(settings::tab_width_max) + " - a.c\nend 1\n");
    EXPECT_TRUE(rf.errors.empty());
    ASSERT_EQ(rf.requests.size(), 1u);
    EXPECT_EQ(rf.requests[0].language, name);
    EXPECT_EQ(rf.requests[0].tab_width, settings::tab_width_max);
}

TEST(ParseRequests, CodeLinesOfABadRequestAreNotRequests) {
    request_file rf = parse_requests(head() + "code XYZ c 8 - 2\n>file " + K1 +
                                     " c 8 - evil.c\n>more\ncode " + K2 + " c 8 - 3\n>a\n>b\n"
                                     "file " + K1 + " c 8 - next.c\n");
    ASSERT_EQ(rf.errors.size(), 2u);
    EXPECT_EQ(rf.errors[0].substr(0, 3), "3: ");
    EXPECT_NE(rf.errors[1].find("announces 3 code lines and has 2"), std::string::npos);
    ASSERT_EQ(rf.requests.size(), 1u);
    EXPECT_EQ(rf.requests[0].path, "next.c");
    EXPECT_FALSE(rf.complete);
}

TEST(ParseRequests, WholeFileOnlyWithTheRightEndLine) {
    EXPECT_TRUE(parse_requests(head() + "keep " + K1 + "\nend 1\n").complete);
    EXPECT_FALSE(parse_requests(head() + "keep " + K1 + "\n").complete);
    EXPECT_FALSE(parse_requests(head() + "keep " + K1 + "\nend 2\n").complete);
    EXPECT_FALSE(parse_requests(head() + "keep " + K1 + "\nend 1\nkeep " + K2 + "\n").complete);
    request_file wrong = parse_requests("vellum-requests 9\nkeep " + K1 + "\n");
    ASSERT_EQ(wrong.errors.size(), 1u);
    EXPECT_TRUE(wrong.requests.empty());
}

TEST(ParseRequests, NoFolderNoRequest) {
    request_file rf = parse_requests("vellum-requests 1\nfile " + K1 + " c 8 - a.c\nend 1\n");
    ASSERT_EQ(rf.errors.size(), 1u);
    EXPECT_NE(rf.errors[0].find("cache folder"), std::string::npos);
}

// Random request files built from the pieces that matter (carets, hex
// digits, keys, counts, code lines, NULs, long lines): nothing crashes, and
// every request kept passes the checks that its fields promise.
TEST(ParseRequests, RandomFilesKeepOnlyValidRequests) {
    const std::vector<std::string> pieces = {
        "file ", "code ", "keep ", "dir ", "end ", K1, K2, " ", "-", "c", "8", "0", "1",
        "99999999999", "n", "nc", "^", "^^", "^^^^", "^^5e", "^^@", "^^00", "e9", "\n",
        ">", "..", "/", "a.c", "\t", std::string(1, '\0'), "\xff", "\n>x\n", "\n\n"};
    unsigned state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text = next() % 4 ? head() : std::string();
        int n = static_cast<int>(next() % 40);
        for (int i = 0; i < n; ++i) text += pieces[next() % pieces.size()];
        if (next() % 50 == 0) text += std::string(next() % 10 ? 100 : max_line_length + 2, 'x');
        request_file rf = parse_requests(text);
        for (const request& r : rf.requests) {
            EXPECT_TRUE(valid_key(r.key));
            if (r.kind == request_kind::keep) continue;
            std::string why;
            EXPECT_TRUE(valid_cache_dir(r.dir, &why)) << r.dir;
            EXPECT_GE(r.tab_width, 1);
            EXPECT_LE(r.tab_width, settings::tab_width_max);
            EXPECT_EQ(r.path.find('\0'), std::string::npos);
            EXPECT_EQ(r.code.find('\0'), std::string::npos);
            EXPECT_LE(r.language.size(), settings::language_name_max);
            if (r.kind == request_kind::file) {
                EXPECT_FALSE(r.path.empty());
            }
        }
        for (const std::string& d : rf.dirs) {
            std::string why;
            EXPECT_TRUE(valid_cache_dir(d, &why)) << d;
        }
    }
}

}  // namespace
}  // namespace vellumtex
