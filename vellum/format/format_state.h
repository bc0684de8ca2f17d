// Program-wide state of the formatter.  The driver resets the per-input part
// (see reset_formatter) before every input; the rest lives for the run.
#ifndef VELLUM_FORMAT_FORMAT_STATE_H
#define VELLUM_FORMAT_FORMAT_STATE_H

#include <cstddef>

#include "vellum/defs/language.h"
#include "vellum/settings.h"

namespace format {

constexpr std::size_t proc_name_size = 8192;  // any name a line can hold, and its NUL
constexpr std::size_t chartab_store_size = 2048;

// ---- Line formatter: which construct the text is inside ----
extern int in_comment;            // a comment is open
extern int comment_is_alternate;  // the open comment began with ab (ends with ae), else cb/ce
extern int in_string;             // a string is open (ends with se, or its form's end)
extern int string_form;           // the open string's form: 1 sb/se, 2 to 5 s2b/s2e to s5b/s5e
extern int in_char_literal;       // a character literal is open (ends with le)

// ---- Procedures and blocks ----
extern int block_depth;          // block nesting, never below 0
extern int pending_proc_blocks;  // headers counted whose opening block token is still to come
extern int open_rb_blocks;       // blocks opened by rb and not yet closed
extern int proc_top;             // innermost open procedure, -1 when none; at most 19
extern char proc_name_stack[settings::proc_stack_size][settings::proc_name_max + 1];  // their names
extern int proc_close_depths[settings::proc_stack_size];  // depth at which each body ends
extern int proc_resumed;  // an inner procedure ended on this line, an outer one stays open
extern char proc_name[proc_name_size];  // name the pb pattern's \p recorded on this line
extern int inline_code;  // formatting inline code of running text: no line is a procedure header

// ---- Special text inside comments ----
extern int comment_code_state;  // 0 none, 1 zb just handled, 2 program text in a comment under way
extern int in_typewriter;       // typewriter text is being written: emit_char uses tt_char_text
using defs::zb_text;            // text of the zb capability, re-emitted for escaped delimiters
using defs::zb_text_size;

// ---- Character output ----
extern int last_char;  // last character written in ordinary mode, 0 at each line's start

// Clears the per-input formatter state (the driver calls it before each input).
void reset_formatter();

}  // namespace format

#endif
