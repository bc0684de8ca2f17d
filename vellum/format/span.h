// The span writer: stretches of a line as code (keywords, identifiers,
// numbers marked) or as plain text, with column marks for tabs and blank runs.
#ifndef VELLUM_FORMAT_SPAN_H
#define VELLUM_FORMAT_SPAN_H

namespace format {

// Writes from through to (both included; empty when from > to); plain 0 = code, 1 = plain.
void emit_span(const char* from, const char* to, int plain);

// Length n of the identifier at s: +n for a keyword, -n otherwise.
int keyword_length(const char* s);

// Display columns of the characters from `from` up to (not including) `to`.
int text_columns(const char* from, const char* to);

// Copies every byte from through to unchanged; nothing when from > to.
void write_raw_span(const char* from, const char* to);

}  // namespace format

#endif
