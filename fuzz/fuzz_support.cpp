// Support for the fuzz targets: scratch directory, files from fuzz data, the
// taming of embedded directives, and the exit() interception that lets one
// process run the programs' whole paths, which end through exit(), many
// times.  Used by every fuzz target but fuzz_regexp.
#include "fuzz/fuzz_support.h"

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "regexp/regexp.h"
#include "vellum/defs/language.h"

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" char* __real__ZN6regexp7convexpEPKc(const char* source);

namespace {
std::vector<char*> compiled;  // every pattern compiled since the last release
}  // namespace

// The linker sends every call of regexp::convexp here
// (-Wl,--wrap=_ZN6regexp7convexpEPKc).
extern "C" char* __wrap__ZN6regexp7convexpEPKc(const char* source) {
    char* re = __real__ZN6regexp7convexpEPKc(source);
    if (re) compiled.push_back(re);
    return re;
}

// The linker sends every call of exit() here (-Wl,--wrap=exit).
extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (std::jmp_buf* landing = fuzz::exit_landing) {
        fuzz::exit_landing = nullptr;
        fuzz::exit_status = status;
        std::longjmp(*landing, 1);
    }
    __real_exit(status);
}

namespace fuzz {

std::jmp_buf* exit_landing = nullptr;
int exit_status = 0;

void enter_scratch_dir() {
    char dir[] = "/tmp/vellum-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        std::perror("scratch directory");
        std::abort();
    }
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout)) {
        std::perror("/dev/null");
        std::abort();
    }
}

void write_file(const char* name, const std::string& text) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) {
        std::perror(name);
        std::abort();
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::vector<std::string> split(const std::string& text, const std::string& separator,
                               std::size_t parts) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (out.size() + 1 < parts) {
        std::size_t at = text.find(separator, from);
        if (at == std::string::npos) break;
        out.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    out.push_back(text.substr(from));
    out.resize(parts);
    return out;
}

void release_patterns() {
    for (char* re : compiled) std::free(re);
    compiled.clear();
    defs::pat = {};
    defs::at_pattern = defs::percent_pattern = nullptr;
    // The language's identifier characters: a heap copy, or a constant text.
    if (__sanitizer_get_ownership(regexp::l_id)) delete[] regexp::l_id;
    regexp::l_id = "_";
}

std::string tame_directives(const std::string& document) {
    // The reading loop drops NUL bytes and cuts long lines into pieces, so a
    // directive may begin anywhere in a physical line: every "%!", and every
    // "%<" with a "/" in the rest of its line, is disarmed wherever it stands.
    std::string out;
    out.reserve(document.size());
    for (char c : document) {
        if (c != '\0') out.push_back(c);
    }
    for (std::size_t at = out.find('%'); at != std::string::npos; at = out.find('%', at + 1)) {
        if (at + 1 >= out.size()) break;
        char& marker = out[at + 1];
        if (marker == '!') marker = '|';
        if (marker == '<') {
            std::size_t end = out.find('\n', at);
            if (out.substr(at, end == std::string::npos ? end : end - at).find('/') !=
                std::string::npos) {
                marker = '|';
            }
        }
    }
    return out;
}

}  // namespace fuzz
