// Special text inside comments: whole-line LaTeX comments, LaTeX text, TeX
// math, typewriter text and program text within a comment.
#ifndef VELLUM_FORMAT_SPECIALS_H
#define VELLUM_FORMAT_SPECIALS_H

namespace format {

struct line_state;

// Whole-line LaTeX comment test: true when the line was written completely.
bool tex_comment_line(const char* line);

// Special-text step at the start of the comment step.  Returns the new
// position when it handled an opener, or null when none occurs in the rest
// of the line (the comment step then searches the comment end).
const char* special_text_step(line_state* line, const char* p);

// Program-text-in-comment checks on the matches that the program-text step
// has just searched (line->matches).  Returns the new position when they
// finished the step, or null to let the step go on with its choice.
const char* code_in_comment_checks(line_state* line, const char* p);

}  // namespace format

#endif
