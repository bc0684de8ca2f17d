// Language setup: the language's entry becomes the program-wide settings of
// the formatter, the keyword test and the matcher.
#include "vellum/defs/language.h"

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
int (*proc_header_test)(const char* line) = nullptr;

}  // namespace defs
