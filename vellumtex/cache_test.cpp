// Planning the vellum runs and guarding the cache folder.  The runs with the
// real vellum are checked by tests/tex/check_code.py.
#include "vellumtex/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vellumtex {
namespace {

request file_request(const std::string& key, const std::string& lang, const std::string& path) {
    request r;
    r.kind = request_kind::file;
    r.dir = "cache";
    r.key = key;
    r.language = lang;
    r.path = path;
    return r;
}

std::string key_of(int n) {
    std::string k(32, '0');
    k[31] = static_cast<char>('0' + n);
    return k;
}

TEST(InputArgument, NamesThatLookLikeOptionsGetAFolder) {
    EXPECT_EQ(input_argument("a.c"), "a.c");
    EXPECT_EQ(input_argument("-e"), "./-e");
    EXPECT_EQ(input_argument("-"), "./-");
    EXPECT_EQ(input_argument("--help"), "./--help");
    EXPECT_EQ(input_argument("dir/-x"), "dir/-x");
}

TEST(PlanGroups, OneProcessPerLanguageOrExtension) {
    std::vector<request> rs = {
        file_request(key_of(1), "c", "a.c"),     file_request(key_of(2), "", "b.py"),
        file_request(key_of(3), "c", "c.h"),     file_request(key_of(4), "", "d.py"),
        file_request(key_of(5), "", "Makefile"), file_request(key_of(6), "", "e.c"),
    };
    rs[2].no_keywords = true;
    std::vector<const request*> ptrs;
    for (const request& r : rs) ptrs.push_back(&r);
    std::vector<group> g = plan_groups(ptrs);
    ASSERT_EQ(g.size(), 5u);  // c; guess .py; c with -n; guess (no dot); guess .c
    EXPECT_EQ(g[0].members.size(), 1u);
    EXPECT_EQ(g[1].members.size(), 2u);
    EXPECT_EQ(g[1].language, "");
    EXPECT_TRUE(g[2].no_keywords);

    std::vector<std::string> a = vellum_arguments(g[1], 0, 100);
    std::vector<std::string> want = {"-i", "-t", "8", "+c", "-o", "cache/" + key_of(2) + ".tex",
                                     "b.py", "-t", "8", "+c", "-o", "cache/" + key_of(4) + ".tex",
                                     "d.py"};
    EXPECT_EQ(a, want);
    std::vector<std::string> c = vellum_arguments(g[2], 0, 100);
    std::vector<std::string> want_c = {"-i", "-n", "-l", "c", "-t", "8", "+c",
                                       "-o", "cache/" + key_of(3) + ".tex", "c.h"};
    EXPECT_EQ(c, want_c);
    EXPECT_EQ(vellum_arguments(g[1], 1, 100).size(), 7u);
    EXPECT_EQ(vellum_arguments(g[1], 0, 1).size(), 7u);
}

class CacheFolder : public ::testing::Test {
   protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vellumtex-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir("/"), 0);
        std::string cmd = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void touch(const std::string& p) {
        std::FILE* f = std::fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    static bool there(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
    std::string root_;
};

TEST_F(CacheFolder, MadeOnTheWayButNeverThroughALink) {
    std::string why;
    EXPECT_TRUE(prepare_dir("a/b/c", &why)) << why;
    struct stat st;
    EXPECT_EQ(stat("a/b/c", &st), 0);
    ASSERT_EQ(symlink("/tmp", "link"), 0);
    EXPECT_FALSE(prepare_dir("link", &why));
    EXPECT_FALSE(prepare_dir("link/sub", &why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos);
    touch("file");
    EXPECT_FALSE(prepare_dir("file/sub", &why));
    EXPECT_FALSE(prepare_dir("new", &why, false));
    EXPECT_FALSE(there("new"));
}

// Only names of the cache's own form that no request names are removed, and
// only from a whole request file without bad lines.
TEST_F(CacheFolder, RemovesWhatNoRequestNames) {
    ASSERT_EQ(mkdir("cache", 0777), 0);
    for (int i = 1; i <= 3; ++i) {
        touch("cache/" + key_of(i) + ".tex");
        touch("cache/" + key_of(i) + ".code");
    }
    touch("cache/notes.tex");
    touch("cache/" + key_of(4) + ".tex.bak");
    std::string text = "vellum-requests 1\ndir cache\nkeep " + key_of(1) + "\nfile " + key_of(2) +
                       " c 8 - x.c\n";
    run_options opt;
    opt.program = "/nonexistent/vellum";
    opt.source_name = "doc.vlr";

    run_report partial = run_requests(parse_requests(text), opt);  // no end line
    EXPECT_EQ(partial.removed, 0);
    EXPECT_TRUE(there("cache/" + key_of(3) + ".tex"));

    run_report whole = run_requests(parse_requests(text + "end 2\n"), opt);
    EXPECT_EQ(whole.up_to_date, 2);
    EXPECT_EQ(whole.removed, 2);
    EXPECT_EQ(whole.processes, 0);
    EXPECT_TRUE(there("cache/" + key_of(1) + ".tex"));
    EXPECT_TRUE(there("cache/" + key_of(1) + ".code"));
    EXPECT_TRUE(there("cache/" + key_of(2) + ".tex"));
    EXPECT_FALSE(there("cache/" + key_of(3) + ".tex"));
    EXPECT_FALSE(there("cache/" + key_of(3) + ".code"));
    EXPECT_TRUE(there("cache/notes.tex"));
    EXPECT_TRUE(there("cache/" + key_of(4) + ".tex.bak"));

    opt.clean = false;
    touch("cache/" + key_of(5) + ".tex");
    EXPECT_EQ(run_requests(parse_requests(text + "end 2\n"), opt).removed, 0);
    EXPECT_TRUE(there("cache/" + key_of(5) + ".tex"));
}

// A vellum that makes nothing: every request is reported once, and each run
// goes on after the request that failed; a program that cannot start is
// tried once.
TEST_F(CacheFolder, FailuresAreCountedAndTheRestIsTried) {
    std::string text = "vellum-requests 1\ndir cache\ncode " + key_of(1) + " c 8 - 1\n>x\n" +
                       "code " + key_of(2) + " c 8 - 1\n>y\nend 2\n";
    run_options opt;
    opt.program = "true";
    opt.source_name = "doc.vlr";
    run_report rep = run_requests(parse_requests(text), opt);
    EXPECT_EQ(rep.failed, 2);
    EXPECT_EQ(rep.processes, 2);
    EXPECT_TRUE(there("cache/" + key_of(1) + ".code"));
    // the code as the document wrote it
    std::FILE* f = std::fopen(("cache/" + key_of(2) + ".code").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 2u);
    std::fclose(f);
    EXPECT_STREQ(buf, "y\n");

    opt.program = "/nonexistent/vellum";
    run_report none = run_requests(parse_requests(text), opt);
    EXPECT_EQ(none.failed, 2);
    EXPECT_EQ(none.processes, 0);
}

}  // namespace
}  // namespace vellumtex
