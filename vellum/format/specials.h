// Special text inside comments: whole-line LaTeX comments, LaTeX text, TeX
// math, typewriter text and program text within a comment.
#ifndef VELLUM_FORMAT_SPECIALS_H
#define VELLUM_FORMAT_SPECIALS_H

namespace format {

// Whole-line LaTeX comment test: true when the line was written completely.
bool tex_comment_line(const char* line);

// Writes the LaTeX text of a whole-line LaTeX comment; false when its te
// match does not end at the comment end (nothing written then).
bool write_tex_comment_line(const char* text, const char* comment_end);

// Special-text step at the start of the comment step.  Returns the new
// position when it handled an opener, or null when none occurs in the rest
// of the line (the comment step then searches the comment end).
const char* special_text_step(const char* p);

// The matches the program-text step has just searched, for the checks.
struct code_matches {
    const char* start[11];  // match starts of be, bb, rb, cb, ab, sb, lb, s2b..s5b (null: none)
    const char* end[11];    // match ends
};
enum { M_BE, M_BB, M_RB, M_CB, M_AB, M_SB, M_LB, M_S2, M_S3, M_S4, M_S5, M_COUNT };

// Program-text-in-comment checks.  Returns the new position when they
// finished the step, or null to let the step go on with its choice.
const char* code_in_comment_checks(const char* p, const code_matches& m);

}  // namespace format

#endif
