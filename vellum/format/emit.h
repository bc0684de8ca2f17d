// Character output: every character of program text, file names and
// procedure names reaches the output through emit_char.
#ifndef VELLUM_FORMAT_EMIT_H
#define VELLUM_FORMAT_EMIT_H

#include <cstddef>

namespace format {

extern const char* char_text[256];     // ordinary table; repointed only by load_chartab*
extern const char* tt_char_text[256];  // typewriter table, built in and fixed

// Writes the LaTeX text of one character (bytes above 0x7F may come negative).
void emit_char(int c);

// Writes the n characters from s exactly as n calls of emit_char would, with
// the characters that stand for themselves copied in stretches.
void emit_run(const char* s, std::size_t n);

// Writes each character of s through emit_char; null writes nothing.
void emit_string(const char* s);

// Applies the chartab entry that the driver's lookup left in text_buffer.
void load_chartab();

// The same on a given entry text (names, colon, items).
void load_chartab_text(const char* entry);

}  // namespace format

#endif
