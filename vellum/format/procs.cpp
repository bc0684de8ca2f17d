// Procedure headers, block nesting and index entries: the two header tests,
// the header step that writes \index and \Proc and keeps the procedure stack,
// and the steps after block tokens.  Tested in procs_test.cpp.
#include "vellum/format/procs.h"

#include <cctype>
#include <cstring>

#include "regexp/regexp.h"
#include "vellum/defs/language.h"
#include "vellum/format/emit.h"
#include "vellum/format/format_state.h"
#include "vellum/format/out.h"
#include "vellum/settings.h"

namespace format {

namespace {

constexpr std::size_t filtered_line_size = settings::text_buffer_max + 1;  // a line and its NUL
constexpr std::size_t proc_mark_long = 30;  // longer names are cut at a qualifier
constexpr std::size_t proc_mark_max = 32;   // longer names keep only their tail
constexpr std::size_t proc_mark_tail = 28;  // characters of that tail
constexpr int proc_top_max = static_cast<int>(settings::proc_stack_size) - 1;

bool name_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_';
}

// The longest name the pb pattern could record in `text`: a name never holds
// the line end.  Names that might not fit proc_name are not searched for.
bool name_fits(const char* text) {
    std::size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n') --n;
    return n < proc_name_size;
}

}  // namespace

int is_proc_header(const char* line) {
    proc_name[0] = '\0';
    if (defs::l_toplevel && block_depth != 0) return 0;
    if (!name_fits(line)) return 0;
    const char* start = nullptr;
    if (regexp::expmatch(line, defs::pat.pb, &start, proc_name) == nullptr) {
        proc_name[0] = '\0';
        return 0;
    }
    if (regexp::expmatch(line, defs::pat.np, &start, nullptr) != nullptr) return 0;
    ++pending_proc_blocks;
    ++block_depth;
    return 1;
}

const char* c_filtered_copy(const char* line) {
    static char copy[filtered_line_size];
    std::size_t n = 0;
    bool comment = false, dquote = false, squote = false;
    int braces = 0;
    const char* s = line;
    while (*s != '\0' && n < filtered_line_size - 1) {
        // A run of characters that no rule below looks at in the current
        // state is copied or dropped in one step.
        const char* stops = comment ? "*" : dquote ? "\"\\" : squote ? "'\\" : "\"'\\{}#/*";
        std::size_t run = std::strcspn(s, stops);
        if (run > 0) {
            if (braces == 0 && !comment && !dquote && !squote) {
                std::size_t room = filtered_line_size - 1 - n;
                if (run > room) run = room;
                std::memcpy(copy + n, s, run);
                n += run;
            }
            s += run;
            continue;
        }
        char c = *s;
        bool quoted = dquote || squote;
        if (!comment && !squote && c == '"') {
            dquote = !dquote;
        } else if (!comment && !dquote && c == '\'') {
            squote = !squote;
        } else if (!comment && c == '\\') {
            if (s[1] == '\0') break;
            ++s;
        } else if (!comment && !quoted && c == '{') {
            ++braces;
        } else if (!comment && !quoted && c == '}') {
            --braces;
        } else if (!comment && !quoted && (c == '#' || (c == '/' && s[1] == '/'))) {
            break;
        } else if (!comment && !quoted && c == '/' && s[1] == '*') {
            comment = true;  // the '*' is looked at next, like any character
        } else if (!quoted && c == '*' && s[1] == '/') {
            comment = false;
            ++s;
        } else if (braces == 0 && !comment && !quoted) {
            copy[n++] = c;
        }
        ++s;
    }
    copy[n] = '\0';
    return copy;
}

int is_c_proc_header(const char* line) {
    if (block_depth != 0) return 0;
    return is_proc_header(c_filtered_copy(line));
}

void proc_header_step(const char* line) {
    // cf: the C form of the test.  A language without pb has no headers.
    if (defs::pat.pb == nullptr) return;
    if (!(defs::l_cfunc ? is_c_proc_header : is_proc_header)(line)) return;
    if (open_rb_blocks != 0) return;

    out_str("\\index{");
    emit_string(proc_name);
    out_str("}\\Proc{");

    // Long qualified names keep only their last part in the mark.
    const char* name = proc_name;
    std::size_t len = std::strlen(name);
    if (len > proc_mark_long) {
        for (std::size_t i = len - 1; i >= 1; --i) {
            if (!name_char(name[i])) {
                name += i + 1;
                break;
            }
        }
        len = std::strlen(name);
    }
    if (len > proc_mark_max) {
        name += len - proc_mark_tail;
        out_str("\\dots ");
    }
    emit_string(name);
    out_str("}");

    if (settings::embedded_mode || proc_top >= proc_top_max) return;
    ++proc_top;
    char* slot = proc_name_stack[proc_top];
    std::size_t keep = std::strlen(name);
    if (keep > settings::proc_name_max) keep = settings::proc_name_max;
    std::memcpy(slot, name, keep);
    slot[keep] = '\0';
    proc_close_depths[proc_top] = block_depth - 1;
}

void block_begin_step() {
    if (pending_proc_blocks > 0) {
        --pending_proc_blocks;
    } else if (!(defs::l_cfunc && block_depth == 0)) {
        ++block_depth;
    }
}

void rb_step() {
    if (pending_proc_blocks > 0) {
        --pending_proc_blocks;
    } else {
        ++block_depth;
    }
    ++open_rb_blocks;
}

void block_end_step() {
    if (block_depth > 0) --block_depth;
    if (open_rb_blocks > 0) {
        --open_rb_blocks;
        return;
    }
    if (proc_top < 0) return;
    if (proc_close_depths[proc_top] < block_depth) return;
    block_depth = proc_close_depths[proc_top];
    --proc_top;
    if (proc_top >= 0) proc_resumed = 1;
}

}  // namespace format
