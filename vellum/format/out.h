// Output primitives of the formatter.  Everything goes to the C library's
// standard output, without locking per call (single-threaded).  While a line
// is formatted (see line_output) the text gathers in a buffer of the
// formatter's own and goes out in one piece at the line's end, or whenever
// the buffer fills: nothing but these primitives writes to standard output
// during a line, so the order of the output stays the same.
#ifndef VELLUM_FORMAT_OUT_H
#define VELLUM_FORMAT_OUT_H

#include <cstdio>
#include <cstring>

namespace format {

// The free part of the line buffer: both null outside a line, equal when it
// is full, so that one comparison sends a character to the slow path.
extern char* out_at;
extern char* out_stop;

// The slow paths: standard output outside a line, the buffer emptied first
// inside one.
void out_char_slow(int c);
void out_bytes_slow(const char* s, std::size_t n);

// Writes out what the line buffer holds.
void out_spill();

inline void out_char(int c) {
    if (out_at != out_stop) {
        *out_at++ = static_cast<char>(c);
        return;
    }
    out_char_slow(c);
}
inline void out_bytes(const char* s, std::size_t n) {
    if (out_at != nullptr && n <= static_cast<std::size_t>(out_stop - out_at)) {
        std::memcpy(out_at, s, n);
        out_at += n;
        return;
    }
    out_bytes_slow(s, n);
}
inline void out_str(const char* s) {
    out_bytes(s, std::strlen(s));
}

// Gathers the output of one line for as long as it lives; a nested one
// leaves the outer one in charge.
class line_output {
   public:
    line_output();
    ~line_output();
    line_output(const line_output&) = delete;
    line_output& operator=(const line_output&) = delete;

   private:
    bool owner_;
};

}  // namespace format

#endif
