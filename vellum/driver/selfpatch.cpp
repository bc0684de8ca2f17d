// -d!: writes "vellum.new", a copy of the program file whose stored default
// definitions path is replaced.  The running program is not changed.  The
// copy is written into a new temporary file in the current directory and
// renamed to vellum.new, so that whatever has that name (a symbolic link, a
// file that is in use) is replaced, never written through.
// Offers patch_default_path.  Tested by tests/install/selfpatch_check.sh and
// the golden cases under tests/golden/selfpatch/.
#include "vellum/driver/selfpatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vellum/settings.h"

namespace driver {

using namespace settings;

namespace {

constexpr std::size_t carry_size = 200;   // bytes kept from one pass for the next
constexpr std::size_t work_size = 30000;  // carry-over area plus read area
constexpr std::size_t read_size = 29500;  // bytes read per pass; the rest of the buffer is slack
constexpr const char* output_name = "vellum.new";
constexpr const char* self_exe = "/proc/self/exe";

static_assert(carry_size == defs_path_buffer_size && carry_size + read_size <= work_size,
              "the carry-over must hold a whole marker and path field");

// Replaces every marker whose path field holds the path in force, at start
// positions 0 to n-1 of buf; returns how many.  The bytes examined reach at
// most 199 past n, which the caller always holds.
int patch_pass(char* buf, std::size_t n, const char* new_path) {
    int found = 0;
    const std::size_t old_len = std::strlen(defs_path);
    const std::size_t new_len = std::strlen(new_path);
    for (std::size_t p = 0; p < n; ++p) {
        // The marker is compared with the program's own buffer, so no second
        // copy of it exists in the program file.
        if (std::memcmp(buf + p, defs_path_buffer, defs_marker_length) != 0) continue;
        char* field = buf + p + defs_marker_length;
        if (std::memcmp(field, defs_path, old_len + 1) != 0) continue;
        std::memcpy(field, new_path, new_len + 1);
        ++found;
    }
    return found;
}

bool is_regular(std::FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

// A name without a slash was looked up through PATH by whoever started the
// program, so a file of that name in the current directory is some other
// file; such a name is tried only when the system offers no link to the
// running program.
std::FILE* open_program_file(const char* program_path, const char** used) {
    const bool has_slash = std::strchr(program_path, '/') != nullptr;
    const char* tries[] = {has_slash ? program_path : nullptr, self_exe,
                           has_slash ? nullptr : program_path};
    int first_errno = 0;
    for (const char* name : tries) {
        if (!name || !*name) continue;
        std::FILE* f = std::fopen(name, "rb");
        if (f && is_regular(f)) {
            *used = name;
            return f;
        }
        if (!first_errno) first_errno = f ? EISDIR : errno;
        if (f) std::fclose(f);
    }
    errno = first_errno ? first_errno : ENOENT;
    return nullptr;
}

// Emptying "vellum.new" when it is the program file itself would destroy
// the only copy of what is being read.
bool is_same_file(std::FILE* in, const char* name) {
    struct stat a, b;
    return fstat(fileno(in), &a) == 0 && stat(name, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

int patch_default_path(const char* program_path, const char* new_path) {
    const std::size_t new_len = std::strlen(new_path);
    if (new_len == 0) {
        message("the new definitions path is empty; nothing written");
        return 1;
    }
    if (new_len > defs_path_max) {
        message("new definitions path longer than %zu characters; nothing written: %s",
                defs_path_max, new_path);
        return 1;
    }
    const char* in_name = program_path;
    std::FILE* in = open_program_file(program_path, &in_name);
    if (!in) {
        message("cannot read the program file %s: %s", program_path, std::strerror(errno));
        return 1;
    }
    if (is_same_file(in, output_name)) {
        std::fclose(in);
        message("the program file %s is %s itself; nothing written", in_name, output_name);
        return 1;
    }
    char* buf = static_cast<char*>(std::calloc(work_size, 1));
    if (!buf) {
        std::fclose(in);
        message("out of memory for the copy of the program file");
        return 1;
    }
    // The copy runs as the program does: it gets the program file's
    // permission bits (the set-id bits left out).
    struct stat program, existing;
    char temp_name[] = ".vellum.new-XXXXXX";
    int fd = -1;
    std::FILE* out = nullptr;
    if (lstat(output_name, &existing) == 0 && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
    } else if (fstat(fileno(in), &program) == 0 && (fd = mkstemp(temp_name)) >= 0 &&
               fchmod(fd, program.st_mode & 0777) == 0) {
        out = fdopen(fd, "wb");
    }
    if (!out) {
        message("cannot write %s: %s", output_name, std::strerror(errno));
        if (fd >= 0) {
            close(fd);
            unlink(temp_name);
        }
        std::fclose(in);
        std::free(buf);
        return 1;
    }
    // A file size limit (ulimit -f) would stop the program with SIGXFSZ in
    // the middle of the copy and leave the temporary file; ignored, the write
    // fails with EFBIG and the copy is removed below.
    void (*old_xfsz)(int) = std::signal(SIGXFSZ, SIG_IGN);
    int write_errno = 0;  // the first write failure, kept for the message
    auto put = [&](std::size_t count) {
        if (std::fwrite(buf, 1, count, out) != count && !write_errno)
            write_errno = errno ? errno : EIO;
    };
    int found = 0;
    const std::size_t have = std::fread(buf, 1, carry_size, in);
    if (have == carry_size) {
        for (;;) {
            const std::size_t n = std::fread(buf + carry_size, 1, read_size, in);
            found += patch_pass(buf, n, new_path);
            if (n == read_size) {
                put(read_size);
                std::memmove(buf, buf + read_size, carry_size);
                continue;
            }
            put(n + carry_size);
            break;
        }
    } else {
        // A file too short to hold the carry-over cannot hold a path field
        // either: it is copied as it is and reported below as holding none.
        put(have);
    }
    const int read_errno = std::ferror(in) ? (errno ? errno : EIO) : 0;
    std::fclose(in);
    std::free(buf);
    if (std::fclose(out) != 0 && !write_errno) write_errno = errno ? errno : EIO;
    if (old_xfsz != SIG_ERR) std::signal(SIGXFSZ, old_xfsz);
    if (!read_errno && !write_errno && rename(temp_name, output_name) != 0) {
        write_errno = errno;
    }
    if (read_errno || write_errno) {
        unlink(temp_name);
        if (read_errno) {
            message("cannot read the program file %s: %s; %s removed", in_name,
                    std::strerror(read_errno), output_name);
        } else {
            message("cannot write %s: %s; the partial copy is removed", output_name,
                    std::strerror(write_errno));
        }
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
