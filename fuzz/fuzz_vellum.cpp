// Fuzz target for the whole of vellum: the command line, the definitions
// file, two source files and a variable file, all from one input.  The
// sections are separated by lines "----":
//   arguments (blank-separated) / vellumdef / src / src2 / vars
// The arguments may use every option; values of -d, -v and -o and input
// names are limited to the files of the scratch directory (and names that
// do not exist, and a directory), and -d! copies the small file src2 as
// its program file, so that whatever the program writes stays in the
// scratch directory.  Sources are tamed for embedded mode: no include
// outside the directory, and "%!" finds commands off.  vellum_main runs
// whole and returns the run's status.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vellum/defs/language.h"
#include "vellum/driver/driver.h"
#include "vellum/format/emit.h"
#include "vellum/format/format_state.h"
#include "vellum/settings.h"

namespace {

constexpr std::size_t max_input = 128 * 1024;
constexpr std::size_t max_arguments = 24;

bool is_one_of(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (word == w) return true;
    }
    return false;
}

// The argument words, kept only where running them is harmless here.
std::vector<std::string> safe_arguments(const std::string& line) {
    std::vector<std::string> words;
    std::size_t from = 0;
    while (from <= line.size()) {
        std::size_t to = line.find(' ', from);
        if (to == std::string::npos) to = line.size();
        // The program sees each word only up to its first NUL, so the checks
        // below must look at that same text: "-o\0x" is "-o" to vellum.
        std::string word = line.substr(from, to - from);
        word.resize(std::strlen(word.c_str()));
        if (!word.empty()) words.push_back(word);
        from = to + 1;
    }
    std::vector<std::string> out;
    bool has_input = false;
    for (std::size_t i = 0; i < words.size() && out.size() < max_arguments; ++i) {
        const std::string& w = words[i];
        const bool next = i + 1 < words.size();
        if (is_one_of(w, {"-h", "-t", "-l"}) && next) {
            out.push_back(w);
            out.push_back(words[++i]);
        } else if (w.rfind("-d", 0) == 0 && w != "-d!") {
            // The value: one of two paths, whatever word stands there.
            out.push_back(w);
            if (next) out.push_back(words[++i] == "other" ? "other" : "vellumdef");
        } else if (w == "-v") {
            out.push_back(w);
            if (next) out.push_back(words[++i] == "none" ? "none" : "vars");
        } else if (w == "-o") {
            // An output of its own, an input (refused), a directory, a
            // directory that does not exist.
            out.push_back(w);
            if (next) {
                const std::string& v = words[++i];
                out.push_back(is_one_of(v, {"src", "src2", "dir", "nodir/out"}) ? v : "out");
            }
        } else if (w == "-d!") {
            out.push_back(w);  // the new path: any word, the program bounds it
            if (next) out.push_back(words[++i]);
        } else if (w.size() >= 2 && (w[0] == '-' || w[0] == '+')) {
            out.push_back(w);  // other options, and unknown ones (taken as missing files)
        } else if (is_one_of(w,
                             {"src", "src2", "vars", "vellumdef", "missing", "dir", "out", "-"})) {
            out.push_back(w);
            has_input = true;
        }
    }
    if (!has_input) out.push_back("src");
    return out;
}

void reset_run_state() {
    // What an earlier input wrote is gone, so that every input runs alike.
    unlink("out");
    unlink("vellum.new");
    std::strcpy(settings::defs_path, "vellumdef");
    settings::file_name[0] = '\0';
    settings::embedded_mode = 0;
    settings::no_keywords = 0;
    settings::no_keywords_option = 0;
    settings::comment_specials = 1;
    settings::text_specials = 1;
    settings::at_inline = 1;
    settings::tab_width = 8;
    settings::line_number = 0;
    settings::in_code = 0;
    std::strcpy(defs::language_name, defs::no_language);
    defs::keywords[0] = nullptr;
    format::comment_is_alternate = 0;
    format::last_char = 0;
    format::load_chartab_text(nullptr);  // the built-in table again
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_dir();
    if (mkdir("dir", 0755) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > max_input) return -1;
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts = fuzz::split(input, "\n----\n", 5);
    fuzz::write_file("vellumdef", parts[1]);
    fuzz::write_file("src", fuzz::tame_directives(parts[2]));
    fuzz::write_file("src2", fuzz::tame_directives(parts[3]));
    fuzz::write_file("vars", parts[4]);

    std::vector<std::string> words = safe_arguments(parts[0]);
    std::vector<char*> argv;
    static char program[] = "./src2";  // the program file that -d! copies
    argv.push_back(program);
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    // To reproduce an input by hand: FUZZ_SHOW=1 prints the command line
    // (the files stay in the scratch directory, whose name it prints too).
    if (std::getenv("FUZZ_SHOW")) {
        char here[4096];
        std::fprintf(stderr, "in %s:", getcwd(here, sizeof here));
        for (std::size_t i = 0; i + 1 < argv.size(); ++i) std::fprintf(stderr, " '%s'", argv[i]);
        std::fputc('\n', stderr);
    }
    reset_run_state();
    driver::vellum_main(static_cast<int>(argv.size() - 1), argv.data());
    fuzz::release_program_state();
    return 0;
}
