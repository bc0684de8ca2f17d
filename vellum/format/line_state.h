// The state of one formatted line.  format_line makes one on its stack and
// hands it by pointer to every step that writes the line (the program-text
// step, the special-text step and its checks, the span writer).  All it
// holds is good for that line only and ends with it, so no memo or cache in
// it needs a rule for when it goes stale.
#ifndef VELLUM_FORMAT_LINE_STATE_H
#define VELLUM_FORMAT_LINE_STATE_H

#include "vellum/format/out.h"

namespace format {

// The patterns that the program-text step searches, in the order of the
// tables below.
enum code_pattern {
    M_BE,                // be: block end
    M_BB,                // bb: block begin
    M_RB,                // rb: block token of a procedure
    M_CB,                // cb: comment begin
    M_AB,                // ab: alternate comment begin
    M_SB,                // sb: string begin
    M_LB,                // lb: character literal begin
    M_S2,                // s2b to s5b: the further kinds of string
    M_S3,
    M_S4,
    M_S5,
    code_pattern_count,  // how many there are
};

// The matches the program-text step has just searched, for the checks.
struct code_matches {
    const char* start[code_pattern_count];  // match starts (null: no match)
    const char* end[code_pattern_count];    // match ends
};

// What one search of the program-text step found on the line: the leftmost
// match from `from`, or none.
struct search_memo {
    const char* from = nullptr;  // null: not searched yet on this line
    const char* start = nullptr;
    const char* end = nullptr;
};

struct keyword_index;  // the span writer's keyword table by first character

struct line_state {
    line_output gathered;  // the line's output gathers in the line buffer while this lives

    search_memo memos[code_pattern_count];  // the program-text step's last search of each pattern
    code_matches matches;                   // what the program-text step found at its position

    // The span writer's, found on first use in the line (l_id and the
    // keyword table do not change while a line is formatted).
    bool ids_checked = false;              // the identifier set is known to be current
    bool index_checked = false;            // `index` is the answer for the current table
    const keyword_index* index = nullptr;  // null: the table is searched word by word

    // The last column mark of the line: the first mark of a later span goes
    // on from it.
    const char* mark_start = nullptr;  // the line start its column was counted from
    const char* mark_at = nullptr;     // where its walk ended; null: no mark to go on from
    int mark_column = 0;
};

// The line end at or after p (the newline), or the terminating NUL when the
// text has none (inline code).
inline const char* line_end(const char* p) {
    while (*p != '\0' && *p != '\n') ++p;
    return p;
}

}  // namespace format

#endif
