// -o FILE: standard output written into a new temporary file beside FILE,
// which takes FILE's place only when that output is complete.  Until then
// FILE stays as it was, whatever ends the run.
#ifndef VELLUM_DRIVER_OUTPUT_H
#define VELLUM_DRIVER_OUTPUT_H

namespace driver {

// Puts the output of an earlier -o in place (see commit_output), then points
// standard output at a temporary file for name.  A name that exists and is
// not a regular file (a device, a pipe) is opened and written as it goes.
// A regular file keeps its permissions, and is refused when the user could
// not write it.  Returns false after a message when the output cannot be
// opened.
bool open_output(const char* name);

// The FILE of the -o in force, for messages; null while standard output is
// the one the program was given.
const char* output_name();

// Renames the temporary file to its FILE; standard output must be flushed
// and free of errors.  Returns false after a message when the rename fails
// (the temporary file is then removed).  Nothing to do without a -o.
bool commit_output();

// Removes the temporary file and says that its FILE was not written.
// Nothing to do without a -o.  Also run at exit, for any other way out.
void discard_output();

}  // namespace driver

#endif
