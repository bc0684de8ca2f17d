// Special text inside comments: whole-line LaTeX comments, LaTeX text, TeX
// math, typewriter text and program text within a comment.  Offers the three
// hooks of the line formatter.  Tested in specials_test.cpp.
#include "vellum/format/specials.h"

#include <cstring>
#include <initializer_list>

#include "regexp/regexp.h"
#include "vellum/defs/language.h"
#include "vellum/format/emit.h"
#include "vellum/format/format_state.h"
#include "vellum/format/line_state.h"
#include "vellum/format/out.h"
#include "vellum/format/span.h"
#include "vellum/settings.h"

namespace format {

namespace {

struct match {
    const char* start = nullptr;
    const char* end = nullptr;
    bool found() const { return end != nullptr; }
};

match search(const char* p, const char* pattern) {
    match m;
    m.end = regexp::expmatch(p, pattern, &m.start, nullptr);
    if (m.end == nullptr) m.start = nullptr;
    return m;
}

// An opener that matches the empty text at p would be handled again and
// again at the same place; it counts as absent.
match search_opener(const char* p, const char* pattern) {
    match m = search(p, pattern);
    if (m.end == p) m = match();
    return m;
}

// Writes the LaTeX text of a whole-line LaTeX comment; false when its te
// match does not end at the comment end (nothing written then).
bool write_tex_comment_line(const char* text, const char* comment_end) {
    match te = search(text, defs::pat.te);
    if (!te.found() || te.end != comment_end) return false;
    out_bytes(text, static_cast<std::size_t>(te.start - text));
    out_char('\n');
    return true;
}

// The comment opened by `opener` (at the very start of the line) holds
// nothing but LaTeX text up to its end, which the line end follows.
bool whole_line_form(const char* line, const match& opener, const match& tex, const char* close) {
    if (!opener.found() || opener.start != line || tex.start != opener.end) return false;
    match end = search(opener.end, close);
    if (!end.found() || *end.end != '\n') return false;
    return write_tex_comment_line(tex.end, end.start);
}

// True when the match at `at` comes before every one of the program-text
// matches that exist.
bool before_code_matches(const char* at, const code_matches& m) {
    for (int k : {M_SB, M_LB, M_S2, M_S3, M_S4, M_S5, M_BB, M_RB, M_BE}) {
        if (m.start[k] != nullptr && m.start[k] <= at) return false;
    }
    return true;
}

const char* comment_end_pattern() {
    return comment_is_alternate ? defs::pat.ae : defs::pat.ce;
}

// After a one-line message the rest of the line is dropped; the line end
// stays for the comment step, which closes the line as usual.
const char* drop_rest(const char* p) {
    return line_end(p);
}

// A pattern that is absent, or one literal whose first character is no
// backslash: its search leaves a clear _escaped clear, found or not.
bool leaves_flag_clear(const char* pattern, const char** text) {
    std::size_t n = 0;
    *text = pattern == nullptr ? nullptr : regexp::plain_literal(pattern, &n);
    return pattern == nullptr || (*text != nullptr && (*text)[0] != '\\');
}

// A whole-line LaTeX comment opens at the line's first character.  When
// cb and ab are literals that cannot begin there, and the three searches
// of the test would leave the flag as clear as format_line made it, the
// answer is known without them.
bool cannot_open_here(const char* line) {
    const char *cb = nullptr, *ab = nullptr, *tb = nullptr;
    if (regexp::_escaped != 0 || !leaves_flag_clear(defs::pat.cb, &cb) ||
        !leaves_flag_clear(defs::pat.ab, &ab) || !leaves_flag_clear(defs::pat.tb, &tb))
        return false;
    return (cb == nullptr || regexp::re_strncmp(line, cb, 1) != 0) &&
           (ab == nullptr || regexp::re_strncmp(line, ab, 1) != 0);
}

}  // namespace

bool tex_comment_line(const char* line) {
    if (cannot_open_here(line)) return false;
    match cb = search(line, defs::pat.cb);
    match ab = search(line, defs::pat.ab);
    match tb = search(line, defs::pat.tb);
    if (!tb.found()) return false;
    if (cb.found() && cb.start == line && tb.start == cb.end) {
        return whole_line_form(line, cb, tb, defs::pat.ce);
    }
    return whole_line_form(line, ab, tb, defs::pat.ae);
}

const char* special_text_step(line_state* line, const char* p) {
    enum { ZB, TB, MB, VB };
    match found[4] = {search_opener(p, defs::pat.zb), search_opener(p, defs::pat.tb),
                      search_opener(p, defs::pat.mb), search_opener(p, defs::pat.vb)};
    // Ties go to the later one of zb, tb, vb, mb.
    int best = -1;
    for (int k : {ZB, TB, VB, MB}) {
        if (!found[k].found()) continue;
        if (best < 0 || found[k].start <= found[best].start) best = k;
    }
    if (best < 0) return nullptr;

    const match& opener = found[best];
    emit_until(line, p, opener.start, 1);
    if (best == ZB) {
        out_str("\\CE{}");
        in_comment = 0;
        comment_code_state = 1;
        return opener.end;
    }
    const char* close_pattern = best == TB   ? defs::pat.te
                                : best == MB ? defs::pat.me
                                             : defs::pat.ve;
    match close = search(opener.end, close_pattern);
    if (!close.found()) {
        if (best == TB) {
            settings::message(
                "LaTeX text within a comment must all be on one line (file %s at line %d)",
                settings::file_name, settings::line_number);
        } else if (best == MB) {
            settings::message(
                "TeX math within a comment must all be on one line (file %s at line %d)",
                settings::file_name, settings::line_number);
        } else {
            const char* rest_end = line_end(opener.end);
            settings::message(
                "typewriter text within a comment must all be on one line (file %s at line "
                "%d)\n\t%.*s",
                settings::file_name, settings::line_number, static_cast<int>(rest_end - opener.end),
                opener.end);
        }
        return drop_rest(opener.end);
    }
    if (best == VB) {
        out_str("{\\TTfont ");
        in_typewriter = 1;
        emit_until(line, opener.end, close.start, 1);
        in_typewriter = 0;
        out_str("}");
    } else {
        out_str(best == TB ? "{" : "$");
        if (opener.end < close.start) write_raw_span(opener.end, close.start - 1);
        out_str(best == TB ? "}" : "$");
    }
    return close.end;
}

const char* code_in_comment_checks(line_state* line, const char* p) {
    const code_matches& m = line->matches;
    match ze = search(p, defs::pat.ze);
    const char* cb = m.start[M_CB];
    const char* ab = m.start[M_AB];

    // A comment opener inside program text within a comment: the program
    // text is abandoned and the opener starts an ordinary comment.
    bool opener = cb != nullptr || ab != nullptr;
    if ((opener && !ze.found()) ||
        (ze.found() && ((cb != nullptr && cb < ze.start) || (ab != nullptr && ab < ze.start)))) {
        settings::message(
            "Comments may not be nested within program text within comments in file %s at line %d",
            settings::file_name, settings::line_number);
        comment_code_state = 0;
        return cb != nullptr ? cb : ab;
    }

    // An escaped delimiter stands for the delimiter itself, in comment style.
    match zb = search(p, defs::pat.zb);
    if (ze.found() && zb.found() && zb.start > p && before_code_matches(zb.start, m) &&
        zb.start[-1] == defs::l_escape) {
        emit_until(line, p, zb.start - 1, 0);
        out_str("\\C{}");
        emit_string(zb_text);
        out_str("\\CE{}");
        comment_code_state = 2;
        return zb.end;
    }

    match close = search(p, comment_end_pattern());
    if (close.found() && (!ze.found() || close.start < ze.start)) {
        settings::message("Unterminated program text within comment in file %s at line %d",
                        settings::file_name, settings::line_number);
        out_str("\\C{}");
        comment_code_state = 0;
        in_comment = 1;
        return close.start;
    }

    if (ze.found() && before_code_matches(ze.start, m)) {
        if (comment_code_state == 1 && ze.start == p) {
            // A doubled delimiter: the delimiter itself, inside the comment.
            out_str("\\C{}");
            emit_string(zb_text);
        } else {
            emit_until(line, p, ze.start, 0);
            out_str("\\C{}");
        }
        comment_code_state = 0;
        in_comment = 1;
        return ze.end;
    }

    bool code_match = false;
    for (int k : {M_SB, M_LB, M_S2, M_S3, M_S4, M_S5, M_BB, M_RB, M_BE})
        code_match = code_match || m.start[k] != nullptr;
    comment_code_state = 2;
    if (!ze.found() && !code_match) {
        const char* end = p + std::strlen(p);
        emit_until(line, p, end, 0);
        return end;
    }
    return nullptr;
}

}  // namespace format
