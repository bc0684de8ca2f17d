// Variable substitutions (-v FILE): identifiers written as given LaTeX texts.
#ifndef VELLUM_FORMAT_VARIABLES_H
#define VELLUM_FORMAT_VARIABLES_H

#include <cstddef>

namespace format {

constexpr std::size_t variable_line_max = 200;  // characters read per piece of a line

struct variable {
    char* name;      // identifier to replace
    char* value;     // LaTeX text written in its place, unchanged
    variable* next;  // next line's entry, in file order
};

extern variable* variables;  // null when none; every -v replaces the list

// Reads the file into a new list; null for none or a file that cannot be opened.
variable* read_variables(const char* file);

// Releases the list (a run keeps it to its end; a harness that runs the
// program many times releases it between runs).
void release_variables();

// With the identifier at *position of length n: writes its value and advances
// *position by n, returning 0; or writes nothing and returns n.
int put_variable(const char** position, int n);

}  // namespace format

#endif
