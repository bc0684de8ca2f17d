// The reading loop: reads an input stream line by line into text_buffer and
// hands every line to the line formatter, or in embedded mode to the
// embedded-code directives.  Tested in input_test.cpp and by the golden cases
// tests/golden/driver/reading_loop.case and tests/golden/limits/line_pieces.case.
#include "vellum/input/input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vellum/format/emit.h"
#include "vellum/format/format_line.h"
#include "vellum/format/format_state.h"
#include "vellum/format/out.h"
#include "vellum/input/embedded.h"
#include "vellum/settings.h"

namespace input {

int code_line_count = 0;

namespace {

// Reads one line, or a piece of at most line_read_max characters of a longer
// one, into buf and ends it with a line end.  NUL bytes are dropped: they
// would write nothing, and keeping them would cut the line's text short.
// A piece of exactly line_read_max characters that is followed directly by
// the line end takes that line end, so no empty line is invented.
// Returns false at the end of the input or on a read error (ferror tells).
bool read_line(std::FILE* stream, char* buf) {
    std::size_t n = 0;
    int c = EOF;
    while (n < settings::line_read_max) {
        c = getc_unlocked(stream);
        if (c == EOF) break;
        if (c == '\0') continue;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (n == 0 && c == EOF) return false;
    if (n == settings::line_read_max && buf[n - 1] != '\n') {
        int next = getc_unlocked(stream);
        if (next != '\n' && next != EOF) ungetc(next, stream);
    }
    if (buf[n - 1] != '\n') buf[n++] = '\n';
    buf[n] = '\0';
    return true;
}

// A regular file is read in chunks, its lines found in them with the C
// library's fast search: the same lines as read_line makes, for a fraction
// of the work per byte.  Pipes and terminals keep read_line, which hands on
// each line as soon as it has come.
constexpr std::size_t chunk_size = 16384;

struct chunk_reader {
    std::FILE* stream;
    std::size_t pos = 0;
    std::size_t end = 0;
    char data[chunk_size];

    bool refill() {
        pos = 0;
        end = std::fread(data, 1, chunk_size, stream);
        return end > 0;
    }
};

bool is_regular_file(std::FILE* stream) {
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
}

bool read_chunked_line(chunk_reader& r, char* buf) {
    std::size_t n = 0;
    bool at_end = false;
    while (n < settings::line_read_max) {
        if (r.pos == r.end && !r.refill()) {
            at_end = true;
            break;
        }
        const char* from = r.data + r.pos;
        std::size_t take = r.end - r.pos;
        if (take > settings::line_read_max - n) take = settings::line_read_max - n;
        const char* nl = static_cast<const char*>(std::memchr(from, '\n', take));
        if (nl != nullptr) take = static_cast<std::size_t>(nl - from) + 1;
        r.pos += take;
        if (std::memchr(from, '\0', take) == nullptr) {
            std::memcpy(buf + n, from, take);
            n += take;
        } else {
            for (std::size_t i = 0; i < take; ++i) {
                if (from[i] != '\0') buf[n++] = from[i];
            }
        }
        if (nl != nullptr) break;
    }
    if (n == 0 && at_end) return false;
    if (n == settings::line_read_max && buf[n - 1] != '\n') {
        if (r.pos < r.end || r.refill()) {
            if (r.data[r.pos] == '\n') ++r.pos;
        }
    }
    if (buf[n - 1] != '\n') buf[n++] = '\n';
    buf[n] = '\0';
    return true;
}

}  // namespace

void code_line(char* p) {
    if (*p == '\f') {
        format::out_str("\\NewPage\n");
        ++p;
        if (*p == '\n') return;
    }
    ++code_line_count;
    format::proc_resumed = 0;
    format::format_line(p);
    if (!settings::embedded_mode && format::proc_resumed && format::proc_top >= 0) {
        format::out_str("\\ProcCont{");
        format::emit_string(format::proc_name_stack[format::proc_top]);
        format::out_str("}");
    }
}

int process_input(std::FILE* stream) {
    listing_state ls;
    char* line = settings::text_buffer;
    errno = 0;
    chunk_reader chunks;
    chunks.stream = stream;
    const bool chunked = is_regular_file(stream);
    while (chunked ? read_chunked_line(chunks, line) : read_line(stream, line)) {
        ++settings::line_number;
        format::last_char = 0;
        if (settings::embedded_mode) {
            embedded_line(line, &ls);
        } else {
            code_line(line);
        }
        errno = 0;
    }
    if (std::ferror(stream)) return errno ? errno : EIO;
    if (settings::embedded_mode && settings::in_code) close_open_listing(ls);
    return 0;
}

}  // namespace input
