// The definitions file reader: finds an entry by name (expanding its tc=
// chain) and answers string and flag capability lookups on it.
#ifndef VELLUM_DEFS_VELLUMDEF_H
#define VELLUM_DEFS_VELLUMDEF_H

#include <cstddef>

namespace defs {

constexpr std::size_t entry_max = 8192;  // characters of one (logical) entry
constexpr int tc_step_limit = 32;        // tc= steps in one lookup

// Reads the entry called name from file into buffer (room for entry_max + 1
// bytes) and makes it the current entry.  1 found, 0 none (or its chain
// failed), -1 when the file cannot be opened.
int defs_find_entry(char* buffer, const char* name, const char* file);

// Decodes string capability code of the current entry into *area (advanced
// past the value and its NUL); null when absent or cancelled.
char* defs_get_string(const char* code, char** area);

// 1 when flag capability code (two characters) is set in the current entry.
int defs_get_flag(const char* code);

}  // namespace defs

#endif
