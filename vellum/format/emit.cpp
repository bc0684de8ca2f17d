// Character output: turns each character of program text into the LaTeX text
// the companion style expects (ordinary and typewriter tables, the pair rule,
// chartab replacements).  Offers emit_char, emit_string and load_chartab*.
// Tested in emit_test.cpp.
#include "vellum/format/emit.h"

#include <cstddef>
#include <cstring>

#include "vellum/format/format_state.h"
#include "vellum/format/out.h"
#include "vellum/settings.h"

namespace format {

// clang-format off
// Entry lengths carry the meaning: empty writes nothing, one character writes
// the input character itself, longer texts are written in its place.
const char* char_text[256] = {
    "", "\\^A", "\\^B", "\\^C", "\\^D", "\\^E", "\\^F", "\\^G",  // 0x00
    "\\^H", "\t", "}}\n", "\\^K", "", "\\^M", "\\^N", "\\^O",  // 0x08
    "\\^P", "\\^Q", "\\^R", "\\^S", "\\^T", "\\^U", "\\^V", "\\^W",  // 0x10
    "\\^X", "\\^Y", "\\^Z", "\\^[", "\\^\\!", "\\^]", "\\^\\^", "\\^\\_",  // 0x18
    " ", "!", "\\3", "\\#", "\\$", "\\%", "\\&", "{'}",  // 0x20
    "(", ")", "*", "+", ",", "\\-", ".", "/",  // 0x28
    "0", "1", "2", "3", "4", "5", "6", "7",  // 0x30
    "8", "9", ":", ";", "\\<", "=", "\\>", "?",  // 0x38
    "@", "A", "B", "C", "D", "E", "F", "G",  // 0x40
    "H", "I", "J", "K", "L", "M", "N", "O",  // 0x48
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 0x50
    "X", "Y", "Z", "[", "\\2", "]", "\\5", "\\_",  // 0x58
    "{`}", "a", "b", "c", "d", "e", "f", "g",  // 0x60
    "h", "i", "j", "k", "l", "m", "n", "o",  // 0x68
    "p", "q", "r", "s", "t", "u", "v", "w",  // 0x70
    "x", "y", "z", "\\{", "\\|", "\\}", "\\~{}", "\\^?",  // 0x78
    "\x80", "\x81", "\x82", "\x83", "\x84", "\x85", "\x86", "\x87",  // 0x80
    "\x88", "\x89", "\x8A", "\x8B", "\x8C", "\x8D", "\x8E", "\x8F",  // 0x88
    "\x90", "\x91", "\x92", "\x93", "\x94", "\x95", "\x96", "\x97",  // 0x90
    "\x98", "\x99", "\x9A", "\x9B", "\x9C", "\x9D", "\x9E", "\x9F",  // 0x98
    "\xA0", "\xA1", "\xA2", "\xA3", "\xA4", "\xA5", "\xA6", "\xA7",  // 0xA0
    "\xA8", "\xA9", "\xAA", "\xAB", "\xAC", "\xAD", "\xAE", "\xAF",  // 0xA8
    "\xB0", "\xB1", "\xB2", "\xB3", "\xB4", "\xB5", "\xB6", "\xB7",  // 0xB0
    "\xB8", "\xB9", "\xBA", "\xBB", "\xBC", "\xBD", "\xBE", "\xBF",  // 0xB8
    "\xC0", "\xC1", "\xC2", "\xC3", "\xC4", "\xC5", "\xC6", "\xC7",  // 0xC0
    "\xC8", "\xC9", "\xCA", "\xCB", "\xCC", "\xCD", "\xCE", "\xCF",  // 0xC8
    "\xD0", "\xD1", "\xD2", "\xD3", "\xD4", "\xD5", "\xD6", "\xD7",  // 0xD0
    "\xD8", "\xD9", "\xDA", "\xDB", "\xDC", "\xDD", "\xDE", "\xDF",  // 0xD8
    "\xE0", "\xE1", "\xE2", "\xE3", "\xE4", "\xE5", "\xE6", "\xE7",  // 0xE0
    "\xE8", "\xE9", "\xEA", "\xEB", "\xEC", "\xED", "\xEE", "\xEF",  // 0xE8
    "\xF0", "\xF1", "\xF2", "\xF3", "\xF4", "\xF5", "\xF6", "\xF7",  // 0xF0
    "\xF8", "\xF9", "\xFA", "\xFB", "\xFC", "\xFD", "\xFE", "\xFF",  // 0xF8
};

const char* tt_char_text[256] = {
    "", "\\^A", "\\^B", "\\^C", "\\^D", "\\^E", "\\^F", "\\^G",  // 0x00
    "\\^H", "\t", "}}\n", "\\^K", "", "\\^M", "\\^N", "\\^O",  // 0x08
    "\\^P", "\\^Q", "\\^R", "\\^S", "\\^T", "\\^U", "\\^V", "\\^W",  // 0x10
    "\\^X", "\\^Y", "\\^Z", "\\^[", "\\^\\!", "\\^]", "\\^\\^", "\\^\\_",  // 0x18
    " ", "!", "{34}", "{35}", "{36}", "{37}", "{38}", "{39}",  // 0x20
    "(", ")", "*", "+", ",", "{45}", ".", "/",  // 0x28
    "0", "1", "2", "3", "4", "5", "6", "7",  // 0x30
    "8", "9", ":", ";", "{60}", "=", "{62}", "?",  // 0x38
    "@", "A", "B", "C", "D", "E", "F", "G",  // 0x40
    "H", "I", "J", "K", "L", "M", "N", "O",  // 0x48
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 0x50
    "X", "Y", "Z", "[", "{92}", "]", "{94}", "{95}",  // 0x58
    "{96}", "a", "b", "c", "d", "e", "f", "g",  // 0x60
    "h", "i", "j", "k", "l", "m", "n", "o",  // 0x68
    "p", "q", "r", "s", "t", "u", "v", "w",  // 0x70
    "x", "y", "z", "{123}", "{124}", "{125}", "{126}", "\\^?",  // 0x78
    "\x80", "\x81", "\x82", "\x83", "\x84", "\x85", "\x86", "\x87",  // 0x80
    "\x88", "\x89", "\x8A", "\x8B", "\x8C", "\x8D", "\x8E", "\x8F",  // 0x88
    "\x90", "\x91", "\x92", "\x93", "\x94", "\x95", "\x96", "\x97",  // 0x90
    "\x98", "\x99", "\x9A", "\x9B", "\x9C", "\x9D", "\x9E", "\x9F",  // 0x98
    "\xA0", "\xA1", "\xA2", "\xA3", "\xA4", "\xA5", "\xA6", "\xA7",  // 0xA0
    "\xA8", "\xA9", "\xAA", "\xAB", "\xAC", "\xAD", "\xAE", "\xAF",  // 0xA8
    "\xB0", "\xB1", "\xB2", "\xB3", "\xB4", "\xB5", "\xB6", "\xB7",  // 0xB0
    "\xB8", "\xB9", "\xBA", "\xBB", "\xBC", "\xBD", "\xBE", "\xBF",  // 0xB8
    "\xC0", "\xC1", "\xC2", "\xC3", "\xC4", "\xC5", "\xC6", "\xC7",  // 0xC0
    "\xC8", "\xC9", "\xCA", "\xCB", "\xCC", "\xCD", "\xCE", "\xCF",  // 0xC8
    "\xD0", "\xD1", "\xD2", "\xD3", "\xD4", "\xD5", "\xD6", "\xD7",  // 0xD0
    "\xD8", "\xD9", "\xDA", "\xDB", "\xDC", "\xDD", "\xDE", "\xDF",  // 0xD8
    "\xE0", "\xE1", "\xE2", "\xE3", "\xE4", "\xE5", "\xE6", "\xE7",  // 0xE0
    "\xE8", "\xE9", "\xEA", "\xEB", "\xEC", "\xED", "\xEE", "\xEF",  // 0xE8
    "\xF0", "\xF1", "\xF2", "\xF3", "\xF4", "\xF5", "\xF6", "\xF7",  // 0xF0
    "\xF8", "\xF9", "\xFA", "\xFB", "\xFC", "\xFD", "\xFE", "\xFF",  // 0xF8
};
// clang-format on

namespace {

// Replacement texts of the current chartab entry, each with its NUL.
char chartab_store[chartab_store_size];

// What each chartab item displaced, so that a later entry that does not name
// the code brings the built-in text back.
const char* displaced[256];

// Lengths of the char_text entries, so the hot path needs no strlen.  An entry
// whose pointer differs from the cached one is measured again on first use.
const char* measured[256];
std::size_t measured_length[256];

bool in_store(const char* s) {
    return s >= chartab_store && s < chartab_store + chartab_store_size;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Moves past the rest of an item up to (not past) its closing colon, keeping
// escaped colons inside; stops at the entry's NUL.
const char* skip_item(const char* p) {
    while (*p != '\0' && *p != ':') {
        if (*p == '\\' && p[1] != '\0') ++p;
        ++p;
    }
    return p;
}

// Characters that stand for themselves (an entry of one character) and take
// no part in the blank or the pair rule: written as they are, they only
// become last_char.  Worked out again after every change of char_text.
bool self_written[256];
bool self_written_known = false;

// How emit_run writes each character straight into the line buffer: as
// itself, as the "_" of a blank, as its entry's text (a character outside
// the blank and the pair rule), or (other) through emit_char.
enum : unsigned char { RUN_SELF, RUN_BLANK, RUN_TEXT, RUN_OTHER };
unsigned char run_class[256];
std::size_t run_text_length[256];

void restore_built_in() {
    self_written_known = false;
    for (std::size_t i = 0; i < 256; ++i) {
        if (in_store(char_text[i])) char_text[i] = displaced[i];
        measured[i] = nullptr;
    }
}

// Characters that the blank rule or the pair rule treat apart.
constexpr bool is_pair_or_blank(int b) {
    return b == ' ' || b == '.' || b == ']' || b == '|' || b == '>' || b == '-';
}
struct pair_table {
    bool member[256];
    constexpr pair_table() : member() {
        for (int b = 0; b < 256; ++b) member[b] = is_pair_or_blank(b);
    }
};
constexpr pair_table pair_chars;
constexpr const bool* pair_or_blank = pair_chars.member;

void know_self_written() {
    for (int b = 0; b < 256; ++b) {
        const char* t = char_text[b];
        self_written[b] = !pair_or_blank[b] && t[0] != '\0' && t[1] == '\0';
        run_text_length[b] = std::strlen(t);
        run_class[b] = self_written[b]                              ? RUN_SELF
                       : b == ' '                                   ? RUN_BLANK
                       : !pair_or_blank[b] && run_text_length[b] > 1 ? RUN_TEXT
                                                                    : RUN_OTHER;
    }
    self_written_known = true;
}

// The length of char_text[b], measured again whenever the entry has been
// pointed elsewhere since it was last measured.
inline std::size_t entry_length(unsigned char b) {
    const char* t = char_text[b];
    if (t != measured[b]) {
        measured[b] = t;
        measured_length[b] = std::strlen(t);
    }
    return measured_length[b];
}

inline void put_stretch(const char* s, std::size_t n) {
    out_bytes(s, n);
}

// The thin space or negative thin space of the pair rule.
inline void put_pair_space(char kind) {
    out_char('\\');
    out_char(kind);
}

void emit_typewriter(unsigned char b) {
    if (b == ' ') {
        out_char('~');
        return;
    }
    const char* t = tt_char_text[b];
    if (t[0] == '\0') return;
    if (t[1] == '\0') {
        out_char(b);
        return;
    }
    // Control characters have no character code to name: their caret forms
    // stand on their own.
    if (b >= ' ' && b != 0x7F) out_str("\\symbol");
    out_str(t);
}

}  // namespace

void emit_char(int c) {
    unsigned char b = static_cast<unsigned char>(c);
    if (in_typewriter) {
        emit_typewriter(b);
        return;
    }
    if (!self_written_known) know_self_written();
    if (self_written[b]) {
        last_char = b;
        out_char(b);
        return;
    }
    if (b == ' ') {
        out_char('_');
        last_char = ' ';
        return;
    }
    switch (b) {
        case '.':
            if (last_char == '.') put_pair_space(',');
            break;
        case ']':
            if (last_char == '[') put_pair_space(',');
            break;
        case '|':
            if (last_char == '|') put_pair_space(',');
            break;
        case '>':
            if (last_char == '-') put_pair_space('!');
            break;
        case '-':
            if (last_char == '<') put_pair_space('!');
            break;
        default:
            break;
    }
    last_char = b;
    if (b == '-' && in_comment) {
        out_char('-');
        return;
    }
    std::size_t n = entry_length(b);
    if (n == 1) {
        out_char(b);
    } else if (n > 1) {
        put_stretch(char_text[b], n);
    }
}

void emit_run(const char* s, std::size_t n) {
    if (in_typewriter) {
        for (std::size_t i = 0; i < n; ++i) emit_typewriter(static_cast<unsigned char>(s[i]));
        return;
    }
    // A character whose entry is one character long, that is no blank and
    // takes no part in the pair rule, is written as itself and only becomes
    // last_char; a blank is written as "_" and becomes last_char too.  Within
    // a line they go straight into the line buffer while it has room for
    // the whole rest of the run.
    if (!self_written_known) know_self_written();
    std::size_t i = 0;
    while (i < n && out_at != nullptr && static_cast<std::size_t>(out_stop - out_at) >= n - i) {
        char* o = out_at;
        const std::size_t from = i;
        for (; i < n; ++i) {
            unsigned char b = static_cast<unsigned char>(s[i]);
            unsigned char k = run_class[b];
            if (k == RUN_TEXT) {
                // The rest of the run still needs a byte per character.
                std::size_t len = run_text_length[b];
                if (static_cast<std::size_t>(out_stop - o) < len + (n - i - 1)) break;
                std::memcpy(o, char_text[b], len);
                o += len;
                continue;
            }
            if (k == RUN_OTHER) break;
            *o++ = k == RUN_SELF ? static_cast<char>(b) : '_';
        }
        out_at = o;
        if (i > from) last_char = static_cast<unsigned char>(s[i - 1]);
        if (i == n) return;
        emit_char(static_cast<unsigned char>(s[i]));
        ++i;
    }
    s += i;
    n -= i;
    std::size_t stretch = 0;
    for (std::size_t j = 0; j < n; ++j) {
        unsigned char b = static_cast<unsigned char>(s[j]);
        if (self_written[b]) continue;
        if (j > stretch) {
            put_stretch(s + stretch, j - stretch);
            last_char = static_cast<unsigned char>(s[j - 1]);
        }
        emit_char(b);
        stretch = j + 1;
    }
    if (n > stretch) {
        put_stretch(s + stretch, n - stretch);
        last_char = static_cast<unsigned char>(s[n - 1]);
    }
}

void emit_string(const char* s) {
    if (s == nullptr) return;
    for (; *s != '\0'; ++s) emit_char(*s);
}

void load_chartab() {
    load_chartab_text(settings::text_buffer);
}

void load_chartab_text(const char* entry) {
    restore_built_in();
    if (entry == nullptr) return;
    const char* p = std::strchr(entry, ':');
    if (p == nullptr) return;
    ++p;
    std::size_t used = 0;
    while (*p != '\0') {
        if (*p == ':') {
            ++p;
            continue;
        }
        int high = hex_value(p[0]);
        int low = high < 0 ? -1 : hex_value(p[1]);
        if (low < 0 || p[2] == '\0') {
            p = skip_item(p);
            continue;
        }
        int code = high * 16 + low;
        p += 3;  // the two digits and the separator, which is never examined
        // Build the text in place; it is committed only when it fits with its NUL.
        std::size_t w = used;
        bool fits = true;
        while (*p != '\0' && *p != ':') {
            char ch = *p++;
            if (ch == '\\') {
                if (*p == '\0') break;
                char next = *p++;
                if (next != ':' && next != '\\') continue;
                ch = next;
            }
            if (w < chartab_store_size) {
                chartab_store[w++] = ch;
            } else {
                fits = false;
            }
        }
        if (!fits || w >= chartab_store_size) continue;
        chartab_store[w] = '\0';
        if (!in_store(char_text[code])) displaced[code] = char_text[code];
        char_text[code] = chartab_store + used;
        measured[code] = nullptr;
        self_written_known = false;
        used = w + 1;
    }
}

}  // namespace format
