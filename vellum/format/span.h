// The span writer: stretches of a line as code (keywords, identifiers,
// numbers marked) or as plain text, with column marks for tabs and blank runs.
#ifndef VELLUM_FORMAT_SPAN_H
#define VELLUM_FORMAT_SPAN_H

namespace format {

struct line_state;

// Writes from through to (both included; empty when from > to); plain 0 = code, 1 = plain.
// line is the formatted line the span belongs to, or null for a span
// outside one (then nothing found for one span serves the next).
void emit_span(line_state* line, const char* from, const char* to, int plain);

// Writes the characters from `from` up to the one before `end` through
// emit_span; nothing when the stretch is empty.
void emit_until(line_state* line, const char* from, const char* end, int plain);

// Length n of the identifier at s: +n for a keyword, -n otherwise.
int keyword_length(const char* s);

// Display columns of the characters from `from` up to (not including) `to`.
int text_columns(const char* from, const char* to);

// Copies every byte from through to unchanged; nothing when from > to.
void write_raw_span(const char* from, const char* to);

}  // namespace format

#endif
