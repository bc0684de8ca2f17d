// Embedded-code directives: the marker language of LaTeX documents that vellum -e reads.
#ifndef VELLUM_INPUT_EMBEDDED_H
#define VELLUM_INPUT_EMBEDDED_H

namespace input {

// State of the open listing; one per call of process_input.
struct listing_state {
    int inline_listing = 0;   // opened by "%(" (else "%[")
    char closing_char = ']';  // closes the open listing after a percent sign
};

// Handles one line of an embedded document (read, counted, last_char cleared).
void embedded_line(char* line, listing_state* ls);

}  // namespace input

#endif
