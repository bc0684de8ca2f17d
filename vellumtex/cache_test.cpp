// Planning the vellum runs and guarding the cache folder.  The runs with the
// real vellum are checked by tests/tex/check_code.py.
#include "vellumtex/cache.h"
#include "vellumtex/toolchain.h"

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
    EXPECT_EQ(input_argument("+c"), "./+c");
    EXPECT_EQ(input_argument("+a"), "./+a");
    EXPECT_EQ(input_argument("dir/-x"), "dir/-x");
    EXPECT_EQ(input_argument("a+b"), "a+b");
}

// The order within a run keeps vellum's rules: a guess only before the
// first -l, and -n only after everything with keywords.
TEST(PlanRuns, OneProcessPerGuessedExtensionLanguagesWithTheFirst) {
    std::vector<request> rs = {
        file_request(key_of(1), "c", "a.c"),     file_request(key_of(2), "", "b.py"),
        file_request(key_of(3), "c", "c.h"),     file_request(key_of(4), "", "d.py"),
        file_request(key_of(5), "", "Makefile"), file_request(key_of(6), "pascal", "e.p"),
        file_request(key_of(7), "", "f.sh"),
    };
    rs[2].no_keywords = true;
    std::vector<const request*> ptrs;
    for (const request& r : rs) ptrs.push_back(&r);
    std::vector<vellum_run> runs = plan_runs(ptrs);
    ASSERT_EQ(runs.size(), 3u);  // .py, no dot, .sh
    std::vector<std::string> a = vellum_arguments(runs[0], 0, 100);
    auto out = [](int n) { return "cache/" + key_of(n) + ".tex"; };
    std::vector<std::string> want = {
        "-i",  "-t", "8",      "+c", "-o", out(2), "b.py",  "-t", "8",    "+c", "-o",
        out(4), "d.py", "-l", "c", "-t", "8", "+c", "-o", out(1), "a.c", "-l", "pascal",
        "-t",  "8",  "+c", "-o", out(6), "e.p", "-n", "-l", "c", "-t", "8", "+c",
        "-o",  out(3), "c.h"};
    EXPECT_EQ(a, want);
    EXPECT_EQ(runs[1].members.size(), 1u);
    EXPECT_EQ(runs[2].members.size(), 1u);
    // Started again after a failure, or in pieces, a run sets what it needs.
    std::vector<std::string> rest = vellum_arguments(runs[0], 4, 100);
    std::vector<std::string> want_rest = {"-i", "-n", "-l", "c", "-t", "8", "+c",
                                          "-o", out(3), "c.h"};
    EXPECT_EQ(rest, want_rest);
    EXPECT_EQ(vellum_arguments(runs[0], 0, 1).size(), 7u);

    // Names without a "." are guessed by their whole names: one run each.
    std::vector<request> whole = {file_request(key_of(1), "", "Makefile"),
                                  file_request(key_of(2), "", "Dockerfile"),
                                  file_request(key_of(3), "", "src/Makefile")};
    std::vector<const request*> wp = {&whole[0], &whole[1], &whole[2]};
    std::vector<vellum_run> by_name = plan_runs(wp);
    ASSERT_EQ(by_name.size(), 2u);
    EXPECT_EQ(by_name[0].members.size(), 2u);

    // A cache folder that begins with "+" or "-" is no option either.
    request code;
    code.kind = request_kind::code;
    code.dir = "+c";
    code.key = key_of(8);
    code.language = "c";
    vellum_run one{{&code}, {}};
    std::vector<std::string> c = vellum_arguments(one, 0, 1);
    EXPECT_EQ(c[c.size() - 2], "./+c/" + key_of(8) + ".tex");
    EXPECT_EQ(c.back(), "./+c/" + key_of(8) + ".code");

    // Languages only: one run.
    std::vector<const request*> named = {&rs[0], &rs[2], &rs[5]};
    EXPECT_EQ(plan_runs(named).size(), 1u);
}

void write_text(const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string read_text(const std::string& name) {
    std::string text;
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (f == nullptr) return "(none)";
    int c;
    while ((c = std::getc(f)) != EOF) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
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
    static void touch(const std::string& p, const std::string& text = "") { write_text(p, text); }
    // A fragment as vellum -i writes it.
    static void fragment(const std::string& p) { touch(p, "\\Head{}\n\\L{\\LB{x}}\n"); }
    // A stand-in for vellum: a shell script.
    static std::string script(const std::string& name, const std::string& body) {
        touch(name, "#!/bin/sh\n" + body);
        EXPECT_EQ(chmod(name.c_str(), 0755), 0) << name;
        return "./" + name;
    }
    static bool there(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
    // A run over doc.vlr with PROGRAM as vellum.
    static run_options options(const std::string& program) {
        run_options opt;
        opt.program = program;
        opt.source_name = "doc.vlr";
        return opt;
    }
    // The requests of TEXT, run.
    static run_report run(const std::string& text, const run_options& opt) {
        return run_requests(parse_requests(text), opt);
    }
    std::string root_;
};

TEST_F(CacheFolder, MadeOnTheWayButNeverThroughALink) {
    std::string why;
    EXPECT_TRUE(prepare_dir("a/b/c", &why)) << why;
    struct stat st;
    EXPECT_EQ(stat("a/b/c", &st), 0);
    // the folder made is marked as the cache's, the ones on the way are not
    EXPECT_TRUE(there(std::string("a/b/c/") + cache_marker));
    EXPECT_FALSE(there(std::string("a/b/") + cache_marker));
    ASSERT_EQ(mkdir("mine", 0777), 0);
    EXPECT_TRUE(prepare_dir("mine", &why)) << why;
    EXPECT_FALSE(there(std::string("mine/") + cache_marker));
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
    std::string why;
    ASSERT_TRUE(prepare_dir("cache", &why)) << why;
    for (int i = 1; i <= 3; ++i) {
        fragment("cache/" + key_of(i) + ".tex");
        touch("cache/" + key_of(i) + ".code");
    }
    touch("cache/notes.tex");
    touch("cache/" + key_of(4) + ".tex.bak");
    std::string text = "vellum-requests 1\ndir cache\nkeep " + key_of(1) + "\nfile " + key_of(2) +
                       " c 8 - x.c\n";
    run_options opt = options("/nonexistent/vellum");
    // the fragment of the file request was made by this vellum
    signer sig(opt.program);
    ASSERT_TRUE(write_signatures("cache", {{key_of(2), sig.sign(file_request(key_of(2), "c", "x.c"))}},
                                 {}, &why))
        << why;

    run_report partial = run(text, opt);  // no end line
    EXPECT_EQ(partial.removed, 0);
    EXPECT_TRUE(there("cache/" + key_of(3) + ".tex"));

    run_report whole = run(text + "end 2\n", opt);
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
    fragment("cache/" + key_of(5) + ".tex");
    EXPECT_EQ(run(text + "end 2\n", opt).removed, 0);
    EXPECT_TRUE(there("cache/" + key_of(5) + ".tex"));
}

// Pruning stays out of a folder that vellumtex did not make (no marker)
// and never goes through a symbolic link, even to a folder of its own.
TEST_F(CacheFolder, RemovesNothingFromAFolderNotItsOwn) {
    std::string why;
    ASSERT_EQ(mkdir("plain", 0777), 0);
    ASSERT_TRUE(prepare_dir("real", &why)) << why;
    for (const char* d : {"plain", "real"}) {
        fragment(std::string(d) + "/" + key_of(1) + ".tex");
        touch(std::string(d) + "/" + key_of(2) + ".code");
    }
    ASSERT_EQ(symlink("real", "link"), 0);
    ASSERT_EQ(symlink(".", "here"), 0);
    fragment(key_of(3) + ".tex");
    run_options opt = options("/nonexistent/vellum");
    for (const char* d : {"plain", "link", "here", "link/", "./here"}) {
        std::string text =
            std::string("vellum-requests 1\ndir ") + d + "\nkeep " + key_of(9) + "\nend 1\n";
        EXPECT_EQ(run(text, opt).removed, 0) << d;
    }
    for (const char* d : {"plain/", "real/", ""}) {
        EXPECT_TRUE(there(d + key_of(std::string(d).empty() ? 3 : 1) + ".tex")) << d;
    }
    EXPECT_TRUE(there("plain/" + key_of(2) + ".code"));
    EXPECT_TRUE(there("real/" + key_of(2) + ".code"));
}

// A name that vellum takes for an option makes it write an empty fragment
// and succeed; that fragment is a failure, and is not kept for a good one.
// A device is not handed to vellum at all.
TEST_F(CacheFolder, EmptyFragmentOfAFileIsAFailure) {
    touch("a.c", "int a;\n");
    touch("e.c");
    std::string empty_writer =
        script("fake", "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && : > \"$2\"; shift; done\n");
    std::string text = "vellum-requests 1\ndir cache\nfile " + key_of(1) + " c 8 - a.c\nfile " +
                       key_of(2) + " c 8 - e.c\nfile " + key_of(3) + " c 8 - /dev/zero\nend 3\n";
    run_options opt = options(empty_writer);
    run_report rep = run(text, opt);
    // an empty file's fragment may have no line, but vellum writes its head
    EXPECT_EQ(rep.failed, 3);
    EXPECT_EQ(rep.formatted, 0);
    EXPECT_FALSE(there("cache/" + key_of(1) + ".tex"));
    EXPECT_FALSE(there("cache/" + key_of(3) + ".tex"));

    std::string good_writer = script(
        "good", "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && printf '\\\\Head{}\\n' > \"$2\"; shift; done\n");
    opt.program = good_writer;
    rep = run(text, opt);
    EXPECT_EQ(rep.formatted, 1);  // e.c: a head and no line
    EXPECT_EQ(rep.failed, 2);     // a.c: no line; /dev/zero: not started for it
    EXPECT_TRUE(there("cache/" + key_of(2) + ".tex"));
    EXPECT_FALSE(there("cache/" + key_of(1) + ".tex"));
}

// A vellum that makes nothing: every request is reported once, and each run
// goes on after the request that failed; a program that cannot start is
// tried once.
TEST_F(CacheFolder, FailuresAreCountedAndTheRestIsTried) {
    std::string text = "vellum-requests 1\ndir cache\ncode " + key_of(1) + " c 8 - 1\n>x\n" +
                       "code " + key_of(2) + " c 8 - 1\n>y\nend 2\n";
    run_options opt = options("true");
    run_report rep = run(text, opt);
    EXPECT_EQ(rep.failed, 2);
    EXPECT_EQ(rep.processes, 2);
    EXPECT_TRUE(there("cache/" + key_of(1) + ".code"));
    // the code as the document wrote it
    EXPECT_EQ(read_text("cache/" + key_of(2) + ".code"), "y\n");

    opt.program = "/nonexistent/vellum";
    run_report none = run(text, opt);
    EXPECT_EQ(none.failed, 2);
    EXPECT_EQ(none.processes, 0);
}

// A fragment's signature follows what vellum reads for its language and
// nothing else: the language's entry and its tc= chain, the entries every
// language uses, the definitions file named, and the program file.
TEST_F(CacheFolder, SignatureFollowsWhatVellumReads) {
    const std::string defs =
        "base:kw=if:\nC|h:kw=int:tc=base:\nPython|py:kw=def:\nextensions:c=C:py=Python:\n";
    write_text("defs", defs);
    write_text("prog", "one");
    request c = file_request(key_of(1), "c", "a.c");
    request guessed_c = file_request(key_of(2), "", "b.c");
    request py = file_request(key_of(3), "python", "a.py");
    c.defs = guessed_c.defs = py.defs = "defs";
    auto signs = [&](const std::string& program) {
        signer s(program);
        return std::vector<std::string>{s.sign(c), s.sign(guessed_c), s.sign(py)};
    };
    std::vector<std::string> before = signs("prog");
    EXPECT_EQ(before[0], before[1]);  // a guessed C is C
    EXPECT_NE(before[0], before[2]);

    struct edit {
        const char* what;
        std::string text;
        bool c_changes, py_changes;
    } const edits[] = {
        {"the C entry", "base:kw=if:\nC|h:kw=int long:tc=base:\nPython|py:kw=def:\nextensions:c=C:py=Python:\n", true, false},
        {"the entry C continues", "base:kw=if else:\nC|h:kw=int:tc=base:\nPython|py:kw=def:\nextensions:c=C:py=Python:\n", true, false},
        {"the Python entry", "base:kw=if:\nC|h:kw=int:tc=base:\nPython|py:kw=def class:\nextensions:c=C:py=Python:\n", false, true},
        {"a comment", "# new\n" + defs, false, false},
        {"the character table", defs + "chartab:x=y:\n", true, true},
    };
    for (const edit& e : edits) {
        write_text("defs", e.text);
        std::vector<std::string> after = signs("prog");
        EXPECT_EQ(after[0] != before[0], e.c_changes) << e.what;
        EXPECT_EQ(after[2] != before[2], e.py_changes) << e.what;
    }
    write_text("defs", defs);
    EXPECT_EQ(signs("prog"), before);
    write_text("prog", "two, a new vellum");
    std::vector<std::string> other = signs("prog");
    EXPECT_NE(other[0], before[0]);
    EXPECT_NE(other[2], before[2]);
}

// The default definitions path that vellum's program file holds: wherever
// the field lies, across the blocks the file is read in too; "vellumdef"
// for a file without one.
TEST_F(CacheFolder, StoredDefaultPathIsReadFromTheProgramFile) {
    auto program_with_field_at = [](std::size_t at, const std::string& path) {
        std::string bytes(at, 'x');
        bytes += "DeFsBuF" + path + std::string(193 - path.size(), '\0');
        bytes += std::string(500, 'y');
        return bytes;
    };
    for (std::size_t at : {std::size_t{0}, std::size_t{1000}, std::size_t{65536 - 3},
                           std::size_t{65536 - 100}, std::size_t{3 * 65536 + 7}}) {
        write_text("prog", program_with_field_at(at, "/opt/v/share/vellumdef"));
        EXPECT_EQ(stored_defs_path("prog"), "/opt/v/share/vellumdef") << "field at " << at;
    }
    write_text("prog", std::string(70000, 'x'));
    EXPECT_EQ(stored_defs_path("prog"), "vellumdef");
    EXPECT_EQ(stored_defs_path("no-such-program"), "vellumdef");
}

// Through runs of a vellum that writes its -o files (and fails for the
// language "bad"): a failure leaves the cause in KEY.err and counts; a
// stale fragment is made again and only that one; the program's reason is
// taken, not its "was not written".
TEST_F(CacheFolder, StaleFragmentsAreMadeAgainAndFailuresLeaveTheirCause) {
    const std::string fake =
        script("fake-vellum",
               "echo run >> runs.log\n"
               "while [ $# -gt 0 ]; do\n"
               "  case $1 in\n"
               "    -l) lang=$2; shift 2;;\n"
               "    -o) out=$2; shift 2;;\n"
               "    -t|-d) shift 2;;\n"
               "    -*|+*) shift;;\n"
               "    *) if [ \"$lang\" = bad ]; then echo \"no entry for language bad\"; "
               "echo \"$out was not written\"; exit 1; fi; echo '\\\\L{made}' > \"$out\"; "
               "shift;;\n"
               "  esac\n"
               "done\n");
    write_text("defs", "C:kw=int:\nPython:kw=def:\n");
    write_text("a.c", "int x;\n");
    write_text("a.py", "def f(): pass\n");
    std::string text = "vellum-requests 1\ndir cache\ndefs defs\nfile " + key_of(1) +
                       " c 8 - a.c\nfile " + key_of(2) + " python 8 - a.py\nfile " + key_of(3) +
                       " bad 8 - a.c\nend 3\n";
    run_options opt = options(fake);
    run_report first = run(text, opt);
    EXPECT_EQ(first.formatted, 2);
    EXPECT_EQ(first.failed, 1);
    // vellum's reason, then the files it was tried with ("-" one not there)
    EXPECT_EQ(read_text("cache/" + key_of(3) + ".err"),
              "no entry for language bad\n+./fake-vellum\n+defs\n");
    write_text("absent.vlr", "vellum-requests 1\ndir other\ndefs nowhere.def\nfile " + key_of(4) +
                                 " bad 8 - a.c\nend 1\n");
    run(read_text("absent.vlr"), opt);
    EXPECT_EQ(read_text("other/" + key_of(4) + ".err"),
              "no entry for language bad\n+./fake-vellum\n-nowhere.def\n");
    EXPECT_FALSE(there("cache/" + key_of(3) + ".tex"));

    // nothing changed: the two made are up to date, the failed one is tried again
    run_report second = run(text, opt);
    EXPECT_EQ(second.up_to_date, 2);
    EXPECT_EQ(second.failed, 1);
    EXPECT_EQ(second.formatted, 0);

    // the Python entry changes: its fragment alone is made again
    write_text("defs", "C:kw=int:\nPython:kw=def class:\n");
    write_text("cache/" + key_of(1) + ".tex", "\\L{old C}\n");
    write_text("cache/" + key_of(2) + ".tex", "\\L{old Python}\n");
    run_report third = run(text, opt);
    EXPECT_EQ(third.formatted, 1);
    EXPECT_EQ(third.up_to_date, 1);
    EXPECT_EQ(read_text("cache/" + key_of(1) + ".tex"), "\\L{old C}\n");
    EXPECT_EQ(read_text("cache/" + key_of(2) + ".tex"), "\\L{made}\n");
    // the signature file names what the fragments depend on, for latexmk
    std::string sigs = read_text(signature_path("cache"));
    EXPECT_NE(sigs.find("uses ./fake-vellum\n"), std::string::npos) << sigs;
    EXPECT_NE(sigs.find("uses defs\n"), std::string::npos) << sigs;
}

}  // namespace
}  // namespace vellumtex
