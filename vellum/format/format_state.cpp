// Definitions of the formatter's program-wide state and its per-input reset.
#include "vellum/format/format_state.h"

#include "regexp/regexp.h"

namespace format {

int in_comment = 0;
int comment_is_alternate = 0;
int in_string = 0;
int string_form = 1;
int in_char_literal = 0;

int block_depth = 0;
int pending_proc_blocks = 0;
int open_rb_blocks = 0;
int proc_top = -1;
char proc_name_stack[settings::proc_stack_size][settings::proc_name_max + 1];
int proc_close_depths[settings::proc_stack_size];
int proc_resumed = 0;
char proc_name[proc_name_size];
int inline_code = 0;

int comment_code_state = 0;
int in_typewriter = 0;

int last_char = 0;

void reset_formatter() {
    regexp::_escaped = 0;
    in_char_literal = 0;
    in_string = 0;
    string_form = 1;
    in_comment = 0;
    in_typewriter = 0;
    comment_code_state = 0;
    block_depth = 0;
    pending_proc_blocks = 0;
    open_rb_blocks = 0;
    for (std::size_t i = 0; i < settings::proc_stack_size; ++i) {
        proc_close_depths[i] = 0;
        proc_name_stack[i][0] = '\0';
    }
    proc_top = -1;
}

}  // namespace format
