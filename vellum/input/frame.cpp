// The document frame: built-in preamble texts, decoding of a preamble entry
// of the definitions file, and writing a text with the file-name placeholder.
// Tested by the golden cases under tests/golden/driver/.
#include "vellum/input/frame.h"

#include <cstring>

#include "vellum/format/emit.h"
#include "vellum/format/out.h"
#include "vellum/settings.h"

namespace input {

// Holds the texts that frame the output and writes them. set_default_preambles fills the buffers
// with the built-in texts, decode_preamble replaces one of them by the entry in
// settings::text_buffer, and put_preamble writes a text with the current file name at each
// placeholder. The defaults must be set first, since setting them later would overwrite decoded
// entries.
char firstpreamble_text[preamble_size];
char filepreamble_text[preamble_size];
char configuration_text[preamble_size];
char postamble_text[preamble_size];

namespace {

constexpr const char builtin_firstpreamble[] =
    "\\documentclass[a4paper]{article}\n"
    "\\usepackage[procnames,noindent]{vellum}\n"
    "\\usepackage{fancyhdr}\n"
    "\\pagestyle{fancy}\n"
    "\\begin{document}\n";
constexpr const char builtin_filepreamble[] =
    "\\lhead[\\fancyplain{}{\\bf\\thepage}]{\\fancyplain{}{\\bf \f}}\n"
    "\\rhead[\\fancyplain{}{\\bf \f}]{\\fancyplain{}{\\bf\\thepage}}\n"
    "\\cfoot{}\n";
constexpr const char builtin_postamble[] = "\\end{document}\n";

static_assert(sizeof builtin_firstpreamble <= preamble_size, "built-in text fits");
static_assert(sizeof builtin_filepreamble <= preamble_size, "built-in text fits");

}  // namespace

void set_default_preambles() {
    // sizeof counts the terminating null, so each copy is a complete string.
    std::memcpy(firstpreamble_text, builtin_firstpreamble, sizeof builtin_firstpreamble);
    std::memcpy(filepreamble_text, builtin_filepreamble, sizeof builtin_filepreamble);
    std::memcpy(postamble_text, builtin_postamble, sizeof builtin_postamble);
    configuration_text[0] = '\0';
}

void decode_preamble(char* destination) {
    const char* s = std::strchr(settings::text_buffer, ':');
    // Only the first colon separates; later ones belong to the text. Without a colon s points at
    // the null and the destination becomes empty.
    s = s ? s + 1 : settings::text_buffer + std::strlen(settings::text_buffer);
    std::size_t n = 0;
    bool cut = false;
    destination[0] = '\0';
    while (*s) {
        char c = *s++;
        if (c == '\\') {
            char e = *s;
            if (e == 'n') {
                c = '\n';
            } else if (e == 't') {
                c = '\t';
            } else if (e == 'f') {
                c = file_name_placeholder;
            } else if (e == '\\') {
                c = '\\';
            } else {
                settings::message("Bad preamble entry: incorrect '\\'");
                // A backslash at the very end has nothing after it; stepping on would pass the
                // null. Any other unknown pair is dropped whole and decoding goes on.
                if (e == '\0') break;
                ++s;
                continue;
            }
            ++s;
        }
        // Keeps one place for the null, so at most preamble_size - 1 characters are stored.
        if (n + 1 >= preamble_size) {
            cut = true;
            break;
        }
        destination[n++] = c;
        // Ending the text after each character leaves a valid string however the loop is left.
        destination[n] = '\0';
    }
    if (cut)
        settings::message("preamble entry longer than %zu characters: the rest is left out",
                          preamble_size - 1);
}

void put_preamble(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == file_name_placeholder) {
            format::emit_string(settings::file_name);
        } else {
            // The cast keeps bytes above 127 from becoming negative values.
            format::out_char(static_cast<unsigned char>(*p));
        }
    }
}

}  // namespace input
