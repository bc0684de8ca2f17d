// Support for the fuzz targets: scratch directory, files from fuzz data, the
// taming of embedded directives, and the release of what a run keeps, so
// that one process can run vellum's whole path many times.  Used by the
// targets of vellum.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "vellum/defs/language.h"
#include "vellum/driver/output.h"
#include "vellum/format/variables.h"
#include "vellum/settings.h"

namespace fuzz {

void enter_scratch_dir() {
    // Never a command from fuzz data: %! must find commands off.
    if (unsetenv("VELLUM_COMMANDS") != 0) std::abort();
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

void release_program_state() {
    // The run has already put its -o file in place or removed it; this
    // only releases what the output kept.
    driver::discard_output();
    defs::release_languages();
    format::release_variables();
    std::free(settings::language_entry);
    std::free(settings::keyword_storage);
    settings::language_entry = settings::keyword_storage = nullptr;
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen("/dev/null", "w", stdout)) {
        std::perror("/dev/null");
        std::abort();
    }
}

std::string tame_directives(const std::string& document) {
    // The reading loop drops NUL bytes and cuts long lines into pieces, so a
    // directive may begin anywhere in a physical line: every "%<" with a "/"
    // in the rest of its line is disarmed wherever it stands.
    std::string out;
    out.reserve(document.size());
    for (char c : document) {
        if (c != '\0') out.push_back(c);
    }
    for (std::size_t at = out.find('%'); at != std::string::npos; at = out.find('%', at + 1)) {
        if (at + 1 >= out.size()) break;
        char& marker = out[at + 1];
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
