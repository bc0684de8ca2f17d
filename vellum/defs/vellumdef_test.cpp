// Tests of the definitions file reader: small definition files written to a
// temporary directory, looked up, and their capabilities read back.
#include "vellum/defs/vellumdef.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the definitions reader from outside: a test writes a small file, looks an entry up and
// reads its capabilities back. The fixture holds the directory, the file path, the entry buffer
// and the value area that its helpers share. The order is write, then find, which makes an entry
// current, then get or the reader's own functions, which answer from that entry. Simple rules are
// table rows run by one loop; tests of exact lengths and offsets build their files by hand. Each
// write replaces the file, so one test can run many cases.
class DefsFile : public ::testing::Test {
   protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array, and it is
        // copied to dir_ only after the call.
        char pattern[] = "/tmp/vellumdef_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/vellumdef";
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so both files must go first. The stderr file
        // exists only once find has run; a failed remove is ignored.
        std::remove(path_.c_str());
        std::remove((dir_ + "/stderr").c_str());
        rmdir(dir_.c_str());
    }

    // Writes by length and in binary mode, so NULs and CR LF pairs reach the file unchanged. A
    // failing ASSERT_NE leaves only this function, not the test that called it.
    void write(const std::string& content) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }

    // Looks name up in the current file while collecting what the reader
    // writes to standard error.
    int find(const char* name, std::string* errors = nullptr) {
        // Text still buffered for the real standard error must leave now, or it would end up in
        // the capture file.
        std::fflush(stderr);
        std::string err_path = dir_ + "/stderr";
        // This copy of descriptor 2 is the only way back to the real standard error once dup2 has
        // replaced it.
        int saved = dup(2);
        // O_TRUNC empties the file on each call, so messages of an earlier lookup are not counted
        // again.
        int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        int result = defs::defs_find_entry(buffer_, name, path_.c_str());
        // Flushed while descriptor 2 still points at the file; after the next dup2 the text would
        // go to the real standard error and be missed.
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::string text;
        if (std::FILE* f = std::fopen(err_path.c_str(), "rb")) {
            char block[4096];
            std::size_t got;
            while ((got = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, got);
            std::fclose(f);
        }
        // A caller that passes no string expects a silent lookup, so any message then fails the
        // test.
        if (errors != nullptr) {
            *errors = text;
        } else {
            EXPECT_EQ(text, "");
        }
        return result;
    }

    // The value of string capability code, or "<absent>".
    std::string get(const char* code) {
        // Each call starts again at the front of area_ and overwrites the value before it; the
        // result is returned as a string of its own.
        char* area = area_;
        const char* value = defs::defs_get_string(code, &area);
        if (value == nullptr) return "<absent>";
        // The area must move past the value and its NUL: the value "1" moves it by 2, an empty
        // value by 1.
        EXPECT_EQ(area, area_ + std::strlen(value) + 1);
        return value;
    }

    std::string dir_;
    std::string path_;
    // A member rather than a local of find, because capabilities are read back after find has
    // returned. The extra byte is for the NUL after a full entry.
    char buffer_[defs::entry_max + 1];
    char area_[defs::entry_max + 1];
};

// One entry looked up, one capability read back.
struct lookup_case {
    const char* what;
    // A string with a length, since one row holds 14 bytes with a NUL in the middle, where a plain
    // character pointer would seem to end.
    std::string file;
    const char* name;
    // Rows with 0 here leave code and value null; the loop reads a capability only when this is 1.
    int found;
    const char* code;   // string capability to read when found
    const char* value;  // its value, "<absent>" when none
};

// Many rows come in pairs that fix an order. With "x:ab@:ab=1:" the cancel comes first and ab is
// absent; with "x:ab=1:ab@:" the value comes first and is "1".
TEST_F(DefsFile, LookupRules) {
    const lookup_case cases[] = {
        {"names ignore case", "pascal|p:kw=begin:\n", "PASCAL", 1, "kw", "begin"},
        {"any name of the list", "a|bb|c:ab=1:\n", "bb", 1, "ab", "1"},
        {"whole names only", "ab|abc:ab=1:\n", "a", 0, nullptr, nullptr},
        {"no name beyond the colon", "a:b|x:\n", "x", 0, nullptr, nullptr},
        {"later lines", "a:ab=1:\nb:ab=2:\n", "b", 1, "ab", "2"},
        {"first entry of a name wins", "a:ab=1:\na:ab=2:\n", "a", 1, "ab", "1"},
        {"comment lines never match", "#x|y:ab=1:\n", "x", 0, nullptr, nullptr},
        {"comment passed over", "#x:ab=1:\nx:ab=2:\n", "x", 1, "ab", "2"},
        {"comment continued by backslash", "#c\\\nx:ab=1:\nx:ab=2:\n", "x", 1, "ab", "2"},
        {"blank line is no entry", "\n\nx:ab=1:\n", "x", 1, "ab", "1"},
        {"last line without newline", "a:ab=1:\nx:ab=2:", "x", 1, "ab", "2"},
        {"continuation at end of file", "x:ab=1:\\", "x", 1, "ab", "1"},
        {"continuation keeps leading blanks", "x:ab=1\\\n  2:\n", "x", 1, "ab", "1  2"},
        {"continued field of a tab", "x:ab=1:\\\n\t:cd=2:\n", "x", 1, "cd", "2"},
        {"tab field answers nothing", "x:\\\n\t:\n", "x", 1, "\t", "<absent>"},
        {"escaped colon", "x:ab=a\\:b:", "x", 1, "ab", "a:b"},
        {"other backslashes kept", "x:ab=\\d\\(\\\\x:", "x", 1, "ab", "\\d\\(\\\\x"},
        {"empty value", "x:ab=:cd=2:\n", "x", 1, "ab", ""},
        {"value to end of entry", "x:ab=1\n", "x", 1, "ab", "1"},
        {"cancelled", "x:ab@:ab=1:\n", "x", 1, "ab", "<absent>"},
        {"cancel after value", "x:ab=1:ab@:\n", "x", 1, "ab", "1"},
        {"empty field hides the next", "x::ab=1:\n", "x", 1, "ab", "<absent>"},
        {"code behind an escaped colon", "x:cb=a\\:ab=1:\n", "x", 1, "ab", "1"},
        {"code is matched whole", "x:abc=1:ab=2:\n", "x", 1, "ab", "2"},
        {"shorter code", "x:ab=1:\n", "x", 1, "a", "<absent>"},
        {"short field hides the next", "x:ab:abc=5:\n", "x", 1, "abc", "<absent>"},
        {"entry ends inside the code", "x:cd=1:a", "x", 1, "ab", "<absent>"},
        {"code case counts", "x:AB=1:\n", "x", 1, "ab", "<absent>"},
        {"long codes", "x:cpp=c++:\n", "x", 1, "cpp", "c++"},
        {"name and colon only", "plain:\n", "plain", 0, nullptr, nullptr},
        {"name alone", "plain\n", "plain", 0, nullptr, nullptr},
        {"tc chain", "x:ab=1:tc=y:\ny|z:ab=2:cd=3:\n", "x", 1, "cd", "3"},
        {"own fields first", "x:ab=1:tc=y:\ny|z:ab=2:cd=3:\n", "x", 1, "ab", "1"},
        {"tc chain by a later name", "x:tc=z:\ny|z:ab=2:\n", "x", 1, "ab", "2"},
        {"tc chain upwards", "y:ab=2:\nx:tc=y:\n", "x", 1, "ab", "2"},
        {"tc chain of chains", "x:tc=y:\ny:tc=z:\nz:ab=3:\n", "x", 1, "ab", "3"},
        {"tc not last is passed over", "x:tc=y:ab=1:\ny:cd=3:\n", "x", 1, "cd", "<absent>"},
        {"tc not last, later fields", "x:tc=y:ab=1:\ny:cd=3:\n", "x", 1, "ab", "1"},
        {"tc without final colon", "x:tc=y\ny:cd=3:\n", "x", 1, "cd", "3"},
        {"tc chained entry missing", "x:ab=1:tc=nosuch:\n", "x", 0, nullptr, nullptr},
        {"tc with empty name", "x:ab=1:tc\n", "x", 0, nullptr, nullptr},
        {"cancel in chain", "x:ab@:tc=y:\ny:ab=2:\n", "x", 1, "ab", "<absent>"},
        {"CRLF lines", "a:ab=1:\r\nx:ab=2:\r\n", "x", 1, "ab", "2"},
        {"CRLF continuation", "x:ab=1:\\\r\ncd=2:\r\n", "x", 1, "cd", "2"},
        {"CRLF last line value", "x:ab=1\r\n", "x", 1, "ab", "1"},
        {"lone CR is text", "x:ab=1\r:\n", "x", 1, "ab", "1\r"},
        {"CR at end of file is text", "x:ab=1\r", "x", 1, "ab", "1\r"},
        {"NUL cuts the entry", std::string("x:ab=1\0:cd=2:\n", 14), "x", 1, "cd", "<absent>"},
    };
    for (const lookup_case& c : cases) {
        // Names the row in a failure report; the EXPECT checks below let the remaining rows run
        // after one fails.
        SCOPED_TRACE(c.what);
        write(c.file);
        EXPECT_EQ(find(c.name), c.found);
        if (c.found == 1) {
            EXPECT_EQ(get(c.code), c.value);
        }
    }
}

struct flag_case {
    const char* entry;
    const char* code;
    int set;
};

// As with strings, the first matching field decides: "x:oc@:oc:" is not set, "x:oc:oc@:" is. A
// longer field or one with a value, such as "ocx" or "oc=1", does not count as the flag.
TEST_F(DefsFile, FlagRules) {
    const flag_case cases[] = {
        {"x:oc:", "oc", 1},     {"x:oc", "oc", 1},         {"x:ab=1:oc:cf:", "cf", 1},
        {"x:ocx:", "oc", 0},    {"x:oc=1:", "oc", 0},      {"x:o:oc:", "oc", 0},
        {"x:oc@:oc:", "oc", 0}, {"x:oc:oc@:", "oc", 1},    {"x:o", "oc", 0},
        {"x:OC:", "oc", 0},     {"x:cb=a\\:oc:", "oc", 1}, {"x::oc:", "oc", 0},
        {"oc:ab=1:", "oc", 0},  {"x:", "oc", 0},
    };
    for (const flag_case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Entries that are not found still leave their text as the current entry.
        write(std::string(c.entry) + "\n");
        // Only the row "oc:ab=1:" begins with o; looking it up by that name shows that an entry's
        // name is not taken for a flag. The result is ignored because "x:" counts as not found.
        find(c.entry[0] == 'o' ? "oc" : "x");
        EXPECT_EQ(defs::defs_get_flag(c.code), c.set);
    }
}

TEST_F(DefsFile, AreaAdvancesPastEachValue) {
    write("x:ab=12:cd=a\\:b:\n");
    ASSERT_EQ(find("x"), 1);
    char* area = area_;
    char* first = defs::defs_get_string("ab", &area);
    char* second = defs::defs_get_string("cd", &area);
    EXPECT_EQ(first, area_);
    // "12" and its NUL take 3 bytes, so the second value starts at 3. "a\:b" decodes to three
    // characters, and with its NUL the area ends at 3 + 4 = 7.
    EXPECT_EQ(second, area_ + 3);
    EXPECT_EQ(area, area_ + 7);
    EXPECT_STREQ(first, "12");
    EXPECT_STREQ(second, "a:b");
    EXPECT_EQ(defs::defs_get_string("ef", &area), nullptr);
    // A lookup that finds nothing must leave the area where it was.
    EXPECT_EQ(area, area_ + 7);
}

TEST_F(DefsFile, MissingFile) {
    EXPECT_EQ(defs::defs_find_entry(buffer_, "x", (dir_ + "/nosuch").c_str()), -1);
    // After a file that cannot be opened there is nothing to answer from. The null area shows that
    // an absent capability is reported without writing through it.
    EXPECT_EQ(defs::defs_get_string("ab", nullptr), nullptr);
    EXPECT_EQ(defs::defs_get_flag("oc"), 0);
}

// A chain of count tc= steps: e0 -> e1 -> ... -> e<count>, the last holding ab=end.
std::string chain(int count, const std::string& filler = "") {
    // chain(2) gives "e0:tc=e1:", "e1:tc=e2:" and "e2:ab=end:", one line each. The filler goes
    // before tc= and must bring its own colon, as tc= has to start a field.
    std::string file;
    for (int i = 0; i < count; ++i) {
        file += "e" + std::to_string(i) + ":" + filler + "tc=e" + std::to_string(i + 1) + ":\n";
    }
    return file + "e" + std::to_string(count) + ":ab=end:\n";
}

struct failure_case {
    const char* what;
    std::string file;
    const char* name;
    int found;
    // Compared as a whole, so a message printed twice fails just as a wrong one does.
    std::string errors;
};

TEST_F(DefsFile, FailureMessages) {
    // Exactly entry_max characters, so one more is too many. In the rows that append "#y:ab=1:",
    // the # is character 8193 and is dropped, and "y:ab=1:" is then read as a line of its own.
    const std::string long_line = "x:" + std::string(8190, 'a');  // 8192 characters
    const failure_case cases[] = {
        {"tc names itself", "x:ab=1:tc=x:\n", "x", 0, "Infinite tc= loop\n"},
        {"tc loop of two", "x:tc=y:\ny:tc=x:\n", "x", 0, "Infinite tc= loop\n"},
        {"32 steps are allowed", chain(32), "e0", 1, ""},
        {"33 steps are not", chain(33), "e0", 0, "Infinite tc= loop\n"},
        {"full line is kept", long_line + "\n", "x", 1, ""},
        {"overlong line is cut", long_line + "#y:ab=1:\n", "y", 1, "Vellum entry too long\n"},
        {"cut line keeps its start", long_line + "#y:ab=1:\n", "x", 1, "Vellum entry too long\n"},
        {"overlong by a CR", long_line + "\r:\n", "x", 1, "Vellum entry too long\n"},
        {"full line with CRLF", long_line + "\r\n", "x", 1, ""},
        {"backslash at the limit continues", "x:" + std::string(8189, 'a') + "\\\nb\n", "x", 1, ""},
        {"chain too long",
         "x:" + std::string(8000, 'a') + ":tc=y:\ny:" + std::string(500, 'b') + ":\n", "x", 1,
         "Vellum entry too long\n"},
        {"tc name too long", "x:tc=" + std::string(200, 'n') + ":\n", "x", 0,
         "tc= name too long: " + std::string(200, 'n') + "\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.file);
        std::string errors;
        EXPECT_EQ(find(c.name, &errors), c.found);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST_F(DefsFile, CutEntriesKeepTheirLimits) {
    const std::string long_line = "x:" + std::string(8190, 'a');
    std::string errors;
    write(long_line + "#y:ab=1:\n");
    ASSERT_EQ(find("x", &errors), 1);
    // The entry is kept up to its last character; only what follows the limit is lost.
    EXPECT_EQ(std::string(buffer_), long_line);

    write("x:" + std::string(8000, 'a') + ":tc=y:\ny:" + std::string(500, 'b') + ":cd=1:\n");
    ASSERT_EQ(find("x", &errors), 1);
    // An entry cut while joining a chain ends one character sooner than a cut line: 8191 here,
    // against 8192 above.
    EXPECT_EQ(std::strlen(buffer_), defs::entry_max - 1);
    // "x:", 8000 a's and a colon make 8003 characters, so y's fields begin at offset 8003, in the
    // place of tc=y.
    EXPECT_EQ(std::string(buffer_ + 8003, 3), "bbb");
    // cd would start at 8003 + 501 = 8504, beyond the cut.
    EXPECT_EQ(get("cd"), "<absent>");
}

TEST_F(DefsFile, ChainsAppendTheirFields) {
    write("x|xx:ab=1:tc=y:\ny:cd=2:tc=z:\nz|zz:ef=3:ab=9:\n");
    ASSERT_EQ(find("x"), 1);
    // Each tc= field gives way to the fields of the entry it names, without that entry's names.
    // The second ab stays in the text, but lookups take the first.
    EXPECT_STREQ(buffer_, "x|xx:ab=1:cd=2:ef=3:ab=9:");

    // Deep chains each need a buffer of their own until the last returns.
    write(chain(32, std::string(200, 'f') + ":"));
    ASSERT_EQ(find("e0"), 1);
    EXPECT_EQ(get("ab"), "end");
    // "e0:" is 3 characters, each of the 32 steps adds 200 f's and a colon, and "ab=end:" is 7:
    // 6442 in all, below the limit.
    EXPECT_EQ(std::strlen(buffer_), 3 + 32 * 201 + 7);

    // Only the steps of one lookup count.
    write(chain(20));
    // A step count carried over between lookups would pass 32 in the second round, at 40.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(find("e0"), 1);
}

TEST_F(DefsFile, CrlfAcrossBlockBoundary) {
    // The CR is the last byte of the first 8192-byte block, its LF the first of the next.
    std::string first = "y:ab=1:\n";
    // The first line takes 8 characters, "z:ab=" 5 and the backslash with its CR 2, which leaves
    // 8177 q's to fill the block exactly.
    first += "z:ab=" + std::string(8192 - first.size() - 5 - 2, 'q') + "\\\r";
    ASSERT_EQ(first.size(), 8192u);
    write(first + "\n:cd=2:\r\nx:ab=3:\r\n");
    ASSERT_EQ(find("z"), 1);
    EXPECT_EQ(get("cd"), "2");
    // Also looks up the line after the continued one, to show that reading resumes at the right
    // place.
    ASSERT_EQ(find("x"), 1);
    EXPECT_EQ(get("ab"), "3");
}

TEST_F(DefsFile, AnyContentIsSafe) {
    // Binary bytes, NULs and CRs included.
    std::string noise;
    unsigned state = 12345;
    for (int i = 0; i < 300000; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 16);
    }
    write(noise + "\n\nprobe_entry:ab=1:\n");
    std::string errors;
    EXPECT_EQ(find("probe_entry", &errors), 1);
    EXPECT_EQ(get("ab"), "1");
    find("\x01", &errors);
    get("ab");

    // Many entries: the last one is still found.
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "l" + std::to_string(i) + ":ab=" + std::to_string(i) + ":\n";
    write(many);
    ASSERT_EQ(find("l99999"), 1);
    EXPECT_EQ(get("ab"), "99999");

    // A line of a million characters is cut into pieces of 8192 and a
    // dropped character each (122 cuts), and said to be too long once; so
    // is the next long line.
    write(std::string(1000000, 'z') + "\nx:ab=1:\n" + std::string(9000, 'y') + "\nz:ab=2:\n");
    ASSERT_EQ(find("z", &errors), 1);
    EXPECT_EQ(errors, "Vellum entry too long\nVellum entry too long\n");
}

}  // namespace
