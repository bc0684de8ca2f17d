// Tests of the language setup: small definition files set up as languages,
// checked through the settings they leave behind.
#include "vellum/defs/language.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "regexp/regexp.h"
#include "vellum/format/format_state.h"
#include "vellum/format/procs.h"
#include "vellum/settings.h"

namespace {

class Language : public ::testing::Test {
   protected:
    // setup_language writes the entry and the keyword words into these two buffers without
    // allocating them, so both must exist before the first test.
    static void SetUpTestSuite() {
        settings::language_entry = new char[settings::entry_area_size];
        settings::keyword_storage = new char[settings::entry_area_size];
    }

    void SetUp() override {
        char pattern[] = "/tmp/language_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/vellumdef";
        ASSERT_TRUE(settings::copy_bounded(settings::defs_path, settings::defs_path_max + 1,
                                           path_.c_str()));
        settings::no_keywords = 0;
        settings::no_keywords_option = 0;
        settings::file_name[0] = '\0';
    }
    void TearDown() override {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }

    void write(const std::string& content) {
        // Opening with "wb" truncates, so each call replaces the whole definitions file instead of
        // adding to it.
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }

    // Sets up the language called name from a file holding content.
    void setup(const char* name, const std::string& content) {
        write(content);
        // The copy has no bound: name must fit in language_name_max characters. Passing
        // no_language makes the setup guess from file_name.
        std::strcpy(defs::language_name, name);
        defs::setup_language();
    }

    // Runs setup_language and returns what it wrote to standard error (and
    // through done, when given, what it returned).
    std::string setup_capturing(bool* done = nullptr) {
        std::string err_path = dir_ + "/stderr";
        std::fflush(stderr);
        int saved = dup(2);
        int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        bool result = defs::setup_language();
        if (done != nullptr) *done = result;
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::string text;
        if (std::FILE* f = std::fopen(err_path.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
            std::fclose(f);
        }
        std::remove(err_path.c_str());
        return text;
    }

    static std::vector<std::string> keyword_list() {
        std::vector<std::string> words;
        // The table ends at its first null pointer. The words are copied because the pointers lead
        // into keyword_storage, which the next setup with a kw value overwrites.
        for (const char* const* k = defs::keywords; *k != nullptr; ++k) words.push_back(*k);
        return words;
    }

    std::string dir_;
    std::string path_;
};

// Sets the matcher's globals before each call so that no result depends on an earlier one. The
// match need not begin at the first character: "a@b" matches the pattern "@".
bool matches(const char* text, const char* pattern) {
    regexp::_sstart = text;
    regexp::_escaped = 0;
    return regexp::expmatch(text, pattern, nullptr, nullptr) != nullptr;
}

TEST_F(Language, EachPatternFromItsCode) {
    // The order must be that of the members of language_patterns, because the checks below step
    // through the struct in parallel with this list.
    const char* codes[] = {"pb", "np", "cb", "ce", "ab", "ae", "sb", "se", "bb", "be", "lb",
                           "le", "zb", "ze", "tb", "te", "mb", "me", "vb", "ve", "rb"};
    // Every pattern is its own code in capitals, so a pattern in the wrong
    // setting shows as a wrong match.
    std::string entry = "x:kw=a:";
    // For "pb" this adds the field "pb=QPB:".
    for (const char* code : codes) {
        entry += std::string(code) + "=Q" + char(std::toupper(code[0])) +
                 char(std::toupper(code[1])) + ":";
    }
    setup("x", entry + "\n");
    char* const* slot = &defs::pat.pb;
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        ASSERT_NE(*slot, nullptr);
        std::string own =
            std::string("Q") + char(std::toupper(code[0])) + char(std::toupper(code[1]));
        EXPECT_TRUE(matches(own.c_str(), *slot));
        // "QXX" shares the leading Q, so a pattern that looked only at the first character would
        // be caught.
        EXPECT_FALSE(matches("QXX", *slot));
        ++slot;
    }
    EXPECT_STREQ(format::zb_text, "QZB");

    // The next language replaces all of them: absent and empty are both null.
    setup("y", "y:kw=a:cb=:ce@:cb=/*:\n");
    for (slot = &defs::pat.pb; slot <= &defs::pat.rb; ++slot) EXPECT_EQ(*slot, nullptr);
    EXPECT_STREQ(format::zb_text, "QZB");  // an absent zb keeps the text
}

// These settings come from no capability: the two patterns are compiled once and then reused, and
// the escape is assigned in every setup.
TEST_F(Language, FixedSettings) {
    setup("x", "x:kw=a:\n");
    ASSERT_NE(defs::at_pattern, nullptr);
    ASSERT_NE(defs::percent_pattern, nullptr);
    EXPECT_TRUE(matches("a@b", defs::at_pattern));
    EXPECT_FALSE(matches("a%b", defs::at_pattern));
    EXPECT_TRUE(matches("a%b", defs::percent_pattern));
    EXPECT_EQ(defs::l_escape, '\\');
}

struct keyword_case {
    const char* entry;
    std::vector<std::string> words;
    int no_keywords;
};

TEST_F(Language, KeywordTable) {
    const keyword_case cases[] = {
        {"x:kw=  if then   else :", {"if", "then", "else"}, 0},
        {"x:kw=\tint\t \tvoid:", {"int", "void"}, 0},
        {"x:kw=one:", {"one"}, 0},
        {"x:kw=a\\:b c:", {"a:b", "c"}, 0},
        {"x:kw=:", {}, 0},
        {"x:kw=   :", {}, 0},
    };
    for (const keyword_case& c : cases) {
        SCOPED_TRACE(c.entry);
        settings::no_keywords = 0;
        setup("x", std::string(c.entry) + "\n");
        EXPECT_EQ(keyword_list(), c.words);
        EXPECT_EQ(settings::no_keywords, c.no_keywords);
    }

    // Without kw the table stays and keyword marking is off while that
    // language is in force; the next language with kw turns it on again,
    // unless -n was given.
    const std::string defs = "x:kw=begin end:\ny:cb=#:\n";
    setup("x", defs);
    setup("y", defs);
    EXPECT_EQ(keyword_list(), (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(settings::no_keywords, 1);
    setup("x", defs);
    EXPECT_EQ(settings::no_keywords, 0);
    settings::no_keywords_option = 1;
    setup("x", defs);
    EXPECT_EQ(settings::no_keywords, 1);
}

TEST_F(Language, IdentifierCharacters) {
    setup("x", "x:kw=a:\n");
    EXPECT_STREQ(regexp::l_id, "_");
    setup("x", "x:kw=a:id=$_\\::\n");
    // The escaped colon is decoded into the set, and the next, unescaped one ends the value.
    EXPECT_STREQ(regexp::l_id, "$_:");
    setup("x", "x:kw=a:id=:\n");
    // An empty id is still a value, so it replaces the default "_" instead of falling back to it.
    EXPECT_STREQ(regexp::l_id, "");
}

struct flag_case {
    const char* entry;
    int cfunc, onecase, toplevel;
};

TEST_F(Language, FlagsAndTheirChoices) {
    // In "oc@:oc:" the cancelling field comes first and decides, and "cf=1" is no flag because
    // only ':' or the end of the entry may follow the code. In the last case the tc field is
    // replaced by y's fields, which gives "x:kw=a:cf:".
    const flag_case cases[] = {
        {"x:kw=a:", 0, 0, 0},
        {"x:kw=a:cf:", 1, 0, 0},
        {"x:kw=a:oc:", 0, 1, 0},
        {"x:kw=a:tl:", 0, 0, 1},
        {"x:cf:oc:tl:kw=a:", 1, 1, 1},
        {"x:kw=a:oc@:oc:cf=1:", 0, 0, 0},
        {"x:kw=a:tc=y:\ny:cf:", 1, 0, 0},
    };
    for (const flag_case& c : cases) {
        SCOPED_TRACE(c.entry);
        setup("x", std::string(c.entry) + "\n");
        EXPECT_EQ(defs::l_cfunc, c.cfunc);
        EXPECT_EQ(defs::l_onecase, c.onecase);
        EXPECT_EQ(defs::l_toplevel, c.toplevel);
        // The comparison function must follow the flag in both directions, so a case without oc
        // has to put the case-sensitive one back.
        EXPECT_EQ(regexp::re_strncmp, c.onecase ? regexp::lc_strncmp : regexp::std_strncmp);
    }
}

struct guess_case {
    const char* file_name;
    const char* entries;  // the filenames and extensions entries, if any
    const char* language;
    bool told;  // the fallback to C is reported
};

TEST_F(Language, GuessByNameAndExtension) {
    const char* both = "extensions:p=pascal:pl=perl:build=perl:\nfilenames:Makefile=pascal:"
                       "CMakeLists.txt=perl:meson.build=pascal:\n";
    const guess_case cases[] = {
        {"prog.p", "extensions:p=pascal:c=c:", "pascal", false},
        {"dir/prog.tar.pl", "extensions:p=pascal:pl=perl:", "perl", false},
        {"prog.P", "extensions:p=pascal:", "c", true},
        {"prog.pas", "extensions:p=pascal:", "c", true},
        {"makefile", "extensions:p=pascal:", "c", true},
        {"", "extensions:p=pascal:", "c", false},
        {"prog.p", "", "c", false},  // no entry: no guessing, nothing to tell
        {"prog.p", "EXTENSIONS|ext:p=pascal:", "pascal", false},
        // The whole name comes first, also in another folder; its letter case counts.
        {"Makefile", both, "pascal", false},
        {"src/Makefile", both, "pascal", false},
        {"makefile", both, "c", true},
        {"CMakeLists.txt", both, "perl", false},
        {"meson.build", both, "pascal", false},
        {"x/meson.build", both, "pascal", false},
        {"other.build", both, "perl", false},
        {"Makefile.pl", both, "perl", false},
        {"dir.p/Makefile", both, "pascal", false},
        {"dir/", both, "c", true},
    };
    for (const guess_case& c : cases) {
        SCOPED_TRACE(std::string(c.file_name) + " " + c.entries);
        std::strcpy(settings::file_name, c.file_name);
        write(std::string("c:kw=int:\npascal:kw=begin:\nperl:kw=sub:\n") + c.entries + "\n");
        std::strcpy(defs::language_name, defs::no_language);
        std::string told = setup_capturing();
        EXPECT_STREQ(defs::language_name, c.language);
        EXPECT_EQ(told, c.told ? std::string("no language for `") + c.file_name +
                                     "': formatting it as C; name one with -l\n"
                               : "");
    }

    // The guess is made once: the next file keeps the language.
    std::strcpy(settings::file_name, "prog.p");
    setup(defs::no_language, "c:kw=int:\npascal:kw=begin:\nextensions:p=pascal:\n");
    std::strcpy(settings::file_name, "prog.c");
    defs::setup_language();
    EXPECT_STREQ(defs::language_name, "pascal");
    EXPECT_EQ(keyword_list(), (std::vector<std::string>{"begin"}));
}

TEST_F(Language, OverlongValuesAreRefused) {
    // A language name that does not fit language_name: the guess is "c".
    std::string name(defs::language_name_max + 1, 'n');
    std::strcpy(settings::file_name, "prog.p");
    // The 80-character name has an entry of its own, so falling back to "c" can only come from the
    // length check.
    write("c:kw=int:\nextensions:p=" + name + ":\n" + name + ":kw=x:\n");
    std::strcpy(defs::language_name, defs::no_language);
    EXPECT_EQ(setup_capturing(),
              "language name for extension p longer than 79 characters: " + name + "\n");
    EXPECT_STREQ(defs::language_name, "c");

    // One that just fits is taken.
    name.pop_back();
    std::strcpy(defs::language_name, defs::no_language);
    write("c:kw=int:\nextensions:p=" + name + ":\n" + name + ":kw=x:\n");
    defs::setup_language();
    EXPECT_EQ(defs::language_name, name);

    // A zb text that does not fit zb_text counts as absent and keeps the old text.
    setup("x", "x:kw=a:zb=" + std::string(1023, 'z') + ":\n");
    // 1023 characters and the NUL fill the 1024 bytes of zb_text exactly.
    ASSERT_NE(defs::pat.zb, nullptr);
    EXPECT_EQ(std::strlen(format::zb_text), 1023u);
    // Leaves a short, recognisable text in place, to be found again after the next value is
    // refused.
    setup("x", "x:kw=a:zb=[[:\n");
    write("y:kw=a:zb=" + std::string(1024, 'z') + ":ze=]]:\n");
    std::strcpy(defs::language_name, "y");
    EXPECT_EQ(setup_capturing(),
              "capability zb of language y longer than 1023 characters: ignored\n");
    EXPECT_EQ(defs::pat.zb, nullptr);
    // Refusing zb leaves the other capabilities of the same entry in force.
    EXPECT_NE(defs::pat.ze, nullptr);
    EXPECT_STREQ(format::zb_text, "[[");
}

// A missing file or entry is reported and refused; the language in force
// keeps every setting (the caller ends the run).
TEST_F(Language, FailuresAreReported) {
    struct row {
        const char* name;
        const char* file;  // null: no definitions file at all
        std::string message;
    };
    const row rows[] = {
        {"nosuch", "c:kw=int:\nloop:tc=loop:\n", "no entry for language nosuch\n"},
        {"loop", "c:kw=int:\nloop:tc=loop:\n", "Infinite tc= loop\nno entry for language loop\n"},
        {"plain", "plain:\n", "no entry for language plain\n"},
        {"c", nullptr, "cannot find vellumdef file `" + dir_ + "/nosuch'\n"},
        // No file at all also means no guess: the file's absence is what is reported.
        {defs::no_language, nullptr, "cannot find vellumdef file `" + dir_ + "/nosuch'\n"},
    };
    for (const row& r : rows) {
        setup("kept", "kept:kw=alpha:cb=#:id=$:\n");
        const char* const comment = defs::pat.cb;
        ASSERT_NE(comment, nullptr);
        if (r.file != nullptr) {
            write(r.file);
        } else {
            std::strcpy(settings::defs_path, (dir_ + "/nosuch").c_str());
        }
        std::strcpy(defs::language_name, r.name);
        bool done = true;
        EXPECT_EQ(setup_capturing(&done), r.message) << r.name;
        EXPECT_FALSE(done) << r.name;
        EXPECT_EQ(keyword_list(), (std::vector<std::string>{"alpha"})) << r.name;
        EXPECT_EQ(defs::pat.cb, comment) << r.name;
        EXPECT_STREQ(regexp::l_id, "$") << r.name;
        std::strcpy(settings::defs_path, path_.c_str());
    }
}

}  // namespace
