// The line buffer behind the output primitives of out.h: the slow paths and
// the line's start and end.
#include "vellum/format/out.h"

namespace format {

namespace {

constexpr std::size_t line_buffer_size = 1 << 16;
char line_buffer[line_buffer_size];

}  // namespace

char* out_at = nullptr;
char* out_stop = nullptr;

void out_spill() {
    if (out_at == nullptr) return;
    std::size_t n = static_cast<std::size_t>(out_at - line_buffer);
    if (n > 0) fwrite_unlocked(line_buffer, 1, n, stdout);
    out_at = line_buffer;
}

void out_char_slow(int c) {
    if (out_at == nullptr) {
        putchar_unlocked(c);
        return;
    }
    out_spill();
    *out_at++ = static_cast<char>(c);
}

void out_bytes_slow(const char* s, std::size_t n) {
    // A text longer than the buffer goes out on its own, after the buffer.
    out_spill();
    if (out_at != nullptr && n <= line_buffer_size) {
        std::memcpy(out_at, s, n);
        out_at += n;
        return;
    }
    if (n > 0) fwrite_unlocked(s, 1, n, stdout);
}

line_output::line_output() : owner_(out_at == nullptr) {
    if (!owner_) return;
    out_at = line_buffer;
    out_stop = line_buffer + line_buffer_size;
}

line_output::~line_output() {
    if (!owner_) return;
    out_spill();
    out_at = out_stop = nullptr;
}

}  // namespace format
