// Definitions of the program-wide settings and buffers, and the one
// diagnostic helper that every vellum subsystem uses.
#include "vellum/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace settings {

char defs_path_buffer[defs_path_buffer_size] = "DeFsBuFvellumdef";

namespace {
// text_buffer points at the second byte: the first stays 0 forever, so the
// byte before any text in the buffer is a NUL.  Room: 8192 characters, a
// line end appended to a full piece, and the NUL.
char text_area[1 + text_buffer_max + 1];
}  // namespace

char file_name[file_name_max + 1];
char* const defs_path = defs_path_buffer + defs_marker_length;
char* const text_buffer = text_area + 1;
char* language_entry = nullptr;
char* keyword_storage = nullptr;

int embedded_mode = 0;
int no_keywords_option = 0;
int no_keywords = 0;
int comment_specials = 1;
int text_specials = 1;
int at_inline = 1;
int tab_width = 8;
int line_number = 0;
int in_code = 0;
int run_status = 0;

void message(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

namespace {
struct {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
} replaced;
}  // namespace

bool is_output_file(int fd) {
    struct stat in, out;
    if (fstat(fd, &in) != 0 || !S_ISREG(in.st_mode)) return false;
    if (replaced.known && in.st_dev == replaced.device && in.st_ino == replaced.inode) return true;
    return fstat(1, &out) == 0 && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

void set_replaced_file(const char* name) {
    struct stat st;
    replaced.known = name != nullptr && stat(name, &st) == 0 && S_ISREG(st.st_mode);
    if (replaced.known) {
        replaced.device = st.st_dev;
        replaced.inode = st.st_ino;
    }
}

std::FILE* open_settings_file(const char* path) {
    // The definitions file is opened for every lookup: its refusal is said once.
    static std::string refused;
    struct stat st;
    std::FILE* f = nullptr;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        // not opened at all: a pipe would block the open until a writer came
    } else if ((f = std::fopen(path, "r")) == nullptr) {
        return nullptr;
    } else if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        return f;
    } else {
        std::fclose(f);
    }
    if (refused != path) message("%s: not a regular file", path);
    refused = path;
    errno = EINVAL;
    return nullptr;
}

bool copy_bounded(char* dst, std::size_t cap, const char* src) {
    std::size_t n = std::strlen(src);
    if (n >= cap) return false;
    std::memcpy(dst, src, n + 1);
    return true;
}

}  // namespace settings
