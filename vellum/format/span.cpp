// The span writer: writes a stretch of a line as code (keywords, identifiers,
// numbers marked) or as plain text, turning tabs and blank runs into column
// marks.  Offers emit_span, emit_until, keyword_length, text_columns and
// write_raw_span.
// Tested in span_test.cpp.
#include "vellum/format/span.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "regexp/regexp.h"
#include "vellum/defs/language.h"
#include "vellum/format/emit.h"
#include "vellum/format/line_state.h"
#include "vellum/format/out.h"
#include "vellum/format/variables.h"
#include "vellum/settings.h"

namespace format {

namespace {

constexpr std::size_t id_set_max = 255;        // extra identifier characters kept in the cached set
constexpr std::size_t column_digits_max = 12;  // decimal digits of any int
constexpr std::size_t keyword_text_max = settings::entry_area_size;  // the block the kw words fill

// Identifier characters as a table: letters and digits, and the characters of
// l_id.  Rebuilt when l_id points elsewhere or its text has changed, which the
// callers check once per span or keyword test rather than once per character.
struct identifier_set {
    bool member[256] = {};
    bool starts[256] = {};         // "#", letters and the l_id characters begin an identifier
    const char* source = nullptr;  // the l_id it was built from
    char text[id_set_max + 1] = {};
    bool built = false;
};
identifier_set id_set;

// l_id does not change while a line is formatted: once checked in a line,
// the set serves the rest of it.
const identifier_set& identifiers(line_state* line) {
    const char* id = regexp::l_id;
    if (line != nullptr && line->ids_checked && id_set.built && id == id_set.source)
        return id_set;
    if (id_set.built && id == id_set.source &&
        (id == nullptr || std::strcmp(id, id_set.text) == 0)) {
        if (line != nullptr) line->ids_checked = true;
        return id_set;
    }
    if (line != nullptr) line->ids_checked = false;
    for (int b = 0; b < 256; ++b) {
        id_set.member[b] = std::isalnum(b) != 0;
        id_set.starts[b] = b == '#' || std::isalpha(b) != 0;
    }
    if (id != nullptr) {
        for (const char* c = id; *c != '\0'; ++c) {
            id_set.member[static_cast<unsigned char>(*c)] = true;
            id_set.starts[static_cast<unsigned char>(*c)] = true;
        }
    }
    id_set.member[0] = false;  // the terminator never belongs to an identifier
    // A set too long to keep a copy of is rebuilt every time.
    id_set.built = id == nullptr || std::strlen(id) <= id_set_max;
    id_set.source = id;
    if (id_set.built && id != nullptr) std::strcpy(id_set.text, id);
    return id_set;
}

inline bool member(const bool* table, char c) {
    return table[static_cast<unsigned char>(c)];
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

// The display column reached from `column` at `from` after the characters up
// to (not including) `to`, or up to the NUL when that comes first; *reached
// is where the walk stopped.
int advance_columns(int column, const char* from, const char* to, const char** reached) {
    const int width = settings::tab_width > 0 ? settings::tab_width : 1;
    const char* p = from;
    while (p < to && *p != '\0') {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b >= ' ' && b < 0x80) {
            column += 1;
            ++p;
        } else if (b == '\t') {
            column = (column + width) / width * width;
            ++p;
        } else if (b < ' ') {
            column += 2;  // written as a two-character caret form
            ++p;
        } else {
            // A whole UTF-8 sequence typesets as one character, and so does
            // any other byte of the upper half (a Latin-1 letter, say).
            std::size_t n = utf8_length(p, to);
            column += 1;
            p += n > 0 ? n : 1;
        }
    }
    *reached = p;
    return column;
}

// Writes a fixed text without measuring it at run time.
template <std::size_t N>
inline void put_literal(const char (&text)[N]) {
    out_bytes(text, N - 1);
}

void put_decimal(int value) {
    char digits[column_digits_max];
    std::size_t n = 0;
    unsigned int v =
        value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < column_digits_max);
    if (value < 0) out_char('-');
    while (n > 0) out_char(digits[--n]);
}

// Column marks of one span.  The column of a mark is counted from the line's
// start; a span with several marks goes on from the previous one instead of
// counting from the start again, and so does the first mark of a span from
// the last mark of an earlier span of the same line.  That is the same
// count: a mark follows a blank or a tab, so the walk to it never stops
// inside a UTF-8 sequence.
struct column_marks {
    line_state* line;          // where the last mark of the line is kept, or null
    const char* at = nullptr;  // where the last walk ended, null before the first
    int column = 0;

    explicit column_marks(line_state* l) : line(l) {}

    void write(const char* next) {
        const char* reached = nullptr;
        int c = 0;
        if (at == nullptr && line != nullptr && line->mark_at != nullptr &&
            line->mark_start == regexp::_sstart) {
            at = line->mark_at;
            column = line->mark_column;
        }
        if (at != nullptr && at <= next) {
            c = advance_columns(column, at, next, &reached);
        } else if (regexp::_sstart != nullptr) {
            c = advance_columns(0, regexp::_sstart, next, &reached);
        }
        // A walk that stopped short at a NUL cannot be continued from.
        if (reached == next) {
            at = next;
            column = c;
            if (line != nullptr) {
                line->mark_start = regexp::_sstart;
                line->mark_at = at;
                line->mark_column = column;
            }
        } else {
            at = nullptr;
            if (line != nullptr) line->mark_at = nullptr;
        }
        put_literal("}\\Tab{");
        put_decimal(c);
        put_literal("}{");
    }
};

int identifier_length(const char* s, const bool* table) {
    int n = 1;
    while (member(table, s[n])) ++n;
    return n;
}

// The keyword table sorted by first character, for a table whose words lie
// in order in keyword_storage, as the language setup leaves them.  It keeps
// a copy of the table and of the stretch of keyword_storage that the words
// take, and serves only while both are unchanged, so a table changed in any
// way is never looked up stale.  (Only within that one block may the bytes
// between two words be read.)
}  // namespace

struct keyword_index {
    const char* block = nullptr;                  // keyword_storage when it was built
    const char* words[defs::keyword_table_size];  // the table it was built from
    std::size_t count = 0;
    char text[keyword_text_max];  // the block from the first word to the last's NUL
    std::size_t text_size = 0;
    std::size_t bucket_start[257];                 // per first byte: its range in order
    std::size_t order[defs::keyword_table_size];   // indices of the words, by first byte
    std::size_t length[defs::keyword_table_size];  // length of each word
    bool built = false;
};

namespace {

keyword_index kw_index;

bool index_current() {
    const std::size_t k = kw_index.count;
    return kw_index.built && kw_index.block == settings::keyword_storage &&
           defs::keywords[k] == nullptr &&
           std::memcmp(defs::keywords, kw_index.words, k * sizeof(const char*)) == 0 &&
           std::memcmp(defs::keywords[0], kw_index.text, kw_index.text_size) == 0;
}

void build_index() {
    kw_index.built = false;
    const char* block = settings::keyword_storage;
    if (block == nullptr) return;
    const auto at = [block](const char* w) {
        return reinterpret_cast<std::uintptr_t>(w) - reinterpret_cast<std::uintptr_t>(block);
    };
    std::size_t k = 0;
    std::size_t end = at(defs::keywords[0]);
    for (; defs::keywords[k] != nullptr; ++k) {
        const char* w = defs::keywords[k];
        // Outside the block, out of order or overlapping: no index.
        std::size_t from = at(w);
        if (from < end || from >= settings::entry_area_size) return;
        kw_index.length[k] = std::strlen(w);
        end = from + kw_index.length[k] + 1;
        if (end > settings::entry_area_size) return;
    }
    if (k == 0) return;
    std::size_t size = end - at(defs::keywords[0]);
    if (size > keyword_text_max) return;
    kw_index.block = block;
    std::memcpy(kw_index.words, defs::keywords, k * sizeof(const char*));
    std::memcpy(kw_index.text, defs::keywords[0], size);
    kw_index.count = k;
    kw_index.text_size = size;
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < k; ++i) ++counts[static_cast<unsigned char>(defs::keywords[i][0])];
    kw_index.bucket_start[0] = 0;
    for (int b = 0; b < 256; ++b)
        kw_index.bucket_start[b + 1] = kw_index.bucket_start[b] + counts[b];
    std::size_t next[256];
    for (int b = 0; b < 256; ++b) next[b] = kw_index.bucket_start[b];
    for (std::size_t i = 0; i < k; ++i)
        kw_index.order[next[static_cast<unsigned char>(defs::keywords[i][0])]++] = i;
    kw_index.built = true;
}

// The index for the current table, or null when the table cannot have one
// (then the table is searched word by word).  The table does not change
// while a line is formatted: once checked in a line, the answer serves the
// rest of it.
const keyword_index* current_index(line_state* line) {
    if (line != nullptr && line->index_checked) return line->index;
    if (!index_current()) build_index();
    const keyword_index* answer = kw_index.built ? &kw_index : nullptr;
    if (line != nullptr) {
        line->index = answer;
        line->index_checked = true;
    }
    return answer;
}

// Identifiers are short: a loop beats a call of memcmp.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

int keyword_length_in(const char* s, const bool* table, const keyword_index* index) {
    if (*s == '\0') return -1;  // nothing follows the terminator that may be read
    const int n = identifier_length(s, table);
    if (settings::no_keywords || defs::keywords[0] == nullptr) return -n;
    const std::size_t count = static_cast<std::size_t>(n);
    const char first = s[0];
    // With the library comparison or the one-case one, a keyword matches
    // only when its first character is the identifier's (under the one-case
    // comparison, which folds the identifier only, its lower case), and it
    // is at least as long as the identifier: neither comparison takes a
    // keyword's NUL for an identifier character.
    const bool exact = regexp::re_strncmp == regexp::std_strncmp || regexp::re_strncmp == nullptr;
    const bool folded = regexp::re_strncmp == regexp::lc_strncmp;
    if (index != nullptr && (exact || folded)) {
        unsigned char key = static_cast<unsigned char>(first);
        if (defs::l_onecase && folded && key >= 'A' && key <= 'Z')
            key = static_cast<unsigned char>(key - 'A' + 'a');
        for (std::size_t j = index->bucket_start[key]; j < index->bucket_start[key + 1]; ++j) {
            const std::size_t i = index->order[j];
            const char* word = defs::keywords[i];
            if (index->length[i] < count || member(table, word[n])) continue;
            // No NUL lies within the first n characters of either text, so
            // the library comparison is a plain comparison of bytes.
            if (exact ? same_bytes(s, word, count) : regexp::lc_strncmp(s, word, count) == 0)
                return n;
        }
        return -n;
    }
    if (defs::l_onecase) {
        for (const char* const* k = defs::keywords; *k != nullptr; ++k) {
            const char* word = *k;
            if (compare(s, word, count) == 0 && !member(table, word[n])) return n;
        }
        return -n;
    }
    for (const char* const* k = defs::keywords; *k != nullptr; ++k) {
        const char* word = *k;
        if (word[0] != first) continue;
        // Equal over n characters means the word has at least n of them, so
        // word[n] is within it (and the NUL is no identifier character).
        if (compare(s, word, count) == 0 && !member(table, word[n])) return n;
    }
    return -n;
}

// Writes the identifier at start; returns the first character after it.
const char* write_identifier(const char* start, const bool* table, const keyword_index* index) {
    int n = keyword_length_in(start, table, index);
    if (n > 0) {
        put_literal("\\K{");
        emit_run(start, static_cast<std::size_t>(n));
    } else {
        n = -n;
        put_literal("\\V{");
        const char* position = start;
        if (put_variable(&position, n) != 0) emit_run(start, static_cast<std::size_t>(n));
    }
    out_char('}');
    return start + n;
}

// Writes the number whose first character is at start; returns the first
// character not taken.
const char* write_number(const char* start) {
    put_literal("\\N{");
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
            put_literal("$\\ell$");
        } else {
            emit_char(c);
        }
    }
    out_char('}');
    return p;
}

inline bool starts_blank_run(const char* p) {
    return *p == '\t' || (*p == ' ' && p[1] == ' ');
}

// A character of code that emit_span writes as it is: no blank run, no
// identifier, no number, not the end of the text.
inline bool other_char(const char* p, const bool* id_starts) {
    unsigned char b = static_cast<unsigned char>(*p);
    return b != '\0' && !starts_blank_run(p) && !id_starts[b] && !std::isdigit(b) && b != '$';
}

}  // namespace

void emit_span(line_state* line, const char* from, const char* to, int plain) {
    const char* p = from;
    column_marks marks(line);
    if (plain) {
        // Everything but the blank runs goes to the character output in
        // stretches, which it writes in one go where it can.
        while (p <= to) {
            if (*p == '\0') return;  // a stretch never reaches beyond its text
            if (starts_blank_run(p)) {
                ++p;
                while (p <= to && (*p == ' ' || *p == '\t')) ++p;
                marks.write(p);
                continue;
            }
            const char* run = p;
            while (p <= to && *p != '\0' && !starts_blank_run(p)) ++p;
            emit_run(run, static_cast<std::size_t>(p - run));
        }
        return;
    }
    const identifier_set& ids = identifiers(line);
    const bool* table = ids.member;
    const keyword_index* index = nullptr;
    bool index_looked_up = false;  // on the first identifier of the span
    while (p <= to) {
        char c = *p;
        if (c == '\0') return;
        ++p;
        unsigned char b = static_cast<unsigned char>(c);
        if (c == '\t' || (c == ' ' && *p == ' ')) {
            while (p <= to && (*p == ' ' || *p == '\t')) ++p;
            marks.write(p);
        } else if (ids.starts[b]) {
            if (!index_looked_up && !settings::no_keywords && defs::keywords[0] != nullptr) {
                index = current_index(line);
                index_looked_up = true;
            }
            p = write_identifier(p - 1, table, index);
        } else if (std::isdigit(b) || c == '$') {
            p = write_number(p - 1);
        } else {
            // Punctuation and single blanks up to the next item of another
            // kind go to the character output as one stretch.
            const char* run = p - 1;
            while (p <= to && other_char(p, ids.starts)) ++p;
            emit_run(run, static_cast<std::size_t>(p - run));
        }
    }
}

void emit_until(line_state* line, const char* from, const char* end, int plain) {
    if (from < end) emit_span(line, from, end - 1, plain);
}

int keyword_length(const char* s) {
    const keyword_index* index =
        settings::no_keywords || defs::keywords[0] == nullptr ? nullptr : current_index(nullptr);
    return keyword_length_in(s, identifiers(nullptr).member, index);
}

int text_columns(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return 0;
    const char* reached = nullptr;
    return advance_columns(0, from, to, &reached);
}

void write_raw_span(const char* from, const char* to) {
    const char* end = from;
    while (end <= to && *end != '\0') ++end;
    if (end > from) out_bytes(from, static_cast<std::size_t>(end - from));
}

}  // namespace format
