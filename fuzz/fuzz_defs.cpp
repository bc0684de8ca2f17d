// Fuzz target for the definitions reader and the language setup.  An input
// is a name to look up (first line), capability codes to ask for (second
// line, separated by blanks; a code ending in "?" is asked as a flag), and
// the content of the definitions file (the rest).  The name is looked up,
// the codes are asked, the language is set up from the entry (or guessed
// from a file name ending in ".NAME" when the name does not fit), and the
// language list is read from the same file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vellum/defs/language.h"
#include "vellum/defs/vellumdef.h"
#include "vellum/driver/help.h"
#include "vellum/settings.h"

namespace {

constexpr std::size_t max_input = 64 * 1024;

char* entry = nullptr;  // exactly entry_max + 1 bytes, so any overrun is caught

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_dir();
    entry = static_cast<char*>(std::malloc(defs::entry_max + 1));
    settings::language_entry = static_cast<char*>(std::malloc(settings::entry_area_size));
    settings::keyword_storage = static_cast<char*>(std::malloc(settings::entry_area_size));
    std::strcpy(settings::defs_path, "vellumdef");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > max_input) return -1;
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts = fuzz::split(input, "\n", 3);
    const std::string name = parts[0].c_str();
    const std::string codes = parts[1].c_str();
    fuzz::write_file("vellumdef", parts[2]);

    if (defs::defs_find_entry(entry, name.c_str(), "vellumdef") == 1) {
        if (std::strlen(entry) > defs::entry_max) std::abort();
        // Values are decoded one after another into one area, as the
        // language setup does; the area can hold the whole entry twice.
        static char area_block[2 * (defs::entry_max + 1)];
        std::size_t from = 0;
        while (from < codes.size()) {
            std::size_t to = codes.find(' ', from);
            if (to == std::string::npos) to = codes.size();
            std::string code = codes.substr(from, to - from);
            from = to + 1;
            if (code.empty()) continue;
            if (code.back() == '?') {
                if (code.size() >= 3) defs::defs_get_flag(code.c_str());
            } else {
                char* area = area_block;
                const char* value = defs::defs_get_string(code.c_str(), &area);
                if (value && std::strlen(value) > defs::entry_max) std::abort();
            }
        }
    }

    // The language setup, which refuses a missing entry.
    settings::no_keywords = 0;
    settings::no_keywords_option = 0;
    if (name.size() <= defs::language_name_max) {
        std::strcpy(defs::language_name, name.c_str());
        settings::file_name[0] = '\0';
    } else {
        std::strcpy(defs::language_name, defs::no_language);
        std::string file = "f." + name.substr(0, settings::file_name_max - 2);
        std::strcpy(settings::file_name, file.c_str());
    }
    defs::setup_language();
    // The language list is read from the whole file; asked for only when the
    // codes line holds "-s", so that the fuzzer spends its time on entries.
    if ((" " + codes + " ").find(" -s ") != std::string::npos) {
        driver::list_languages();
    }
    defs::release_languages();
    return 0;
}
