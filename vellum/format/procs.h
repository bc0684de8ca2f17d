// Procedure headers, block nesting and index entries.
#ifndef VELLUM_FORMAT_PROCS_H
#define VELLUM_FORMAT_PROCS_H

namespace format {

// Header tests: 1 when the line holds a procedure header (already counted
// in pending_proc_blocks and block_depth, its name in proc_name).
int is_proc_header(const char* line);
int is_c_proc_header(const char* line);

// The copy of a C line that is_c_proc_header tests: without comments,
// quoted text and braced text, cut at "#" and "//".  A static buffer,
// rewritten by every call.
const char* c_filtered_copy(const char* line);

// Steps of format_line.
void proc_header_step(const char* line);  // test, then \index{..}\Proc{..} and the push
void block_begin_step();                  // after a bb token
void rb_step();                           // after an rb token
void block_end_step();                    // after a be token

}  // namespace format

#endif
