// Character output: every character of program text, file names and
// procedure names reaches the output through emit_char.
#ifndef VELLUM_FORMAT_EMIT_H
#define VELLUM_FORMAT_EMIT_H

namespace format {

extern const char* char_text[256];     // ordinary table; load_chartab may repoint entries
extern const char* tt_char_text[256];  // typewriter table, built in and fixed

// Writes the LaTeX text of one character (bytes above 0x7F may come negative).
void emit_char(int c);

// Writes each character of s through emit_char; null writes nothing.
void emit_string(const char* s);

// Applies the chartab entry that the driver's lookup left in text_buffer.
void load_chartab();

// The same on a given entry text (names, colon, items).
void load_chartab_text(const char* entry);

}  // namespace format

#endif
