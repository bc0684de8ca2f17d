// The cache folder of a document's listings and the runs of vellum that
// fill it.  A fragment is DIR/KEY.tex (vellum -i output); the code of a code
// request is first written to DIR/KEY.code, which vellum then reads.  Nothing
// is ever written outside the cache folders, and vellum is started with an
// argument vector (posix_spawnp), never through a shell.
#ifndef VELLUMTEX_CACHE_H
#define VELLUMTEX_CACHE_H

#include <string>
#include <vector>

#include "vellumtex/requests.h"

namespace vellumtex {

std::string fragment_path(const std::string& dir, const std::string& key);
std::string code_path(const std::string& dir, const std::string& key);
// Why the fragment could not be made, for the next LaTeX run: one line.
std::string error_path(const std::string& dir, const std::string& key);

// The name vellum is given for a file: one that vellum would take for an
// option ("-x", "+c", "-") gets "./" in front.
std::string input_argument(const std::string& path);

// The file that marks a cache folder as vellumtex's own: written when
// vellumtex creates the folder.  Unused fragments are removed only from a
// folder that holds it (and so is the latexmk rule's cleaning).
constexpr char cache_marker[] = "VELLUM-CACHE";

// Writes text to target, a file in the cache folder dir: a temporary file
// there renamed into place.  False (and *why) when it cannot.
bool replace_file(const std::string& dir, const std::string& target, const std::string& text,
                  std::string* why);

// Creates the cache folder and the folders on its way, and the marker in a
// cache folder that it creates (or, with create false, only looks at
// them); false (and *why) when one of them is a symbolic link or no folder.
bool prepare_dir(const std::string& dir, std::string* why, bool create = true);

// From now on SIGINT, SIGTERM and SIGHUP (unless ignored when vellumtex
// started) end the vellum that runs, remove the code file being written,
// and then end vellumtex.
void end_child_on_signals();

// The listings that one vellum process formats, in the order they are
// given to it.  vellum guesses the language of an input only while no -l has
// been given, and keeps -n once given; so a run holds first the requests of
// one extension whose language is guessed, then those with a language, each
// language together, and last those without keywords.
struct vellum_run {
    std::vector<const request*> members;
    std::string defs;  // the definitions file all of them name (-d); empty: vellum's
};

// The file and code requests whose fragment is missing, as few runs as the
// rules above allow: one for each extension that a language is guessed
// from, or one in all.
std::vector<vellum_run> plan_runs(const std::vector<const request*>& missing);

// The arguments of the vellum process that formats members[from..] of a
// run: at most max_per_run of them.
std::vector<std::string> vellum_arguments(const vellum_run& run, std::size_t from,
                                          std::size_t max_per_run);

struct run_report {
    int formatted = 0;
    int up_to_date = 0;
    int failed = 0;
    int removed = 0;
    int processes = 0;
};

struct run_options {
    std::string program = "vellum";  // a path, or a name looked up in PATH (find_vellum)
    bool clean = true;               // remove fragments no request names
    std::string source_name;         // the request file, for messages
};

// Formats every missing fragment of rf and, when asked and rf is whole and
// without errors, removes the fragments and code files that no request
// names.  Messages go to standard error.
run_report run_requests(const request_file& rf, const run_options& opt);

}  // namespace vellumtex

#endif
