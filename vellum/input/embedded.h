// Embedded-code directives: the marker language of LaTeX documents that vellum -e reads.
#ifndef VELLUM_INPUT_EMBEDDED_H
#define VELLUM_INPUT_EMBEDDED_H

namespace input {

// The block nesting and procedure stack of the formatter, kept while inline
// code is formatted: a phrase of running text never opens a procedure, nor
// changes the nesting that the display listings around it see.
struct nesting {
    int block_depth = 0;
    int pending_proc_blocks = 0;
    int open_rb_blocks = 0;
    int proc_top = -1;
};

// Where the pieces of a line longer than the line buffer go: where its
// first piece went.
enum class line_kind {
    text,     // LaTeX text, with its "@" phrases
    raw,      // written as it stands (after "%=" or a closing marker)
    code,     // a code line of the open listing
    argument  // the argument of a directive, which the first piece took
};

// State of the open listing; one per call of process_input.
struct listing_state {
    int inline_listing = 0;   // opened by "%(" (else "%[")
    char closing_char = ']';  // closes the open listing after a percent sign
    nesting outside;          // the nesting before an inline listing
    line_kind kind = line_kind::text;  // what the line under way is
    bool cut = false;         // the rest of the piece in hand's line follows
    bool text_comment = false;  // the text line under way has reached a LaTeX comment
};

// Handles one line of an embedded document (read, counted, last_char
// cleared), or one piece of a longer line: a piece that continues a line
// (continued) is never a directive; the line end that the reading loop gave
// a cut piece, which the rest of its line follows, stays out of text.
void embedded_line(char* line, listing_state* ls, bool continued, bool cut);

// At the end of an embedded document with a listing still open: says so and
// writes what the listing's closing marker would, so that the output typesets.
void close_open_listing(const listing_state& ls);

}  // namespace input

#endif
