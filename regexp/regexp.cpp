// The pattern engine: convexp compiles a pattern source into the byte form of
// nodes, expmatch finds the leftmost match of such a form in a line.  Offers
// both, the compare hooks lc_strncmp and std_strncmp and the program-wide
// matcher inputs; tested in regexp_test.cpp, measured in regexp_bench.cpp.
#include "regexp/regexp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace regexp {

compare_fn re_strncmp = std_strncmp;
const char* l_id = "_";
const char* _sstart = nullptr;
int _escaped = 0;
bool short_cuts = true;

namespace {

// ---- Compiler state, meaningful only during convexp ----
const char* ure = nullptr;  // next unread source character
char* ccre = nullptr;       // next free byte of the compiled pattern

constexpr std::size_t field_max = 127;          // largest count or offset a signed byte holds
constexpr std::size_t shown_pattern_max = 100;  // characters of a refused pattern in its message
constexpr int depth_max = 1000;                 // nested walks of one match (groups, \a, \p)
constexpr long step_budget = 1L << 24;          // walks and scan steps of one match
constexpr long skip_chars_per_step = 16;  // characters the quick skip passes in one step's time

constexpr std::size_t literal_head = 2;   // flag byte and count
constexpr std::size_t special_size = 2;   // flag byte and symbol
constexpr std::size_t operator_size = 3;  // flag byte, "(" or bar, offset

// Set by the compiler when a count or an offset would not fit its byte: the
// pattern is then refused as a whole rather than compiled wrongly.
bool refused = false;

// Both budgets of the match under way.  A blown budget leaves steps_left
// negative, so every open level gives up at its next check.
int depth = 0;
long steps_left = 0;

// The pattern of the match under way, and whether its search may pass over
// the inside of identifiers (see any_text).
const char* search_node = nullptr;
bool search_skips_names = false;

// Set by every failing name_scan: true when the rest failed at the scan's
// first position too, so the failure did not come from an empty name.
bool name_failed_past_start = false;

inline unsigned char byte_at(const char* p) {
    return static_cast<unsigned char>(*p);
}

inline bool is_bar(const char* node) {
    return (byte_at(node) & KIND_MASK) == OPERATOR && node[1] == '|';
}

// ---- compiler ----

// The last node, the first piece of the literal run it belongs to, and the
// open bar: what expconv remembers about the level it compiles.
struct level {
    char* last = nullptr;
    char* run = nullptr;
    char* open_bar = nullptr;
};

// Points every bar of the open alternation at ccre, walking the chain of back
// distances that the bars hold until then.
void close_alternation(char* bar) {
    for (;;) {
        std::size_t back = byte_at(bar + 2);
        std::size_t forward = static_cast<std::size_t>(ccre - bar);
        if (forward > field_max) {
            refused = true;
            forward = 0;
        }
        bar[2] = static_cast<char>(forward);
        if (back == 0) return;
        bar -= back;
    }
}

// A special or group node ends the alternation unless it is the alternative
// right after the bar.
void close_before_node(level& lv) {
    if (lv.open_bar != nullptr && lv.open_bar != lv.last) {
        close_alternation(lv.open_bar);
        lv.open_bar = nullptr;
    }
}

void write_special(level& lv, char symbol) {
    close_before_node(lv);
    ccre[0] = static_cast<char>(SPECIAL);
    ccre[1] = symbol;
    lv.last = ccre;
    ccre += special_size;
}

// A literal run longer than a count holds goes on in a further node; an
// optional run cannot be split without changing its meaning.
void write_literal(level& lv, char c) {
    char* last = lv.last;
    if (last != nullptr && (byte_at(last) & LITERAL) != 0) {
        if (byte_at(last + 1) < field_max) {
            *ccre++ = c;
            last[1] = static_cast<char>(byte_at(last + 1) + 1);
            return;
        }
        if ((byte_at(last) & OPTIONAL) != 0) refused = true;
    } else {
        lv.run = ccre;
    }
    ccre[0] = static_cast<char>(LITERAL);
    ccre[1] = 1;
    ccre[2] = c;
    lv.last = ccre;
    ccre += literal_head + 1;
}

// "?" and a bar apply to the last node alone, which a split literal run is not.
void check_whole_run(const level& lv) {
    if (lv.last != nullptr && (byte_at(lv.last) & LITERAL) != 0 && lv.last != lv.run) {
        refused = true;
    }
}

// Every bar of an alternation joins the chain, also one right after another
// bar: that empty alternative then matches the empty text.
void write_bar(level& lv) {
    char* bar = ccre;
    std::size_t back = 0;
    if (lv.open_bar != nullptr) {
        back = static_cast<std::size_t>(bar - lv.open_bar);
        if (back > field_max) {
            refused = true;
            back = 0;
        }
    }
    check_whole_run(lv);
    if (lv.last != nullptr && lv.last != lv.open_bar) {
        *lv.last = static_cast<char>(byte_at(lv.last) | BAR_FOLLOWS);
    }
    bar[0] = static_cast<char>(OPERATOR);
    bar[1] = '|';
    bar[2] = static_cast<char>(back);
    ccre += operator_size;
    lv.last = lv.open_bar = bar;
}

void report_refused(const char* source) {
    char shown[shown_pattern_max + 1];
    std::size_t n = 0;
    for (; n < shown_pattern_max && source[n] != '\0'; ++n) {
        // The message stays one line whatever bytes the pattern holds.
        shown[n] = byte_at(source + n) < ' ' ? '?' : source[n];
    }
    shown[n] = '\0';
    std::fprintf(stderr,
                 "pattern too long to compile (a literal, group or alternation over %zu bytes): "
                 "%s%s\n",
                 field_max, shown, source[n] != '\0' ? "..." : "");
}

// ---- matcher ----

const char* walk(const char* s, const char* re, const char** start, char* name);

inline void note_escape(char c) {
    _escaped = c == '\\' ? !_escaped : 0;
}

inline bool is_id_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The NUL that ends l_id counts as one of its characters.
    return c == '\0' || (l_id != nullptr && std::strchr(l_id, c) != nullptr);
}

// The first position from q whose character matches lit[0] under the
// comparison in force, or null at the NUL.  The library search serves the two
// usual hooks; any other hook is asked character by character.
const char* skip_to(const char* q, const char* lit) {
    char c = lit[0];
    if (re_strncmp == std_strncmp) return std::strchr(q, c);
    if (re_strncmp == lc_strncmp) {
        if (c >= 'A' && c <= 'Z') return nullptr;  // a folded subject is never upper case
        if (c >= 'a' && c <= 'z') {
            char upper = static_cast<char>(c - 'a' + 'A');
            for (; *q != '\0'; ++q) {
                if (*q == c || *q == upper) return q;
            }
            return nullptr;
        }
        return std::strchr(q, c);
    }
    for (; *q != '\0'; ++q) {
        if (re_strncmp(q, lit, 1) == 0) return q;
    }
    return nullptr;
}

// Sets _escaped as the scan would after passing over the characters from
// `from` up to `to`: the last character other than a backslash clears it, and
// each backslash after that turns it over.
void pass_escapes(const char* from, const char* to) {
    const char* run = to;
    while (run > from && run[-1] == '\\') --run;
    if (run > from) _escaped = 0;
    for (; run < to; ++run) note_escape('\\');
}

// The characters at which a match of some nodes can begin: a search passes
// over every other position without trying it.  Built as an upper bound:
// a character in the set may still fail, one outside it fails at the first
// node, before any scan could change _escaped or a name.
struct first_chars {
    bool any = false;       // every position must be tried
    bool at_start = false;  // the line start must be tried, whatever its character
    unsigned char bits[32] = {};

    void add(unsigned char c) { bits[c >> 3] = static_cast<unsigned char>(bits[c >> 3] | 1u << (c & 7)); }
    bool has(char c) const {
        unsigned char b = static_cast<unsigned char>(c);
        return (bits[b >> 3] >> (b & 7) & 1u) != 0;
    }
};

void add_identifier_chars(first_chars& f) {
    for (int c = 0; c < 256; ++c) {
        if (is_id_char(static_cast<char>(c))) f.add(static_cast<unsigned char>(c));
    }
}

// Adds the first characters of the nodes from `node` to the end of their
// level; true when all of them may match the empty text, so that what
// follows the level may begin at the same place.  A node that fails with a
// bar after it hands the same place to the next alternative; one that
// matches the empty text there sends the walk behind the alternation from
// the same place, which this does not follow: the set is then everything.
bool add_first_chars(const char* node, first_chars& f, int nesting) {
    bool alternative_empty = false;  // the alternative before the next bar may match nothing
    for (;;) {
        unsigned char flag = byte_at(node);
        std::size_t size;
        bool empty;
        switch (flag & KIND_MASK) {
            case 0:
                return true;
            case LITERAL: {
                char c = node[literal_head];
                size = literal_head + byte_at(node + 1);
                empty = false;
                if (re_strncmp == std_strncmp) {
                    f.add(static_cast<unsigned char>(c));
                } else if (re_strncmp == lc_strncmp) {
                    f.add(static_cast<unsigned char>(c));
                    if (c >= 'a' && c <= 'z') f.add(static_cast<unsigned char>(c - 'a' + 'A'));
                } else {
                    f.any = true;
                    return false;
                }
                break;
            }
            case SPECIAL:
                size = special_size;
                switch (node[1]) {
                    case ')':
                        return true;
                    case '$':
                        f.add('\n');
                        f.add('\0');
                        empty = false;
                        break;
                    case '^':
                        f.at_start = true;
                        empty = false;
                        break;
                    case 'd':
                        f.add(' ');
                        f.add('\t');
                        f.add('\n');
                        f.add('\0');
                        f.at_start = true;
                        empty = false;
                        break;
                    case 'e':
                        empty = true;
                        break;
                    case 'p':
                        // The rest is tried before the first name character.
                        add_identifier_chars(f);
                        empty = true;
                        break;
                    default:  // "\a" begins anywhere
                        f.any = true;
                        return false;
                }
                break;
            case OPERATOR:
                if (node[1] == '|') {
                    node += operator_size;
                    // An empty alternative between two bars matches the empty text.
                    if (alternative_empty || is_bar(node)) {
                        f.any = true;
                        return false;
                    }
                    continue;
                }
                size = byte_at(node + 2);
                if (nesting >= depth_max) {
                    f.any = true;
                    return false;
                }
                empty = add_first_chars(node + operator_size, f, nesting + 1);
                if (f.any) return false;
                break;
            default:
                f.any = true;
                return false;
        }
        node += size;
        // An absent optional node with a bar after it counts as not matched.
        if ((flag & BAR_FOLLOWS) != 0) {
            alternative_empty = empty;
            continue;
        }
        if ((flag & OPTIONAL) == 0 && !empty) return false;
    }
}

// The first characters of the nodes from some node to the end of its level
// (a group's content, the rest behind a "\p"), for those met during the
// match under way, each worked out on its first visit; expmatch empties the
// table.
struct known_first_chars {
    const char* from = nullptr;
    first_chars chars;
};
constexpr int first_table_size = 8;
known_first_chars first_table[first_table_size];
int firsts_known = 0;

// The first characters of the nodes from `from`; null when the table is full.
const first_chars* firsts_from(const char* from) {
    for (int i = 0; i < firsts_known; ++i) {
        if (first_table[i].from == from) return &first_table[i].chars;
    }
    if (firsts_known == first_table_size) return nullptr;
    known_first_chars& entry = first_table[firsts_known++];
    entry.from = from;
    entry.chars = first_chars();
    if (add_first_chars(from, entry.chars, depth)) entry.chars.any = true;  // the empty text matches
    return &entry.chars;
}

// False when the nodes of a first-character set cannot match from p: their
// walk would fail at the first node without changing anything.
inline bool may_begin(const first_chars* f, const char* p) {
    return f == nullptr || f->any || f->has(*p) || (f->at_start && p == _sstart);
}

// The shortest text from p (at least one character unless the node is
// optional) after which the rest of the level matches.
const char* any_text(const char* p, const char* node, const char** start, char* name) {
    const char* rest = node + special_size;
    bool optional = (byte_at(node) & OPTIONAL) != 0;
    unsigned char first = byte_at(rest);
    // The quick skip over positions whose character is not the first of a
    // leading literal; unlike the short cuts below, it does not note the
    // characters it passes in _escaped.
    bool skip = first == LITERAL;
    if (!short_cuts) first = skip ? LITERAL : 0;
    // A rest that must begin with "^" or "\d" fails at once at most
    // positions: passing over those here saves a walk for each, and keeps
    // their effect on _escaped.  Past the line start "^" never matches, and
    // the scan would end at the NUL, which clears the flag.
    bool line_start = first == SPECIAL && rest[1] == '^';
    bool delimiter = first == SPECIAL && rest[1] == 'd';
    // A rest of "\e" and a plain literal (an escaped string end) fails at
    // every position whose character is not the literal's first: the search
    // passes over those, setting _escaped as the scan would have.
    // A rest that begins with "$" fails everywhere but at a line end or the
    // NUL, and changes nothing on the way: the search goes straight there.
    bool line_end = first == SPECIAL && rest[1] == '$';
    const char* escaped_literal = nullptr;
    if (first == SPECIAL && rest[1] == 'e' && byte_at(rest + special_size) == LITERAL)
        escaped_literal = rest + special_size + literal_head;
    // A search whose pattern begins with a plain "\p" need not start a name
    // inside an identifier whose previous position failed after trying the
    // rest at least once: the name scan from there would retry the same
    // positions, entered with the same cleared escape flag (identifier
    // characters are no backslashes), and fail the same way.
    bool names = short_cuts && node == search_node && search_skips_names;
    bool known_failure = false;  // the attempt at q would fail: passed over
    // Any other rest but "\a" (a group, an alternation, an optional item)
    // begins only at some characters: the search passes over the others,
    // setting _escaped as the scan would have.
    first_chars firsts;
    bool by_first_chars = short_cuts && !skip && !line_start && !delimiter && !line_end &&
                          escaped_literal == nullptr && !names &&
                          !(first == SPECIAL && rest[1] == 'a');
    if (by_first_chars) {
        if (add_first_chars(rest, firsts, depth)) firsts.any = true;  // the empty text matches
        by_first_chars = !firsts.any;
    }
    const char* q = p;
    for (;;) {
        if (--steps_left < 0) return nullptr;
        if (line_start && std::less<const char*>()(_sstart, q)) {
            _escaped = 0;
            return nullptr;
        }
        if (delimiter) {
            const char* from = q;
            for (char c = *q; c != ' ' && c != '\t' && c != '\n' && c != '\0' && q != _sstart;
                 c = *++q) {
                note_escape(c);
            }
            steps_left -= (q - from) / skip_chars_per_step;
        } else if (line_end) {
            const char* found = q + std::strcspn(q, "\n");
            pass_escapes(q, found);
            steps_left -= (found - q) / skip_chars_per_step;
            q = found;
        } else if (escaped_literal != nullptr) {
            const char* found = skip_to(q, escaped_literal);
            const char* until = found != nullptr ? found : q + std::strlen(q);
            pass_escapes(q, until);
            steps_left -= (until - q) / skip_chars_per_step;
            if (found == nullptr) {
                _escaped = 0;  // the scan's last step, at the NUL
                return nullptr;
            }
            q = found;
        } else if (skip) {
            const char* found = skip_to(q, rest + literal_head);
            if (found == nullptr) {
                // The outer levels go on searching, so a fruitless skip is
                // charged too; at the outermost level it ends the match.
                if (depth > 1)
                    steps_left -= static_cast<long>(std::strlen(q)) / skip_chars_per_step;
                return nullptr;
            }
            steps_left -= (found - q) / skip_chars_per_step;
            q = found;
        } else if (by_first_chars) {
            const char* from = q;
            while (!firsts.has(*q) && !(firsts.at_start && q == _sstart)) {
                if (*q == '\0') {
                    steps_left -= (q - from) / skip_chars_per_step;
                    _escaped = 0;  // the scan's last step, at the NUL
                    return nullptr;
                }
                ++q;
            }
            pass_escapes(from, q);
            steps_left -= (q - from) / skip_chars_per_step;
        }
        // A name cannot start at a character outside identifiers either;
        // whatever that attempt did to _escaped, passing over the character
        // clears it, unless it is a backslash.
        bool passed = known_failure || (names && *q != '\\' && *q != '\0' && !is_id_char(*q));
        const char* r = nullptr;
        bool failed_past_start = true;
        if (!passed) {
            name_failed_past_start = false;
            r = walk(q, rest, start, name);
            failed_past_start = name_failed_past_start;
        }
        if (r != nullptr) {
            if (q == p && !optional) return nullptr;
            if (start != nullptr) *start = q;
            return r;
        }
        if (steps_left < 0) return nullptr;
        char c = *q;
        note_escape(c);
        if (c == '\0') return nullptr;
        if (names) {
            known_failure = failed_past_start && c != '\\' && is_id_char(c) && q[1] != '\0' &&
                            q[1] != '\\' && is_id_char(q[1]);
        }
        ++q;
    }
}

// The shortest run of identifier characters from p after which the rest of
// the level matches; records it as the name.
const char* name_scan(const char* p, const char* node, const char** start, char* name) {
    const char* rest = node + special_size;
    const char* q = p;
    const char* r;
    // The rest is not tried where it cannot begin.
    const first_chars* firsts = short_cuts ? firsts_from(rest) : nullptr;
    for (;;) {
        if (--steps_left < 0) return nullptr;
        if (may_begin(firsts, q)) {
            r = walk(q, rest, start, name);
            if (r != nullptr) break;
            if (steps_left < 0) return nullptr;
        }
        char c = *q;
        if (!is_id_char(c)) {
            name_failed_past_start = true;
            return nullptr;
        }
        note_escape(c);
        if (c == '\0') {
            name_failed_past_start = true;
            return nullptr;
        }
        ++q;
    }
    if (q == p) {
        name_failed_past_start = false;
        return (byte_at(node) & OPTIONAL) != 0 ? r : nullptr;
    }
    if (name != nullptr) {
        std::size_t n = static_cast<std::size_t>(q - p);
        std::memcpy(name, p, n);
        name[n] = '\0';
    }
    return r;
}

// From the alternative at `node`: the first alternative that is not a
// literal with a bar after it whose first character differs from c.  Each
// one passed over would fail at once and hand the walk, still not matched,
// to the next alternative (under the library comparison).
const char* past_failing_literals(const char* node, char c) {
    for (;;) {
        unsigned char flag = byte_at(node);
        if ((flag & ~OPTIONAL) != (LITERAL | BAR_FOLLOWS) || node[literal_head] == c) return node;
        const char* bar = node + literal_head + byte_at(node + 1);
        const char* next = bar + operator_size;
        if (!is_bar(bar) || is_bar(next)) return node;
        node = next;
    }
}

// Walks one level of a compiled pattern (the whole pattern or a group's
// content) from s; the position after the level's match, or null.
const char* walk(const char* s, const char* re, const char** start, char* name) {
    if (--steps_left < 0 || depth >= depth_max) {
        steps_left = -1;
        return nullptr;
    }
    struct depth_guard {
        depth_guard() { ++depth; }
        ~depth_guard() { --depth; }
    } guard;

    const char* p = s;
    const char* node = re;
    bool matched = false;
    for (;;) {
        unsigned char flag = byte_at(node);
        std::size_t size;  // how far skipping this node goes
        bool ok;
        switch (flag & KIND_MASK) {
            case 0:
                return p;  // the terminating zero byte
            case LITERAL: {
                std::size_t n = byte_at(node + 1);
                const char* lit = node + literal_head;
                size = literal_head + n;
                ok = *p == *lit || re_strncmp != std_strncmp;
                ok = ok && re_strncmp(p, lit, n) == 0;
                if (ok) p += n;
                break;
            }
            case SPECIAL:
                size = special_size;
                switch (node[1]) {
                    case ')':
                        return p;
                    case '$':
                        ok = *p == '\0' || *p == '\n';
                        break;
                    case '^':
                        ok = p == _sstart;
                        break;
                    case 'd':
                        if (*p == ' ' || *p == '\t') {
                            while (*p == ' ' || *p == '\t') ++p;
                            ok = true;
                        } else {
                            ok = p == _sstart || *p == '\n' || *p == '\0';
                        }
                        break;
                    case 'e':
                        if (_escaped) return nullptr;
                        node += size;
                        continue;
                    case 'a':
                        return any_text(p, node, start, name);
                    case 'p':
                        return name_scan(p, node, start, name);
                    default:
                        return nullptr;
                }
                break;
            case OPERATOR:
                size = byte_at(node + 2);
                if (node[1] == '|') {
                    if (matched) {
                        node += size;
                    } else {
                        node += operator_size;
                        // An empty alternative between two bars matches the empty text.
                        if (is_bar(node)) {
                            node += byte_at(node + 2);
                            matched = true;
                        } else if (short_cuts && re_strncmp == std_strncmp) {
                            node = past_failing_literals(node, *p);
                        }
                    }
                    continue;
                } else if (short_cuts && !may_begin(firsts_from(node + operator_size), p)) {
                    ok = false;
                } else {
                    const char* r = walk(p, node + operator_size, start, name);
                    if (steps_left < 0) return nullptr;
                    ok = r != nullptr;
                    if (ok) p = r;
                }
                break;
            default:
                return nullptr;
        }
        if (ok) {
            matched = true;
        } else if ((flag & BAR_FOLLOWS) != 0) {
            matched = false;
        } else if ((flag & OPTIONAL) != 0) {
            matched = true;
        } else {
            return nullptr;
        }
        node += size;
    }
}

// The number of groups in the group at `group`, itself included, when its
// content holds only literals, bars, the specials "$", "^", "\d" and "\e"
// (none of them scans the text or records anything) and groups of the same
// kind, nested at most `levels` deep; 0 for any other group.  A walk of
// such a group changes nothing, and costs a step for each group it enters.
// Its bars end their alternations at its ")", so they choose among its own
// nodes alone.
int plain_groups(const char* group, int levels) {
    if (levels == 0) return 0;
    int groups = 1;
    const char* node = group + operator_size;
    for (;;) {
        unsigned char flag = byte_at(node);
        switch (flag & KIND_MASK) {
            case LITERAL:
                node += literal_head + byte_at(node + 1);
                break;
            case SPECIAL:
                if (node[1] == ')') return groups;
                if (node[1] != '$' && node[1] != '^' && node[1] != 'd' && node[1] != 'e')
                    return 0;
                node += special_size;
                break;
            case OPERATOR:
                if (node[1] == '|') {
                    node += operator_size;
                } else {
                    int inner = plain_groups(node, levels - 1);
                    if (inner == 0) return 0;
                    groups += inner;
                    node += byte_at(node + 2);
                }
                break;
            default:  // the end of an unclosed group
                return 0;
        }
    }
}

// The text of a literal node that every match of the pattern `re` must
// pass, at its outermost level, or null.  Only for patterns that begin with
// neither a literal nor "\a", and whose nodes before that literal take a
// bounded text at each position ("\p" only as the first node, and only when
// the name short cut bounds its scan; groups only as plain_groups allows,
// their number through `groups`): a search of a text that lacks the
// literal then tries every position in vain, ends at the NUL with _escaped
// clear, and records no name, which is known without trying them.
const char* required_literal(const char* re, int* groups) {
    *groups = 0;
    const char* node = re + special_size;
    const char* alternation_end = node;  // the nodes before it may belong to an alternative
    unsigned char first = byte_at(node);
    if ((first & KIND_MASK) == LITERAL) return nullptr;
    if ((first & KIND_MASK) == SPECIAL && node[1] == 'p') {
        if (!search_skips_names) return nullptr;
        node += special_size;
    }
    for (;;) {
        unsigned char flag = byte_at(node);
        switch (flag & KIND_MASK) {
            case LITERAL:
                if (flag == LITERAL && node >= alternation_end) return node + literal_head;
                node += literal_head + byte_at(node + 1);
                break;
            case SPECIAL:
                if (node[1] != '$' && node[1] != '^' && node[1] != 'd' && node[1] != 'e')
                    return nullptr;
                node += special_size;
                break;
            case OPERATOR:
                if (node[1] == '(') {
                    int inner = plain_groups(node, 3);
                    if (inner == 0) return nullptr;
                    *groups += inner;
                    node += byte_at(node + 2);
                    break;
                }
                if (node + byte_at(node + 2) > alternation_end)
                    alternation_end = node + byte_at(node + 2);
                node += operator_size;
                break;
            default:
                return nullptr;
        }
    }
}

// The compiler's worker: compiles from ure to ccre up to the end of the
// source or the ")" that closes the level it was called for, recursing for
// every group.
void expconv() {
    level lv;
    for (;;) {
        char c = *ure;
        if (c == '\0') break;
        ++ure;
        switch (c) {
            case '?':
                if (lv.last != nullptr) {
                    check_whole_run(lv);
                    *lv.last = static_cast<char>(byte_at(lv.last) | OPTIONAL);
                }
                break;
            case '(': {
                close_before_node(lv);
                char* group = ccre;
                group[0] = static_cast<char>(OPERATOR);
                group[1] = '(';
                group[2] = 0;
                ccre += operator_size;
                lv.last = group;
                expconv();
                std::size_t span = static_cast<std::size_t>(ccre - group);
                if (span > field_max) {
                    refused = true;
                    span = 0;
                }
                group[2] = static_cast<char>(span);
                break;
            }
            case ')':
                if (lv.open_bar != nullptr) close_alternation(lv.open_bar);
                ccre[0] = static_cast<char>(SPECIAL);
                ccre[1] = ')';
                ccre += special_size;
                return;
            case '$':
            case '^':
                write_special(lv, c);
                break;
            case '\\': {
                char x = *ure;
                if (x == '\0') {  // a backslash that ends the source stands for itself
                    write_literal(lv, c);
                    break;
                }
                ++ure;
                if (x == 'a' || x == 'd' || x == 'e' || x == 'p') {
                    write_special(lv, x);
                } else {
                    write_literal(lv, x);
                }
                break;
            }
            case '|':
                write_bar(lv);
                break;
            default:
                write_literal(lv, c);
                break;
        }
    }
    if (lv.open_bar != nullptr) close_alternation(lv.open_bar);
}

}  // namespace

char* convexp(const char* source) {
    if (source == nullptr || source[0] == '\0') return nullptr;
    // No source character yields more than 3 bytes; the search node and the
    // terminator take 3 more.
    std::size_t len = std::strlen(source);
    char* block = static_cast<char*>(std::malloc(4 * len + 3));
    if (block == nullptr) {
        std::fprintf(stderr, "out of memory compiling a pattern of %zu characters\n", len);
        return nullptr;
    }
    refused = false;
    ure = source;
    block[0] = static_cast<char>(SPECIAL | OPTIONAL);
    block[1] = 'a';
    ccre = block + special_size;
    expconv();
    *ccre = '\0';
    if (refused) {
        report_refused(source);
        std::free(block);
        return nullptr;
    }
    return block;
}

const char* plain_literal(const char* re, std::size_t* n) {
    if (re == nullptr || byte_at(re + special_size) != LITERAL) return nullptr;
    std::size_t count = byte_at(re + special_size + 1);
    const char* text = re + special_size + literal_head;
    if (text[count] != '\0') return nullptr;
    *n = count;
    return text;
}

const char* expmatch(const char* s, const char* re, const char** start, char* name) {
    if (start != nullptr) *start = nullptr;
    if (re == nullptr || s == nullptr) return nullptr;
    if (short_cuts && byte_at(re + special_size) == LITERAL &&
        re[special_size + literal_head + byte_at(re + special_size + 1)] == '\0') {
        // A pattern of one literal: the quick skip to each place of its first
        // character, and the comparison there.  Passing over a place where
        // the rest differs notes that first character in _escaped.
        std::size_t n = byte_at(re + special_size + 1);
        const char* lit = re + special_size + literal_head;
        for (const char* q = s;; ++q) {
            q = skip_to(q, lit);
            if (q == nullptr) return nullptr;
            if (n == 1 || re_strncmp(q, lit, n) == 0) {
                if (start != nullptr) *start = q;
                return q + n;
            }
            note_escape(*q);
        }
    }
    depth = 0;
    steps_left = step_budget;
    firsts_known = 0;
    search_node = re;
    search_skips_names = byte_at(re + special_size) == SPECIAL && re[special_size + 1] == 'p' &&
                         (l_id == nullptr || std::strchr(l_id, '\\') == nullptr);
    if (short_cuts) {
        int groups = 0;
        const char* needed = required_literal(re, &groups);
        // The lack is taken for the scan's result only where the scan could
        // not have run out of its budget first.  A position costs it at most
        // six steps, and two more for each group before the literal: the
        // search's step and its walk, and a name scan tries the rest at most
        // twice a character, each try a step and a walk of the rest, which
        // enters every such group once at most.
        if (needed != nullptr && skip_to(s, needed) == nullptr &&
            std::strlen(s) < static_cast<std::size_t>(step_budget / (8 + 2 * groups))) {
            _escaped = 0;
            return nullptr;
        }
    }
    return walk(s, re, start, name);
}

int lc_strncmp(const char* s1, const char* s2, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char c = s1[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != s2[i]) return 1;
    }
    return 0;
}

int std_strncmp(const char* s1, const char* s2, std::size_t n) {
    return std::strncmp(s1, s2, n);
}

}  // namespace regexp
