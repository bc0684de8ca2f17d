// The usage text and the two-column list of the languages that the
// definitions file offers (-s).  Tested by the golden cases under
// tests/golden/driver/.
#include "vellum/driver/help.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "vellum/settings.h"

namespace driver {

using namespace settings;

namespace {

// Prints the usage text, and the languages found in the definitions file in two columns. For the
// list, the file is read line by line; each line that starts an entry goes to add_language_entry,
// which splits it into a name and synonyms and appends a node to a linked list. Reading stops at
// the end marker or the end of the file. The list is then printed by two pointers, one starting at
// its middle, and freed.
constexpr std::size_t list_line_size = 8192;  // a longer line is read in pieces
constexpr const char* end_marker = "EndOfLanguageDefinitions";

// One language of the list, in file order.
struct language_entry_node {
    // The first word of the entry's line.
    std::string name;
    std::string synonyms;  // the other names joined with ", ", or empty
    // list_languages owns the nodes and deletes them after printing.
    language_entry_node* next = nullptr;
};

// Backslash and newline are included so that the end of a continued line is not taken for a word.
// Blanks are not, so a name may contain them.
bool is_separator(char c) {
    return c == '|' || c == ':' || c == '\\' || c == '\n';
}

// Appends the language whose entry begins with this line, unless the line is
// a comment or empty or holds no word.
void add_language_entry(const char* line, language_entry_node** tail, int* count) {
    if (line[0] == '#' || line[0] == '\n') return;
    const char* p = line;
    language_entry_node* entry = nullptr;
    while (*p) {
        while (*p && is_separator(*p)) ++p;
        // Separators at the end of the line lead here, so no empty word is added.
        if (!*p) break;
        const char* word = p;
        while (*p && !is_separator(*p)) ++p;
        // The node is made at the first word, so a line of separators alone leaves none.
        // "pascal|p:\" gives the name "pascal" and the synonyms "p".
        if (!entry) {
            entry = new language_entry_node;
            entry->name.assign(word, p - word);
        } else {
            if (!entry->synonyms.empty()) entry->synonyms += ", ";
            entry->synonyms.append(word, p - word);
        }
    }
    if (!entry) return;
    (*tail)->next = entry;
    *tail = entry;
    // The end marker is counted too when it is read; the row count in list_languages relies on
    // that.
    ++*count;
}

}  // namespace

void print_usage() {
    std::fputs(
        "vellum -- general purpose \"pretty printer\" for use with LaTeX.\n"
        "usage:  vellum  [options] <name> ...\n"
        "-e     process embedded text in a LaTeX file\n"
        "-i     format source code for inclusion in a LaTeX document.\n"
        "-n     don't boldface keywords.\n"
        "-a     don't treat @, etc. specially in LaTeX.\n"
        "-c     don't treat @, etc. specially in comments.\n"
        "-      take input from standard input.\n"
        "-o <file>     write to file (instead of standard output).\n"
        "-t <width>    change tab width (default 8).\n"
        "-h <header>   specifies text in header (default: none).\n"
        "-v <varfile>  take variable substitutions from file.\n"
        "-d <deffile>  use a different language definitions file, default:\n",
        stdout);
    // This is the path in force, so VELLUMDEF, or a -d given before --help, shows up here.
    std::printf("              \"%s\"\n", defs_path);
    std::fputs(
        "-l<language>  choose the language to use.\n"
        "-s     show a list of currently known languages.\n"
        "\n"
        "If neither -e nor -i are specified, a complete LaTeX-file is produced.\n"
        "\n",
        stdout);
}

void list_languages() {
    std::fputs(
        "When specifying a language case is insignificant. You can use the\n"
        "name of the language, or, where available, one of the synonyms in\n"
        "parantheses. Thus the following are legal and mark Tcl/Tk, Pascal\n"
        "and Fortran input, respectively:\n"
        "   vellum -ltcl/tk ...\n"
        "   vellum -lpaSCAL ...\n"
        "   vellum -lf ...\n"
        "The list of languages currently available in your vellumdef file:\n",
        stdout);
    std::FILE* f = open_settings_file(defs_path);
    if (!f) {
        std::fflush(stdout);
        message("cannot find vellumdef file `%s'", defs_path);
        return;
    }
    language_entry_node head;  // dummy, never printed
    language_entry_node* tail = &head;
    int count = 0;
    static char line[list_line_size];
    bool first = true;
    bool continues = false;  // the line before ended with a backslash
    while (std::fgets(line, sizeof line, f)) {
        std::size_t len = std::strlen(line);
        // A carriage return before the newline belongs to the line end.
        if (len >= 2 && line[len - 2] == '\r' && line[len - 1] == '\n') {
            line[len - 2] = '\n';
            line[--len] = '\0';
        }
        if (first || !continues) add_language_entry(line, &tail, &count);
        first = false;
        continues = !(std::strcmp(line, "\n") == 0) && len >= 2 && line[len - 2] == '\\';
        if (tail != &head && tail->name == end_marker) break;
    }
    std::fclose(f);

    int rows = count / 2;
    language_entry_node* left = head.next;
    language_entry_node* right = left;
    // The right column starts after 38 characters, or further right when a
    // left name and its synonyms need it, so that two blanks at least stand
    // between the columns of every row.
    std::size_t column = 30;
    for (int i = 0; i < rows && right; ++i) {
        column = std::max(column, right->name.size() + right->synonyms.size() + 2);
        right = right->next;
    }
    for (int i = 0; i < rows; ++i) {
        std::printf("    %s", left->name.c_str());
        if (!left->synonyms.empty()) {
            std::printf("  (%s)", left->synonyms.c_str());
        } else {
            std::fputs("    ", stdout);
        }
        for (std::size_t w = left->name.size() + left->synonyms.size(); w < column; ++w)
            std::putchar(' ');
        if (right && right != tail) {
            std::fputs(right->name.c_str(), stdout);
            if (!right->synonyms.empty()) std::printf("  (%s)", right->synonyms.c_str());
        }
        std::putchar('\n');
        left = left->next;
        if (right) right = right->next;
    }
    while (language_entry_node* node = head.next) {
        head.next = node->next;
        delete node;
    }
}

}  // namespace driver
