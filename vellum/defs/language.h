// Language setup: turns a language's definitions entry into the settings that
// the formatter, the keyword test and the matcher work with.
#ifndef VELLUM_DEFS_LANGUAGE_H
#define VELLUM_DEFS_LANGUAGE_H

#include <cstddef>

#include "vellum/settings.h"

namespace defs {

using settings::language_name_max;  // characters of a language name
constexpr std::size_t keyword_table_size = 4096;  // pointers, the last one null: 4095 words
constexpr const char* no_language = "xQx";     // sentinel: no language chosen yet

// Compiled capability patterns of the current language, null when absent.
struct language_patterns {
    char* pb;  // procedure header; its \p records the name
    char* np;  // a pb line that also matches this is no header
    char* cb;  // comment begin
    char* ce;  // comment end
    char* ab;  // begin of the second kind of comment
    char* ae;  // end of the second kind of comment
    char* sb;  // string begin
    char* se;  // string end
    char* bb;  // block begin
    char* be;  // block end
    char* lb;  // character literal begin
    char* le;  // character literal end
    char* zb;  // program text inside a comment: begin
    char* ze;  // program text inside a comment: end
    char* tb;  // LaTeX text inside a comment: begin
    char* te;  // LaTeX text inside a comment: end
    char* mb;  // TeX math inside a comment: begin
    char* me;  // TeX math inside a comment: end
    char* vb;  // typewriter text inside a comment: begin
    char* ve;  // typewriter text inside a comment: end
    char* rb;  // begin of a block that is no procedure body
    // Further string forms, each with its own end: a language with more
    // kinds of strings than sb/se and lb/le can tell apart (Python's four
    // quotes, JavaScript's template and regular expression literals).
    char* s2b;
    char* s2e;
    char* s3b;
    char* s3e;
    char* s4b;
    char* s4e;
    char* s5b;
    char* s5e;
};
constexpr int further_string_forms = 4;  // s2b/s2e to s5b/s5e

// ---- Language settings, rewritten by every setup_language ----
extern char language_name[language_name_max + 1];  // "xQx" until chosen; -l and %# copy into it
extern language_patterns pat;                      // the compiled patterns
extern const char* keywords[keyword_table_size];   // kw words in keyword_storage, null-ended
extern int l_onecase;                              // oc: the language ignores case
extern int l_cfunc;                                // cf: C-style procedure headers
extern int l_toplevel;                             // tl: headers only outside all blocks
extern char l_escape;                              // escape before a zb delimiter: backslash
extern char* at_pattern;                           // compiled "@" (embedded mode)
extern char* percent_pattern;                      // compiled "%" (embedded mode)

// The text of the zb capability, kept for the formatter, which writes it back
// for an escaped delimiter.
constexpr std::size_t zb_text_size = 1024;  // the text and its NUL
extern char zb_text[zb_text_size];

// Reads the entry of language_name (guessing it from file_name through the
// "extensions" entry while it holds the sentinel) and installs its settings.
// When the file or the entry is missing it says so on standard error and
// returns false, with the settings of the language in force untouched (only
// a guess is left in language_name); the caller ends the run.
bool setup_language();

// Releases the patterns and the identifier set of the language in force and
// clears the settings that point at them (a setup releases those of the
// language before it); a harness that runs the program many times in one
// process releases them between runs.
void release_languages();

}  // namespace defs

#endif
