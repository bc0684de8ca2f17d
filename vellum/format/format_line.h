// The line formatter: one line of program text becomes one line of LaTeX.
#ifndef VELLUM_FORMAT_FORMAT_LINE_H
#define VELLUM_FORMAT_FORMAT_LINE_H

namespace format {

// Formats the NUL-terminated line (with its line end, or a piece of inline
// code without one) and writes it to standard output.
void format_line(const char* line);

}  // namespace format

#endif
