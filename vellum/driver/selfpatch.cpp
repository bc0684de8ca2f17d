// -d!: writes "vellum.new", a copy of the program file whose stored default
// definitions path is replaced.  The running program is not changed.
// Tested by tests/selfpatch_check.sh and the golden cases under tests/golden/driver/.
#include "vellum/driver/selfpatch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vellum/driver/driver_state.h"

namespace driver {

namespace {

constexpr std::size_t carry_size = 200;   // bytes kept from one pass for the next
constexpr std::size_t work_size = 30000;  // carry-over area plus read area
constexpr std::size_t read_size = 29500;  // bytes read per pass
constexpr const char* output_name = "vellum.new";

// Replaces every marker whose path field holds the path in force, at start
// positions 0 to n-1 of buf; returns how many.
int patch_pass(char* buf, std::size_t n, const char* new_path) {
    int found = 0;
    const std::size_t old_len = std::strlen(defs_path);
    for (std::size_t p = 0; p < n; ++p) {
        // The marker is compared with the program's own buffer, so no second
        // copy of it exists in the program file.
        if (std::memcmp(buf + p, defs_path_buffer, defs_marker_length) != 0) continue;
        char* field = buf + p + defs_marker_length;
        if (std::memcmp(field, defs_path, old_len + 1) != 0) continue;
        std::memcpy(field, new_path, std::strlen(new_path) + 1);
        ++found;
    }
    return found;
}

}  // namespace

int patch_default_path(const char* program_path, const char* new_path) {
    if (std::strlen(new_path) > defs_path_max) {
        message("new definitions path longer than %zu characters: %s", defs_path_max, new_path);
        return 1;
    }
    std::FILE* in = std::fopen(program_path, "rb");
    const char* in_name = program_path;
    if (!in) {
        in_name = "/proc/self/exe";
        in = std::fopen(in_name, "rb");
    }
    if (!in) {
        message("cannot read the program file %s: %s", program_path, std::strerror(errno));
        return 1;
    }
    char* buf = static_cast<char*>(std::calloc(work_size, 1));
    if (!buf) {
        std::fclose(in);
        message("out of memory for the copy of the program file");
        return 1;
    }
    std::FILE* out = std::fopen(output_name, "wb");
    if (!out) {
        message("cannot write %s: %s", output_name, std::strerror(errno));
        std::fclose(in);
        std::free(buf);
        return 1;
    }
    bool failed = false;
    int found = 0;
    std::size_t have = std::fread(buf, 1, carry_size, in);
    if (have == carry_size) {
        for (;;) {
            std::size_t n = std::fread(buf + carry_size, 1, read_size, in);
            found += patch_pass(buf, n, new_path);
            if (n == read_size) {
                if (std::fwrite(buf, 1, read_size, out) != read_size) failed = true;
                std::memmove(buf, buf + read_size, carry_size);
                continue;
            }
            if (std::fwrite(buf, 1, n + carry_size, out) != n + carry_size) failed = true;
            break;
        }
    } else if (std::fwrite(buf, 1, have, out) != have) {
        failed = true;
    }
    if (std::ferror(in)) failed = true;
    std::fclose(in);
    std::free(buf);
    if (std::fclose(out) != 0) failed = true;
    if (failed) {
        std::remove(output_name);
        message("cannot copy %s to %s", in_name, output_name);
        return 1;
    }
    if (found == 0) {
        // The copy stays, byte for byte the program file, but the run says
        // that nothing was replaced.
        message("no default path field holding `%s' found in %s; %s is an unchanged copy",
                defs_path, in_name, output_name);
        return 1;
    }
    return 0;
}

}  // namespace driver
