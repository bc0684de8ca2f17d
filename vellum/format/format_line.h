// The line formatter: one line of program text becomes one line of LaTeX.
#ifndef VELLUM_FORMAT_FORMAT_LINE_H
#define VELLUM_FORMAT_FORMAT_LINE_H

namespace format {

// Formats the NUL-terminated line (with its line end, or a piece of inline
// code without one) and writes it to standard output.
void format_line(const char* line);

// Writes the characters from `from` up to the one before `end` through
// emit_span; nothing when the stretch is empty.
void emit_until(const char* from, const char* end, int plain);

// The line end at or after p (the newline), or the terminating NUL when the
// text has none (inline code).
const char* line_end(const char* p);

}  // namespace format

#endif
