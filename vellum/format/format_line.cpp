// The line formatter: walks one line through the states program text,
// comment, string and character literal, and writes it as LaTeX.  Offers
// format_line.  Tested in format_line_test.cpp.
#include "vellum/format/format_line.h"

#include <cstring>

#include "regexp/regexp.h"
#include "vellum/defs/language.h"
#include "vellum/format/format_state.h"
#include "vellum/format/line_state.h"
#include "vellum/format/out.h"
#include "vellum/format/procs.h"
#include "vellum/format/span.h"
#include "vellum/format/specials.h"
#include "vellum/settings.h"

namespace format {

namespace {

const char* text_end(const char* p) {
    return p + std::strlen(p);
}

// A pattern that is a single literal of one or more characters (such as
// "{" or "/*") matches wherever its text stands, whatever came before; its
// search changes nothing but, when it passes over a first character not
// followed by the rest, clears _escaped.  So a match found further along
// the line from an earlier position is the leftmost one from any position up
// to it, and the search need not be made again while _escaped is clear (or
// the literal is one character long, which never passes over anything).
bool memo_answers(const search_memo& memo, const char* re, const char* p) {
    if (memo.from == nullptr || re == nullptr || memo.from > p) return false;
    if (memo.start != nullptr && memo.start < p) return false;
    std::size_t n = 0;
    const char* text = regexp::plain_literal(re, &n);
    if (text == nullptr) return false;
    return n == 1 || (regexp::_escaped == 0 && text[0] != '\\');
}

// Searches every pattern of the program-text step from p.  A match that is
// empty and stands at p would let the loop of format_line turn on the spot
// (an empty comment opener followed by an empty comment end, an empty block
// token): it counts as no match, so every choice moves forward.
void search_code(line_state* line, const char* p) {
    // In the order of code_pattern.
    char* const patterns[code_pattern_count] = {defs::pat.be,  defs::pat.bb,  defs::pat.rb,
                                                defs::pat.cb,  defs::pat.ab,  defs::pat.sb,
                                                defs::pat.lb,  defs::pat.s2b, defs::pat.s3b,
                                                defs::pat.s4b, defs::pat.s5b};
    code_matches& m = line->matches;
    for (int i = 0; i < code_pattern_count; ++i) {
        search_memo& memo = line->memos[i];
        if (!memo_answers(memo, patterns[i], p)) {
            memo.from = p;
            memo.start = nullptr;
            memo.end = regexp::expmatch(p, patterns[i], &memo.start, nullptr);
            if (memo.end == nullptr) memo.start = nullptr;
        }
        const char* start = memo.start;
        const char* end = memo.end;
        if (end == nullptr || end == p) start = end = nullptr;
        m.start[i] = start;
        m.end[i] = end;
    }
}

// Earliest start wins; on a tie the later one in the priority list.  The
// further string forms stand first: a comment opener or the first string
// form that starts at the same character wins over them.  An rb choice
// yields to any bb match, so a body opener behind an rb token is still seen.
int choose(const code_matches& m) {
    static const int priority[code_pattern_count] = {M_S2, M_S3, M_S4, M_S5, M_CB, M_AB,
                                                     M_SB, M_LB, M_BE, M_BB, M_RB};
    int best = -1;
    for (int k : priority) {
        if (m.start[k] == nullptr) continue;
        if (best < 0 || m.start[k] <= m.start[best]) best = k;
    }
    if (best == M_RB && m.start[M_BB] != nullptr) best = M_BB;
    return best;
}

const char* program_text_step(line_state* line, const char* p) {
    search_code(line, p);
    const code_matches& m = line->matches;
    if (comment_code_state != 0) {
        const char* done = code_in_comment_checks(line, p);
        if (done != nullptr) return done;
    }
    int k = choose(m);
    if (k < 0) {
        const char* end = text_end(p);
        emit_until(line, p, end, 0);
        return end;
    }
    switch (k) {
        case M_CB:
        case M_AB:
            emit_until(line, p, m.start[k], 0);
            out_str("\\C{}");
            emit_until(line, m.start[k], m.end[k], 1);
            in_comment = 1;
            comment_is_alternate = k == M_AB ? 1 : 0;
            break;
        case M_SB:
        case M_LB:
        case M_S2:
        case M_S3:
        case M_S4:
        case M_S5:
            emit_until(line, p, m.start[k], 0);
            out_str("\\S{}");
            emit_until(line, m.start[k], m.end[k], 0);
            if (k == M_LB) {
                in_char_literal = 1;
            } else {
                in_string = 1;
                string_form = k == M_SB ? 1 : k - M_S2 + 2;
            }
            break;
        default:
            emit_until(line, p, m.end[k], 0);
            if (k == M_BE) {
                block_end_step();
            } else if (k == M_BB) {
                block_begin_step();
            } else {
                rb_step();
            }
            break;
    }
    return m.end[k];
}

// Strings and character literals: everything up to the end pattern is plain
// text; without it the literal runs on into the next line.
const char* literal_step(line_state* line, const char* p, const char* end_pattern, int* flag) {
    const char* start = nullptr;
    const char* end = regexp::expmatch(p, end_pattern, &start, nullptr);
    if (end == nullptr) {
        end = text_end(p);
        emit_until(line, p, end, 1);
        return end;
    }
    emit_until(line, p, end, 1);
    out_str("\\SE{}");
    *flag = 0;
    return end;
}

// The end pattern of the open string's form.
const char* string_end() {
    char* const ends[] = {defs::pat.se, defs::pat.s2e, defs::pat.s3e, defs::pat.s4e, defs::pat.s5e};
    return string_form >= 2 && string_form <= 5 ? ends[string_form - 1] : defs::pat.se;
}

const char* comment_step(line_state* line, const char* p) {
    if (settings::comment_specials) {
        const char* done = special_text_step(line, p);
        if (done != nullptr) return done;
    }
    const char* start = nullptr;
    const char* end =
        regexp::expmatch(p, comment_is_alternate ? defs::pat.ae : defs::pat.ce, &start, nullptr);
    if (end == nullptr) {
        end = text_end(p);
        emit_until(line, p, end, 1);
        return end;
    }
    emit_until(line, p, end, 1);
    out_str("\\CE{}");
    in_comment = 0;
    return end;
}

}  // namespace

void format_line(const char* line) {
    line_state state;
    regexp::_sstart = line;
    regexp::_escaped = 0;
    if (settings::no_keywords == 0 && in_comment == 0 && in_string == 0) {
        // Under -c no line is copied as LaTeX, not even a whole-line comment.
        if (settings::comment_specials && tex_comment_line(line)) return;
        if (!inline_code) proc_header_step(line);
    }
    out_str("\\L{\\LB{");
    const char* p = line;
    while (*p != '\0') {
        if (in_comment) {
            p = comment_step(&state, p);
        } else if (in_string) {
            p = literal_step(&state, p, string_end(), &in_string);
        } else if (in_char_literal) {
            p = literal_step(&state, p, defs::pat.le, &in_char_literal);
        } else {
            p = program_text_step(&state, p);
        }
    }
}

}  // namespace format
