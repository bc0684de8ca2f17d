// Language setup: the language's entry becomes the program-wide settings of
// the formatter, the keyword test and the matcher.  Offers setup_language and
// defines those settings; tested in language_test.cpp and by the golden
// cases under tests/golden/defs/.
#include "vellum/defs/language.h"

#include <cstdlib>
#include <cstring>

#include "regexp/regexp.h"
#include "vellum/defs/vellumdef.h"
#include "vellum/settings.h"

namespace defs {

char language_name[language_name_max + 1] = "xQx";
language_patterns pat = {};
const char* keywords[keyword_table_size] = {nullptr};
int l_onecase = 0;
int l_cfunc = 0;
int l_toplevel = 0;
char l_escape = '\\';
char* at_pattern = nullptr;
char* percent_pattern = nullptr;
char zb_text[zb_text_size];

namespace {

constexpr const char* default_id = "_";  // identifier characters of a language without id

// The zb value is decoded here first: it may be as long as its entry, and
// only a value that fits is copied on into zb_text.
char zb_scratch[entry_max + 1];

// A language set up again, by a "%#" switch or for the next input, releases
// the patterns and the identifier set of the one before: nothing keeps a
// pointer to them between lines, and a run of many switches or many files
// then needs no more memory than one.
void retire(char* setting, bool is_id = false) {
    if (is_id) {
        delete[] setting;
    } else {
        std::free(setting);
    }
}

char* own_id = nullptr;  // the identifier set that the last setup copied, if any

// The pattern capabilities, in the order they are read.
struct pattern_capability {
    const char* code;
    char* language_patterns::*slot;
};
constexpr pattern_capability pattern_capabilities[] = {
    {"pb", &language_patterns::pb}, {"np", &language_patterns::np}, {"cb", &language_patterns::cb},
    {"ce", &language_patterns::ce}, {"ab", &language_patterns::ab}, {"ae", &language_patterns::ae},
    {"sb", &language_patterns::sb}, {"se", &language_patterns::se}, {"bb", &language_patterns::bb},
    {"be", &language_patterns::be}, {"lb", &language_patterns::lb}, {"le", &language_patterns::le},
    {"zb", &language_patterns::zb}, {"ze", &language_patterns::ze}, {"tb", &language_patterns::tb},
    {"te", &language_patterns::te}, {"mb", &language_patterns::mb}, {"me", &language_patterns::me},
    {"vb", &language_patterns::vb}, {"ve", &language_patterns::ve}, {"rb", &language_patterns::rb},
    {"s2b", &language_patterns::s2b}, {"s2e", &language_patterns::s2e},
    {"s3b", &language_patterns::s3b}, {"s3e", &language_patterns::s3e},
    {"s4b", &language_patterns::s4b}, {"s4e", &language_patterns::s4e},
    {"s5b", &language_patterns::s5b}, {"s5e", &language_patterns::s5e},
};

char* heap_copy(const char* text) {
    std::size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The value of capability `code` in the entry `entry`, or null; the value
// lies in text_buffer.  *known is set when the entry exists.
const char* lookup_in(const char* entry, const char* code, bool* known) {
    if (defs_find_entry(settings::language_entry, entry, settings::defs_path) != 1) return nullptr;
    *known = true;
    if (*code == '\0') return nullptr;
    char* area = settings::text_buffer;
    return defs_get_string(code, &area);
}

// A guessed name that does not fit language_name is refused.
const char* fitting(const char* guess, const char* what, const char* key) {
    if (guess == nullptr || std::strlen(guess) <= language_name_max) return guess;
    settings::message("language name for %s %s longer than %zu characters: %s", what, key,
                      language_name_max, guess);
    return "c";
}

// The language for file_name: by its whole name (the "filenames" entry:
// Makefile, CMakeLists.txt), else by its extension (the "extensions"
// entry); "c" whenever neither gives a usable answer.  A named file that
// a definitions file with either entry does not know is told so.
const char* guess_language() {
    const char* slash = std::strrchr(settings::file_name, '/');
    const char* base = slash != nullptr ? slash + 1 : settings::file_name;
    const char* dot = std::strrchr(settings::file_name, '.');
    bool known = false;  // the file has an entry of file names or extensions
    const char* guess = nullptr;
    if (*base != '\0') guess = fitting(lookup_in("filenames", base, &known), "file", base);
    if (guess == nullptr) {
        const char* extension = dot != nullptr ? dot + 1 : "";
        guess = fitting(lookup_in("extensions", extension, &known), "extension", extension);
    }
    if (guess != nullptr) return guess;
    if (known && settings::file_name[0] != '\0')
        settings::message("no language for `%s': formatting it as C; name one with -l",
                          settings::file_name);
    return "c";
}

// Cuts the decoded kw value into words in place and fills the keyword table.
void split_keywords(char* words) {
    std::size_t count = 0;
    char* p = words;
    while (*p != '\0') {
        if (is_blank(*p)) {
            *p++ = '\0';
            continue;
        }
        if (count == keyword_table_size - 1) {
            settings::message("more than %zu keywords for language %s: the rest are ignored",
                              keyword_table_size - 1, language_name);
            break;
        }
        keywords[count++] = p;
        while (*p != '\0' && !is_blank(*p)) ++p;
    }
    keywords[count] = nullptr;
}

// The zb pattern, its text kept in zb_text; a value too long for zb_text
// counts as absent, and zb_text then keeps its old text.
char* read_zb() {
    char* area = zb_scratch;
    const char* value = defs_get_string("zb", &area);
    if (value == nullptr) return nullptr;
    if (!settings::copy_bounded(zb_text, zb_text_size, value)) {
        settings::message("capability zb of language %s longer than %zu characters: ignored",
                          language_name, zb_text_size - 1);
        return nullptr;
    }
    return regexp::convexp(zb_text);
}

}  // namespace

bool setup_language() {
    if (std::strcmp(language_name, no_language) == 0) {
        // The guess may lie in text_buffer, which nothing overwrites before this copy.
        const char* guess = guess_language();
        std::memmove(language_name, guess, std::strlen(guess) + 1);
    }

    int found = defs_find_entry(settings::language_entry, language_name, settings::defs_path);
    if (found < 0) {
        settings::message("cannot find vellumdef file `%s'", settings::defs_path);
        return false;
    }
    if (found == 0) {
        settings::message("no entry for language %s", language_name);
        return false;
    }

    char* area = settings::keyword_storage;
    char* words = defs_get_string("kw", &area);
    // A language without kw turns keyword marking off while it is in force;
    // only -n turns it off for the rest of the run.
    if (words != nullptr) split_keywords(words);
    settings::no_keywords = settings::no_keywords_option != 0 || words == nullptr ? 1 : 0;

    for (const pattern_capability& capability : pattern_capabilities) {
        char* compiled;
        if (std::strcmp(capability.code, "zb") == 0) {
            compiled = read_zb();
        } else {
            area = settings::text_buffer;
            compiled = regexp::convexp(defs_get_string(capability.code, &area));
        }
        retire(pat.*capability.slot);
        pat.*capability.slot = compiled;
    }

    area = settings::text_buffer;
    const char* id = defs_get_string("id", &area);
    char* old_id = own_id;
    own_id = id != nullptr ? heap_copy(id) : nullptr;
    regexp::l_id = own_id != nullptr ? own_id : default_id;
    retire(old_id, true);

    // Both texts are fixed, so their compiled form from an earlier setup is reused.
    if (at_pattern == nullptr) at_pattern = regexp::convexp("@");
    if (percent_pattern == nullptr) percent_pattern = regexp::convexp("%");
    l_escape = '\\';

    l_cfunc = defs_get_flag("cf");
    l_onecase = defs_get_flag("oc");
    regexp::re_strncmp = l_onecase ? regexp::lc_strncmp : regexp::std_strncmp;
    l_toplevel = defs_get_flag("tl");
    return true;
}

void release_languages() {
    for (const pattern_capability& capability : pattern_capabilities) {
        std::free(pat.*capability.slot);
        pat.*capability.slot = nullptr;
    }
    std::free(at_pattern);
    std::free(percent_pattern);
    at_pattern = percent_pattern = nullptr;
    if (regexp::l_id == own_id) regexp::l_id = default_id;
    delete[] own_id;
    own_id = nullptr;
    keywords[0] = nullptr;
}

}  // namespace defs
