// Program-wide settings, limits and shared buffers of vellum: the bottom
// layer, which every subsystem reads by these names.  The driver sets them
// from the options and resets them per input; this file includes nothing of
// vellum but the limits it shares with vellumtex, so every subsystem only
// looks down.
#ifndef VELLUM_SETTINGS_H
#define VELLUM_SETTINGS_H

#include <cstddef>
#include <cstdio>

#include "vellum/limits.h"

namespace settings {

// ---- Limits (each a real bound: longer values are refused, never overrun) ----
constexpr std::size_t file_name_max = 199;      // characters of an input's name
constexpr std::size_t defs_path_max = 192;      // characters of the definitions path
constexpr std::size_t text_buffer_max = 8192;   // characters of a line or an entry
constexpr std::size_t line_read_max = 8191;     // characters read per piece of a line
constexpr std::size_t entry_area_size = 16384;  // language_entry and keyword_storage
constexpr std::size_t proc_stack_size = 20;     // procedures open at the same time
constexpr std::size_t proc_name_max = 80;       // characters kept of a stacked name

constexpr const char* version = "3.66";

// Self-patchable default path: "DeFsBuF" then the 193-byte path field.  It
// sits in initialised data so that -d! can find and rewrite it in a copy of
// the program file.
constexpr std::size_t defs_marker_length = 7;
constexpr std::size_t defs_path_buffer_size = 200;
extern char defs_path_buffer[defs_path_buffer_size];

extern char file_name[file_name_max + 1];  // current input's name or "stdin"; includes swap it
extern char* const defs_path;              // = defs_path_buffer + 7; VELLUMDEF and -d copy into it
extern char* const text_buffer;  // shared line / entry area; the byte before it is always 0
extern char* language_entry;     // 16384 heap bytes for the language and extensions entries
extern char* keyword_storage;    // 16384 heap bytes holding the decoded kw list

extern int embedded_mode;     // -e; includes clear and restore it
extern int no_keywords_option;  // -n, counted up; never cleared
extern int no_keywords;         // -n given, or the language in force has no kw
extern int comment_specials;  // -c 0, +c 1: special text inside comments
extern int text_specials;     // -a 0, +a 1: copied into at_inline per input
extern int at_inline;         // "@" phrases recognised in embedded text; per input, %@ changes it
extern int tab_width;         // -t, default 8, always at least 1
extern int line_number;       // line of the current input; 0 before each input
extern int in_code;           // an embedded listing (or include) is open; 0 before each input
extern int run_status;        // 1 once a fault was reported that lets the run go on to its end

// One line on standard error, printf-style, the newline added here.
void message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// True when fd stands on the regular file that standard output writes to,
// or on the file that the output of the -o in force will replace: reading
// the first would read the program's own output, which grows ahead of the
// reader without end; reading the second would read what is being replaced.
bool is_output_file(int fd);

// Records the regular file named name as the one the output will replace;
// none when name is null or names no regular file.
void set_replaced_file(const char* name);

// Opens a file that the run reads its settings from (the definitions file,
// a -v file) for reading.  One that is no regular file (a device, a pipe,
// a folder) is refused with a message, before anything reads it: it may
// never end, or block until a writer comes.  Null when refused or when it
// cannot be opened (errno then tells).
std::FILE* open_settings_file(const char* path);

// Copies src into dst of size cap; returns false (dst untouched) when it does not fit.
bool copy_bounded(char* dst, std::size_t cap, const char* src);

}  // namespace settings

#endif
