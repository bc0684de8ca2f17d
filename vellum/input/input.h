// The reading loop: an input stream line by line, each line to the line
// formatter or, in embedded mode, to the embedded-code directives.
#ifndef VELLUM_INPUT_INPUT_H
#define VELLUM_INPUT_INPUT_H

#include <cstdio>

namespace input {

// Lines handed to the line formatter since the current embedded listing or
// included input began; "%*" reads it.
extern int code_line_count;

// Reads the stream to its end (does not close it) and writes the LaTeX.
// Returns 0, or the errno of a read error, which ends the reading: the
// text after it is never taken for the end of the input.
int process_input(std::FILE* stream);

// Code-line handling of one line from position p: form feed, count, format,
// continuation mark.  A piece that continues a line longer than the line
// buffer (continued) has no first column, so no form feed there makes a page.
void code_line(char* p, bool continued = false);

}  // namespace input

#endif
