// The run driver of vellum: start-up, the walk over the arguments from left
// to right, and the processing of one input (frame, language, \File line,
// reading loop).  Offers vellum_main to main.cpp.
// Tested by the golden cases under tests/golden/driver/.
#include "vellum/driver/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "vellum/defs/language.h"
#include "vellum/defs/vellumdef.h"
#include "vellum/driver/help.h"
#include "vellum/driver/output.h"
#include "vellum/driver/selfpatch.h"
#include "vellum/format/emit.h"
#include "vellum/format/format_state.h"
#include "vellum/format/out.h"
#include "vellum/format/variables.h"
#include "vellum/input/frame.h"
#include "vellum/input/input.h"
#include "vellum/settings.h"

namespace driver {

using namespace settings;

namespace {

// Run state that lives only in vellum_main.
struct run_state {
    const char* program_path = nullptr;  // argv[0], for -d!
    int inclusion_mode = 0;              // -i; never cleared
    const char* header_text = "";        // -h text for the \Head line
    int files_done = 0;                  // inputs processed so far
    bool output_failed = false;          // a write to standard output failed: the run is over
};

// A write error on standard output is a failed run: a full disk must not
// leave a truncated document behind a status of 0.  A closed pipe ends the
// run quietly, as for any filter.  False once the output has failed; the
// run then ends at once with status 1.
bool check_output(run_state* rs) {
    if (rs->output_failed) return false;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    const int err = errno;
    if (err != EPIPE) {
        if (const char* name = output_name()) {
            message("error writing %s: %s", name, std::strerror(err));
        } else {
            message("error writing standard output: %s", std::strerror(err));
        }
    }
    discard_output();
    rs->output_failed = true;
    return false;
}

// The end of every run: a fault reported on the way (an unknown %#
// language) makes it a failed run, and the output of a -o is put in place
// only after a run that succeeded.  Returns the run's exit status.
int finish(run_state* rs, int status) {
    if (!check_output(rs)) return 1;
    if (status == 0) status = run_status;
    if (status == 0) {
        if (!commit_output()) status = 1;
    } else {
        discard_output();
    }
    return status;
}

int missing_value(run_state* rs, const char* option) {
    message("option %s needs a value", option);
    return finish(rs, 1);
}

// False (after the message) when the path does not fit.
bool set_defs_path(const char* value, const char* origin) {
    if (!copy_bounded(defs_path, defs_path_max + 1, value)) {
        message("definitions path from %s longer than %zu characters: %s", origin, defs_path_max,
                value);
        return false;
    }
    return true;
}

// False (after the message) when the name does not fit.
bool set_language(const char* value) {
    if (!copy_bounded(defs::language_name, sizeof defs::language_name, value)) {
        message("language name longer than %zu characters: %s", defs::language_name_max, value);
        return false;
    }
    return true;
}

void lookup_frame_entries() {
    struct {
        const char* name;
        char* text;
    } const entries[] = {
        {"firstpreamble", input::firstpreamble_text},
        {"postamble", input::postamble_text},
        {"filepreamble", input::filepreamble_text},
        {"configuration", input::configuration_text},
    };
    for (const auto& e : entries) {
        if (defs::defs_find_entry(text_buffer, e.name, defs_path) > 0)
            input::decode_preamble(e.text);
    }
    if (defs::defs_find_entry(text_buffer, "chartab", defs_path) > 0) format::load_chartab();
}

void write_opening_frame(run_state* rs) {
    if (rs->inclusion_mode) {
        if (embedded_mode) {
            message("-i makes no sense with -e; -e ignored");
            embedded_mode = 0;
        }
        format::out_str("% Remember to use the vellum style\n\n\\Head{");
        format::emit_string(rs->header_text);
        format::out_str("}\n");
    } else if (embedded_mode) {
        format::out_str("% This document was generated automagically by vellum.  DO NOT EDIT.\n\n");
    } else {
        if (rs->files_done == 0) input::put_preamble(input::firstpreamble_text);
        input::put_preamble(input::filepreamble_text);
        format::out_str("\\begin{vellum}\n");
        input::put_preamble(input::configuration_text);
        format::out_str("\\BGfont\n");
    }
}

void write_file_line() {
    std::time_t when;
    long size = 0;
    struct stat st;
    if (file_name[0] == '\0') {
        copy_bounded(file_name, sizeof file_name, "stdin");
        when = std::time(nullptr);
    } else if (fstat(0, &st) == 0) {
        when = st.st_mtime;
        size = static_cast<long>(st.st_size);
    } else {
        // The input has just been opened, so this is not expected; the
        // current time and size 0 keep the heading well-formed.
        when = std::time(nullptr);
    }
    std::tm local = *std::localtime(&when);
    if (embedded_mode) return;
    format::out_str("\\File{");
    format::emit_string(file_name);
    std::printf("}{%d}{%d}{%d}{%d:%02d}{%ld}\n", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, size);
}

// False when the run must end with status 1 (the reason already given).
bool process_one_input(run_state* rs) {
    if (is_output_file(0)) {
        message("%s: input file is the output file", file_name[0] ? file_name : "stdin");
        return false;
    }
    line_number = 0;
    input::set_default_preambles();
    lookup_frame_entries();
    write_opening_frame(rs);
    if (!defs::setup_language()) return false;
    at_inline = text_specials;
    format::reset_formatter();
    write_file_line();
    in_code = 0;
    if (int err = input::process_input(stdin)) {
        message("%s: %s", file_name, std::strerror(err));
        return false;
    }
    ++rs->files_done;
    if (!rs->inclusion_mode && !embedded_mode) format::out_str("\\end{vellum}\n");
    return check_output(rs);
}

int end_of_arguments(run_state* rs) {
    if (!rs->inclusion_mode && !embedded_mode) input::put_preamble(input::postamble_text);
    return finish(rs, 0);
}

// False (after the message) when the input cannot be opened.
bool open_input(const char* name) {
    if (std::strlen(name) > file_name_max) {
        message("input file name longer than %zu characters: %s", file_name_max, name);
        return false;
    }
    // A directory opens for reading, but holds no text to read.
    struct stat st;
    if (!std::freopen(name, "r", stdin) ||
        (fstat(0, &st) == 0 && S_ISDIR(st.st_mode) && (errno = EISDIR) != 0)) {
        std::perror(name);
        return false;
    }
    copy_bounded(file_name, sizeof file_name, name);
    return true;
}

// A listing is written in many small pieces; a larger buffer than the
// library's default means fewer writes.  A terminal keeps its line buffering.
constexpr std::size_t output_buffer_size = 64 * 1024;

void buffer_output() {
    static char buffer[output_buffer_size];
    if (isatty(fileno(stdout))) return;
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

bool begins_with(const char* arg, const char* two) {
    return arg[0] == two[0] && arg[0] != '\0' && arg[1] == two[1];
}

// ---- What the run reads, and where -o writes ----

// A file that the run reads: an input, the definitions file in force for an
// input (or for -s), a -v file; a null path stands for standard input.
struct read_file {
    const char* path;
    const char* what;  // for the message: "input", "definitions" or "variables"
};

// Walks the arguments as vellum_main does, without doing anything: the
// files that the run will read, and the files that its -o options name.
void plan_run(int argc, char** argv, std::vector<read_file>* reads,
              std::vector<const char*>* outputs) {
    const char* defs = defs_path;
    const char* defs_listed = nullptr;  // the definitions path listed last
    auto input = [&](const char* path) {
        reads->push_back({path, "input"});
        if (defs == defs_listed) return;
        reads->push_back({defs, "definitions"});
        defs_listed = defs;
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0 ||
            std::strcmp(arg, "-d!") == 0) {
            return;
        } else if (std::strcmp(arg, "-s") == 0) {
            reads->push_back({defs, "definitions"});
            return;
        } else if (std::strcmp(arg, "-h") == 0) {
            if (has_value) ++i;
            if (i + 1 >= argc) input(nullptr);
        } else if (std::strcmp(arg, "-") == 0) {
            input(nullptr);
            return;
        } else if (std::strcmp(arg, "-o") == 0) {
            if (!has_value) return;
            outputs->push_back(argv[++i]);
        } else if (std::strcmp(arg, "-t") == 0 || std::strcmp(arg, "-l") == 0) {
            if (!has_value) return;
            ++i;
        } else if (std::strcmp(arg, "-v") == 0) {
            if (!has_value) return;
            reads->push_back({argv[++i], "variables"});
        } else if (begins_with(arg, "-d")) {
            if (!has_value) return;
            defs = argv[++i];
        } else if (std::strcmp(arg, "-e") == 0 || std::strcmp(arg, "-i") == 0 ||
                   std::strcmp(arg, "-n") == 0 || std::strcmp(arg, "-c") == 0 ||
                   std::strcmp(arg, "+c") == 0 || std::strcmp(arg, "-a") == 0 ||
                   std::strcmp(arg, "+a") == 0 || begins_with(arg, "-l")) {
        } else {
            input(arg);
        }
    }
}

// Refuses, before anything is written, a -o whose FILE is a file that the
// run reads, whatever path names it: the output would replace it, before it
// is read or after.  A FILE that is no regular file replaces nothing.
// False (after the message) for a refused FILE: the run ends with status 1.
bool refuse_output_onto_reads(const char* name, const std::vector<read_file>& reads) {
    struct stat out;
    if (stat(name, &out) != 0 || !S_ISREG(out.st_mode)) return true;
    for (const read_file& r : reads) {
        struct stat in;
        if ((r.path ? stat(r.path, &in) : fstat(0, &in)) != 0) continue;
        if (in.st_dev != out.st_dev || in.st_ino != out.st_ino) continue;
        message("%s: %s file is the output file", r.path ? r.path : "stdin", r.what);
        return false;
    }
    return true;
}

}  // namespace

int vellum_main(int argc, char** argv) {
    run_state rs;
    buffer_output();
    language_entry = static_cast<char*>(std::malloc(entry_area_size));
    keyword_storage = static_cast<char*>(std::malloc(entry_area_size));
    if (!language_entry || !keyword_storage) {
        message("out of memory for the entry buffers");
        return 1;
    }
    if (const char* env = std::getenv("VELLUMDEF")) {
        if (!set_defs_path(env, "VELLUMDEF")) return finish(&rs, 1);
    }

    rs.program_path = argc > 0 ? argv[0] : "";
    if (argc <= 1) {
        print_usage();
        return finish(&rs, 0);
    }
    std::vector<read_file> reads;
    std::vector<const char*> outputs;
    plan_run(argc, argv, &reads, &outputs);
    for (const char* name : outputs) {
        if (!refuse_output_onto_reads(name, reads)) return finish(&rs, 1);
    }

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (std::strcmp(arg, "--help") == 0) {
            print_usage();
            return finish(&rs, 0);
        } else if (std::strcmp(arg, "-s") == 0) {
            list_languages();
            return finish(&rs, 0);
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("Vellum %s\n", version);
            return finish(&rs, 0);
        } else if (std::strcmp(arg, "-h") == 0) {
            if (has_value) rs.header_text = argv[++i];
            // With nothing left after -h and its text, standard input is
            // the input, exactly as after "-".
            if (i + 1 >= argc && !process_one_input(&rs)) return finish(&rs, 1);
        } else if (std::strcmp(arg, "-") == 0) {
            if (!process_one_input(&rs)) return finish(&rs, 1);
            break;
        } else if (std::strcmp(arg, "-o") == 0) {
            if (!has_value) return missing_value(&rs, arg);
            const char* out = argv[++i];
            if (!check_output(&rs)) return 1;  // the output so far is complete
            // a FILE that the run has made since
            if (!refuse_output_onto_reads(out, reads)) return finish(&rs, 1);
            if (!open_output(out)) return finish(&rs, 1);
            buffer_output();
        } else if (std::strcmp(arg, "-e") == 0) {
            embedded_mode = 1;
        } else if (std::strcmp(arg, "-i") == 0) {
            rs.inclusion_mode = 1;
        } else if (std::strcmp(arg, "-n") == 0) {
            ++no_keywords_option;
            no_keywords = 1;
        } else if (std::strcmp(arg, "-c") == 0) {
            comment_specials = 0;
        } else if (std::strcmp(arg, "+c") == 0) {
            comment_specials = 1;
        } else if (std::strcmp(arg, "-a") == 0) {
            text_specials = 0;
        } else if (std::strcmp(arg, "+a") == 0) {
            text_specials = 1;
        } else if (std::strcmp(arg, "-t") == 0) {
            if (!has_value) return missing_value(&rs, arg);
            const char* value = argv[++i];
            char* end = nullptr;
            errno = 0;
            long width = std::strtol(value, &end, 10);
            // No number, or one out of range: the width stays, and says so.
            if (end == value || width < 1 || errno == ERANGE || width > tab_width_max) {
                message("tab width must be a number from 1 to %ld, not %s; it stays %d",
                        tab_width_max, value, tab_width);
                continue;
            }
            tab_width = static_cast<int>(width);
        } else if (begins_with(arg, "-l")) {
            if (arg[2] == '\0') {
                if (!has_value) return missing_value(&rs, arg);
                if (!set_language(argv[++i])) return finish(&rs, 1);
            } else if (!set_language(arg + 2)) {
                return finish(&rs, 1);
            }
        } else if (std::strcmp(arg, "-d!") == 0) {
            if (!has_value) return missing_value(&rs, arg);
            int status = patch_default_path(rs.program_path, argv[++i]);
            return finish(&rs, status);
        } else if (begins_with(arg, "-d")) {
            if (!has_value) return missing_value(&rs, arg);
            if (!set_defs_path(argv[++i], "-d")) return finish(&rs, 1);
        } else if (std::strcmp(arg, "-v") == 0) {
            if (!has_value) return missing_value(&rs, arg);
            format::variables = format::read_variables(argv[++i]);
        } else {
            if (!open_input(arg) || !process_one_input(&rs)) return finish(&rs, 1);
        }
    }
    return end_of_arguments(&rs);
}

}  // namespace driver
