// The span writer: writes a stretch of a line as code (keywords, identifiers,
// numbers marked) or as plain text, turning tabs and blank runs into column
// marks.  Offers emit_span, keyword_length, text_columns and write_raw_span.
// Tested in span_test.cpp.
#include "vellum/format/span.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "regexp/regexp.h"
#include "vellum/defs/language.h"
#include "vellum/driver/driver_state.h"
#include "vellum/driver/variables.h"
#include "vellum/format/emit.h"
#include "vellum/format/out.h"

namespace format {

namespace {

constexpr std::size_t column_mark_size = 32;  // "}\Tab{", any int, "}{" and the NUL

// One of the language's extra identifier characters.  strchr finds the
// terminator too, so the NUL is excluded first.
bool in_l_id(char c) {
    return c != '\0' && regexp::l_id != nullptr && std::strchr(regexp::l_id, c) != nullptr;
}

bool is_id_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || in_l_id(c);
}

int compare(const char* subject, const char* literal, std::size_t count) {
    if (regexp::re_strncmp != nullptr) return regexp::re_strncmp(subject, literal, count);
    return std::strncmp(subject, literal, count);
}

bool is_continuation(const char* p, const char* end) {
    return p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence of two to four bytes that starts at
// p and ends before end; 0 when there is none.  Continuation bytes are never
// NUL, so the look-ahead stops at the text's end by itself.
std::size_t utf8_length(const char* p, const char* end) {
    unsigned char b = static_cast<unsigned char>(*p);
    std::size_t n;
    unsigned char low = 0x80;  // range of the second byte, narrower after some leads
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;   // overlong forms
        if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;   // overlong forms
        if (b == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (!is_continuation(p + 1, end)) return 0;
    unsigned char second = static_cast<unsigned char>(p[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (!is_continuation(p + i, end)) return 0;
    }
    return n;
}

void write_column_mark(const char* next) {
    char mark[column_mark_size];
    int n = std::snprintf(mark, sizeof mark, "}\\Tab{%d}{", text_columns(regexp::_sstart, next));
    if (n > 0 && static_cast<std::size_t>(n) < sizeof mark)
        out_bytes(mark, static_cast<std::size_t>(n));
}

// Writes the identifier at start; returns the first character after it.
const char* write_identifier(const char* start) {
    int n = keyword_length(start);
    if (n > 0) {
        out_str("\\K{");
        for (int i = 0; i < n; ++i) emit_char(start[i]);
    } else {
        n = -n;
        out_str("\\V{");
        const char* position = start;
        if (driver::put_variable(&position, n) != 0) {
            for (int i = 0; i < n; ++i) emit_char(start[i]);
        }
    }
    out_char('}');
    return start + n;
}

// Writes the number whose first character is at start; returns the first
// character not taken.
const char* write_number(const char* start) {
    out_str("\\N{");
    emit_char(*start);
    const char* p = start + 1;
    for (;; ++p) {
        char c = *p;
        if (c == '.') {
            if (p[1] == '.') break;  // a range: the full stops are not the number's
        } else if (!std::isalnum(static_cast<unsigned char>(c))) {
            break;
        }
        if (c == 'l') {
            out_str("$\\ell$");
        } else {
            emit_char(c);
        }
    }
    out_char('}');
    return p;
}

}  // namespace

void emit_span(const char* from, const char* to, int plain) {
    const char* p = from;
    while (p <= to) {
        char c = *p;
        if (c == '\0') return;  // a stretch never reaches beyond its text
        ++p;
        if (c == '\t' || (c == ' ' && *p == ' ')) {
            while (p <= to && (*p == ' ' || *p == '\t')) ++p;
            write_column_mark(p);
        } else if (plain) {
            emit_char(c);
        } else if (c == '#' || std::isalpha(static_cast<unsigned char>(c)) || in_l_id(c)) {
            p = write_identifier(p - 1);
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$') {
            p = write_number(p - 1);
        } else {
            emit_char(c);
        }
    }
}

int keyword_length(const char* s) {
    if (*s == '\0') return -1;  // nothing follows the terminator that may be read
    int n = 1;
    while (is_id_char(s[n])) ++n;
    if (driver::no_keywords || defs::keywords[0] == nullptr) return -n;
    for (const char* const* k = defs::keywords; *k != nullptr; ++k) {
        const char* word = *k;
        if (!defs::l_onecase && word[0] != s[0]) continue;
        // Equal over n characters means the word has at least n of them, so
        // word[n] is within it.
        if (compare(s, word, static_cast<std::size_t>(n)) == 0 &&
            (word[n] == '\0' || !is_id_char(word[n]))) {
            return n;
        }
    }
    return -n;
}

int text_columns(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return 0;
    const int width = driver::tab_width > 0 ? driver::tab_width : 1;
    int column = 0;
    const char* p = from;
    while (p < to && *p != '\0') {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b == '\t') {
            column = (column + width) / width * width;
            ++p;
        } else if (b < ' ') {
            column += 2;  // written as a two-character caret form
            ++p;
        } else if (b < 0x80) {
            column += 1;
            ++p;
        } else {
            // A whole UTF-8 sequence typesets as one character, and so does
            // any other byte of the upper half (a Latin-1 letter, say).
            std::size_t n = utf8_length(p, to);
            column += 1;
            p += n > 0 ? n : 1;
        }
    }
    return column;
}

void write_raw_span(const char* from, const char* to) {
    const char* end = from;
    while (end <= to && *end != '\0') ++end;
    if (end > from) out_bytes(from, static_cast<std::size_t>(end - from));
}

}  // namespace format
