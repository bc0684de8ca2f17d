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

// A line end is a newline, or a carriage return and a newline (a file
// saved on Windows): the carriage return then goes with the line end, and
// the line is handed on with a newline alone.  A carriage return anywhere
// else is a character of the line.

// Characters of a stream that is no regular file, with room to give back
// the two that the end of a full piece looks at.
struct stream_source {
    std::FILE* stream;
    int back[2];         // characters looked at and given back, the next one last
    std::size_t nback = 0;

    int get() { return nback > 0 ? back[--nback] : getc_unlocked(stream); }
    void unget(int c) { back[nback++] = c; }
};

// After a full piece: takes the line end that follows directly (a newline,
// or a carriage return and a newline), and tells whether it came.  A
// carriage return that ends the piece itself goes with a newline after it.
template <class Source>
bool take_line_end(Source& s, char* buf, std::size_t* n) {
    int next = s.get();
    if (next == EOF) return true;
    if (next == '\n') {
        if (buf[*n - 1] == '\r') --*n;
        return true;
    }
    if (next == '\r') {
        int after = s.get();
        if (after == '\n') return true;
        if (after != EOF) s.unget(after);
    }
    s.unget(next);
    return false;
}

// Reads one line, or a piece of at most line_read_max characters of a longer
// one, into buf and ends it with a line end.  NUL bytes are dropped: they
// would write nothing, and keeping them would cut the line's text short.
// A piece of exactly line_read_max characters that is followed directly by
// the line end takes that line end, so no empty line is invented; a piece
// that the rest of its line follows is marked cut.  Returns false at the end
// of the input or on a read error (ferror tells).
bool read_line(stream_source& s, char* buf, bool* cut) {
    std::size_t n = 0;
    int c = EOF;
    bool ended = false;
    while (n < settings::line_read_max) {
        c = s.get();
        if (c == EOF) break;
        if (c == '\0') continue;
        if (c == '\n') {
            if (n > 0 && buf[n - 1] == '\r') --n;
            buf[n++] = '\n';
            ended = true;
            break;
        }
        buf[n++] = static_cast<char>(c);
    }
    if (n == 0 && c == EOF) return false;
    *cut = !ended && c != EOF && !take_line_end(s, buf, &n);
    if (n == 0 || buf[n - 1] != '\n') buf[n++] = '\n';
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

    // At the end of the input the chunk stays as it was, so that a byte
    // given back is still there.
    bool refill() {
        std::size_t got = std::fread(data, 1, chunk_size, stream);
        if (got == 0) return false;
        pos = 0;
        end = got;
        return true;
    }
    int get() {
        if (pos == end && !refill()) return EOF;
        return static_cast<unsigned char>(data[pos++]);
    }
    // Only ever gives back what get took from data, so there is room.
    void unget(int) { --pos; }
};

bool is_regular_file(std::FILE* stream) {
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
}

bool read_chunked_line(chunk_reader& r, char* buf, bool* cut) {
    std::size_t n = 0;
    bool at_end = false;
    bool ended = false;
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
        if (nl != nullptr) {
            if (n >= 2 && buf[n - 2] == '\r') buf[--n - 1] = '\n';
            ended = true;
            break;
        }
    }
    if (n == 0 && at_end) return false;
    *cut = false;
    if (!ended && !at_end) {
        // A carriage return that ends the chunk moves to the front of the
        // next one, so that the byte after it can be looked at and both
        // given back.
        if (r.pos + 1 == r.end && r.data[r.pos] == '\r') {
            r.data[0] = '\r';
            r.end = 1 + std::fread(r.data + 1, 1, chunk_size - 1, r.stream);
            r.pos = 0;
        }
        *cut = !take_line_end(r, buf, &n);
    }
    if (n == 0 || buf[n - 1] != '\n') buf[n++] = '\n';
    buf[n] = '\0';
    return true;
}

}  // namespace

void code_line(char* p, bool continued) {
    if (*p == '\f' && !continued) {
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
    stream_source source{stream, {0, 0}};
    const bool chunked = is_regular_file(stream);
    bool continued = false;  // this piece continues the line of the one before
    bool cut = false;        // the rest of this piece's line follows
    while (chunked ? read_chunked_line(chunks, line, &cut) : read_line(source, line, &cut)) {
        ++settings::line_number;
        format::last_char = 0;
        if (settings::embedded_mode) {
            embedded_line(line, &ls, continued, cut);
        } else {
            code_line(line, continued);
        }
        continued = cut;
        errno = 0;
    }
    if (std::ferror(stream)) return errno ? errno : EIO;
    if (settings::embedded_mode && settings::in_code) close_open_listing(ls);
    return 0;
}

}  // namespace input
