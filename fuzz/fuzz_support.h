// Support for the fuzz targets: a private working directory, input files
// written from fuzz data, and the release of what a run of vellum keeps.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <string>
#include <vector>

namespace fuzz {

// Makes a fresh temporary directory the working directory and points the
// standard streams away from the terminal: standard input reads nothing,
// standard output is discarded (the targets write whole documents).  Turns
// the commands of "%!" off for the whole process.
void enter_scratch_dir();

void write_file(const char* name, const std::string& text);

// Splits text at every occurrence of separator, into at most `parts` pieces
// (the last one keeps any further separators); missing pieces are empty.
std::vector<std::string> split(const std::string& text, const std::string& separator,
                               std::size_t parts);

// Rewrites an embedded document so that the harness never includes a file
// outside the scratch directory: "%<" with a "/" in its line becomes "%|",
// the marker that changes nothing.  "%!" stays: the harnesses run with
// commands off (enter_scratch_dir removes VELLUM_COMMANDS), so it takes the
// path of a refused command.
std::string tame_directives(const std::string& document);

// Releases what vellum keeps for its whole run (the languages' patterns and
// identifier sets, the -v list, the entry buffers, the temporary file of an
// unfinished -o) and points standard input and output at /dev/null again,
// which frees their buffers.  Called after every input, it makes each input
// free what it allocated, so that libFuzzer's leak check stays on.
void release_program_state();

}  // namespace fuzz

#endif
