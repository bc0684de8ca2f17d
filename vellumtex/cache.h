// The cache folder of a document's listings and the runs of vellum that
// fill it.  A fragment is DIR/KEY.tex (vellum -i output); the code of a code
// request is first written to DIR/KEY.code, which vellum then reads.  Nothing
// is ever written outside the cache folders, and vellum is started with an
// argument vector (posix_spawnp), never through a shell.
#pragma once

#include <string>
#include <vector>

#include "vellumtex/requests.h"

namespace vellumtex {

std::string fragment_path(const std::string& dir, const std::string& key);
std::string code_path(const std::string& dir, const std::string& key);

// The name vellum is given for a file: one that vellum would take for an
// option ("-x", "-") gets "./" in front.
std::string input_argument(const std::string& path);

// Creates the cache folder and the folders on its way (or, with create
// false, only looks at them); false (and *why) when one of them is a
// symbolic link or no folder.
bool prepare_dir(const std::string& dir, std::string* why, bool create = true);

// One vellum process: the requests of one language (or of one extension,
// where the language is guessed) and one keyword setting, in their order.
struct group {
    std::string language;  // empty: guessed by vellum from the extension
    bool no_keywords = false;
    std::vector<const request*> members;
};

// The file and code requests whose fragment is missing, grouped so that
// each group needs one process start.  The language guess of vellum holds
// for the rest of its run, so requests without a language are grouped by
// the extension of their file name.
std::vector<group> plan_groups(const std::vector<const request*>& missing);

// The arguments of the vellum run that formats members[from..]: at most
// max_per_run of them.
std::vector<std::string> vellum_arguments(const group& g, std::size_t from,
                                          std::size_t max_per_run);

struct run_report {
    int formatted = 0;
    int up_to_date = 0;
    int failed = 0;
    int removed = 0;
    int processes = 0;
};

struct run_options {
    std::string program = "vellum";  // looked up in PATH
    bool clean = true;               // remove fragments no request names
    std::string source_name;         // the request file, for messages
};

// Formats every missing fragment of rf and, when asked and rf is whole and
// without errors, removes the fragments and code files that no request
// names.  Messages go to standard error.
run_report run_requests(const request_file& rf, const run_options& opt);

}  // namespace vellumtex
