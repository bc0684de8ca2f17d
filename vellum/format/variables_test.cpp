// Tests of the variable substitutions: the file format (first '=' splits,
// nothing trimmed, the white-space skip, 200-character pieces), the lookup
// under the language's comparison, and replacing one list by another.
#include "tests/unit/written_by.h"
#include "vellum/format/variables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "regexp/regexp.h"

namespace {

using test_support::written_by;

// Checks the substitution list from file to output: text goes into a temporary file,
// read_variables turns it into the list, and put_variable is asked for identifiers while its
// output is captured. The list and the comparison function are globals shared between tests, so
// the fixture sets the comparison before a test and resets both after it. Reading a path that
// cannot be opened is how the tests empty the list.
constexpr const char* missing_file = "/nonexistent/vellum-variables";

class PutVariable : public ::testing::Test {
   protected:
    void SetUp() override { regexp::re_strncmp = regexp::std_strncmp; }
    // Reading the missing file releases the list and returns null, so no test sees the entries of
    // the one before.
    void TearDown() override {
        format::variables = format::read_variables(missing_file);
        regexp::re_strncmp = regexp::std_strncmp;
    }

    // Installs the list read from a file holding `content`, as -v does.
    static void use_file(const std::string& content) {
        // An array and not a literal, because mkstemp writes the final name over the X characters.
        char path[] = "/tmp/variables_test_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
        format::variables = format::read_variables(path);
        unlink(path);
    }

    // What the identifier output writes between "\V{" and "}" for `id`: the
    // substitution, or the identifier's own characters when put_variable
    // declines.  Also checks how far the position moved.
    static std::string lookup(const std::string& id) {
        std::vector<char> line(id.begin(), id.end());
        line.push_back('\0');
        const char* position = line.data();
        int result = 0;
        std::string out = written_by(
            [&] { result = format::put_variable(&position, static_cast<int>(id.size())); });
        if (result == 0) {
            EXPECT_EQ(position, line.data() + id.size()) << id;
            return out;
        }
        EXPECT_EQ(result, static_cast<int>(id.size())) << id;
        EXPECT_EQ(position, line.data()) << id;
        EXPECT_EQ(out, "") << id;
        // Angle brackets mark a declined identifier: x left alone gives <x>, which cannot be taken
        // for a substitution by the value x.
        return "<" + id + ">";
    }
};

struct lookup_row {
    const char* name;
    std::string file;
    std::vector<std::pair<std::string, std::string>> lookups;  // identifier, written
};

TEST_F(PutVariable, FileFormat) {
    const std::string a200(200, 'a');
    const std::string v198(198, 'v');
    // Pieces are 200 characters. "n=" and 198 v fill one exactly, so tail=1 starts the next and
    // becomes an entry of its own; 200 a without an equals sign give no entry, and x=1 is then
    // read as a fresh piece. Indentation survives only at the start of the file, because white
    // space is skipped after a piece, not before the first.
    const lookup_row rows[] = {
        {"exact name only", "xy=2\n", {{"xy", "2"}, {"x", "<x>"}, {"xyz", "<xyz>"}}},
        {"first definition counts", "x=1\nx=2\n", {{"x", "1"}}},
        {"nothing trimmed", "x = 1\n", {{"x", "<x>"}, {"x ", " 1"}}},
        {"first equals sign splits", "x=a=b", {{"x", "a=b"}}},
        {"value written unchanged", "x=\\alpha_{1}$%\n", {{"x", "\\alpha_{1}$%"}}},
        {"empty value", "e=\n", {{"e", ""}}},
        {"lines without equals sign", "plain\n\nx=1\n", {{"x", "1"}, {"plain", "<plain>"}}},
        {"first line keeps its indentation",
         "  x=1\n\t y=2\n",
         {{"  x", "1"}, {"x", "<x>"}, {"y", "2"}}},
        {"empty lines before the first", "\n\n \tx=1\n", {{"x", "1"}}},
        {"line end only", "\n", {{"x", "<x>"}}},
        {"a long line in pieces", a200 + "x=1\n", {{"x", "1"}}},
        {"blanks after a piece skipped", a200 + "  y=2\n", {{"y", "2"}}},
        {"value cut at the piece", "n=" + v198 + "tail=1\n", {{"n", v198}, {"tail", "1"}}},
        {"name of a full piece", a200.substr(1) + "=", {{a200.substr(1), ""}}},
    };
    for (const lookup_row& r : rows) {
        use_file(r.file);
        for (const auto& l : r.lookups) EXPECT_EQ(lookup(l.first), l.second) << r.name;
    }
}

TEST_F(PutVariable, EmptyFilesGiveNoList) {
    for (const char* content : {"", "\n\n", "  \t\n", "no equals here\n"}) {
        use_file(content);
        EXPECT_EQ(format::variables, nullptr) << content;
    }
}

TEST_F(PutVariable, CaseInsensitiveLanguage) {
    use_file("x=1\n");
    EXPECT_EQ(lookup("X"), "<X>");
    // put_variable reads the comparison at lookup time, so the list need not be read again after
    // the switch.
    regexp::re_strncmp = regexp::lc_strncmp;
    EXPECT_EQ(lookup("X"), "1");
    EXPECT_EQ(lookup("x"), "1");
}

TEST_F(PutVariable, LaterFileReplacesList) {
    use_file("x=1\ny=2\n");
    use_file("y=3\n");
    EXPECT_EQ(lookup("x"), "<x>");
    EXPECT_EQ(lookup("y"), "3");
    format::variables = format::read_variables(missing_file);
    EXPECT_EQ(format::variables, nullptr);
    EXPECT_EQ(lookup("y"), "<y>");
}

}  // namespace
