// Output primitives of the formatter: everything goes to the C library's
// buffered standard output, without locking per call (single-threaded).
#ifndef VELLUM_FORMAT_OUT_H
#define VELLUM_FORMAT_OUT_H

#include <cstdio>
#include <cstring>

namespace format {

inline void out_char(int c) {
    putchar_unlocked(c);
}
inline void out_bytes(const char* s, std::size_t n) {
    fwrite_unlocked(s, 1, n, stdout);
}
inline void out_str(const char* s) {
    fputs_unlocked(s, stdout);
}

}  // namespace format

#endif
