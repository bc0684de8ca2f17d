// Embedded-code directives: text lines of a LaTeX document with their "@"
// phrases, display and inline listings, included files and command output,
// language switches and the "@" setting.  Offers embedded_line to the
// reading loop.  Tested by the golden cases under tests/golden/embedded/.
#include "vellum/input/embedded.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "regexp/regexp.h"
#include "vellum/defs/language.h"
#include "vellum/defs/vellumdef.h"
#include "vellum/format/format_line.h"
#include "vellum/format/format_state.h"
#include "vellum/format/out.h"
#include "vellum/format/span.h"
#include "vellum/input/frame.h"
#include "vellum/input/input.h"
#include "vellum/settings.h"

namespace input {

namespace {

// Turns the lines of a LaTeX document into typeset output, one call of embedded_line per line.
// settings::in_code picks the path: inside a listing a line is code or a listing marker; outside
// it is a directive, when a percent sign and a marker character open it, or else LaTeX text with
// code phrases between at signs. An opening directive sets in_code and records in the caller's
// listing_state how the listing closes; the closing line, or close_open_listing at the end of
// input, clears in_code again. Included files and command output go through process_input with
// embedded mode off.
constexpr std::size_t copy_area_size = settings::text_buffer_max + 1;

// Code of one inline phrase; shorter than a line.
char copy_area[copy_area_size];

// Three of the messages below hold a run of blanks in the middle, as their
// wording has always had it (users and scripts match them as they stand);
// the runs are spelled out here once, so that their widths are plain.
const std::string blanks_30(30, ' ');  // "no language seen", "no setting seen"
const std::string blanks_26(26, ' ');  // "%* only makes sense in display mode"

// The null counts as a line end too, since the last line of a file may have no newline.
bool is_line_end(char c) {
    return c == '\n' || c == '\0';
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// Length of s without its line end.
std::size_t without_line_end(const char* s) {
    std::size_t n = std::strlen(s);
    if (n > 0 && s[n - 1] == '\n') --n;
    return n;
}

// Writes text that is copied as it stands; the line end that the reading
// loop added to a cut piece is no part of it.
void write_copied(const char* text, const listing_state& ls) {
    std::size_t n = std::strlen(text);
    if (ls.cut && n > 0 && text[n - 1] == '\n') --n;
    format::out_bytes(text, n);
}

// ---- Inline code ----

void begin_inline(nesting* kept) {
    kept->block_depth = format::block_depth;
    kept->pending_proc_blocks = format::pending_proc_blocks;
    kept->open_rb_blocks = format::open_rb_blocks;
    kept->proc_top = format::proc_top;
    format::inline_code = 1;
}

// Sets inline_code to 0 instead of restoring an earlier value, so begin_inline and end_inline
// pairs must not be nested.
void end_inline(const nesting& kept) {
    format::block_depth = kept.block_depth;
    format::pending_proc_blocks = kept.pending_proc_blocks;
    format::open_rb_blocks = kept.open_rb_blocks;
    format::proc_top = kept.proc_top;
    format::inline_code = 0;
}

// ---- Text lines ----

void text_line(const char* line, listing_state* ls) {
    const char* r = line;
    // What follows a LaTeX comment is comment, also in the line's next piece.
    while (settings::at_inline && !ls->text_comment) {
        const char* at = nullptr;
        if (!regexp::expmatch(r, defs::at_pattern, &at, nullptr) || !at) break;
        const char* percent = nullptr;
        if (regexp::expmatch(r, defs::percent_pattern, &percent, nullptr) && percent &&
            percent < at)
            break;
        format::write_raw_span(r, at - 1);
        format::out_str("\\VLinlinetrue\\VLbegin\\vellume");
        const char* code = at + 1;
        const char* second = nullptr;
        const char* code_end;
        if (regexp::expmatch(code, defs::at_pattern, &second, nullptr) && second) {
            code_end = second;
            r = second + 1;
        } else {
            code_end = code + without_line_end(code);
            r = code_end;
        }
        std::size_t n = static_cast<std::size_t>(code_end - code);
        if (n >= copy_area_size) n = copy_area_size - 1;  // a line is never longer
        std::memcpy(copy_area, code, n);
        copy_area[n] = '\0';
        ++code_line_count;
        nesting kept;
        begin_inline(&kept);
        format::format_line(copy_area);
        end_inline(kept);
        format::out_str("}}\\egroup\\endvellume\\VLend{}");
    }
    if (std::strchr(r, '%') != nullptr) ls->text_comment = true;
    write_copied(r, *ls);
}

// ---- Directive lines ----

void open_listing(const char* line, listing_state* ls) {
    settings::in_code = 1;
    // The line number that "%*" writes is counted from the start of this listing.
    code_line_count = 0;
    if (line[1] == '(') {
        ls->inline_listing = 1;
        ls->closing_char = ')';
        // Kept in the listing state and not in a local, because the matching end_inline runs on a
        // later line.
        begin_inline(&ls->outside);
        format::out_str("\\VLinlinetrue");
    } else {
        ls->inline_listing = 0;
        ls->closing_char = ']';
        format::out_str("\\VLinlinefalse");
    }
    // Text after the marker takes the place of \VLbegin, with its blanks kept; listing_line treats
    // text after the closing marker the same way in place of \VLend.
    const char* rest = line + 2;
    if (is_line_end(*rest)) {
        format::out_str("\\VLbegin\\vellume\n");
    } else {
        format::out_bytes(rest, without_line_end(rest));
        format::out_str("\\vellume\n");
    }
}

// A document can be written by anybody: its commands run only when the
// person who runs vellum asks for it.
bool commands_allowed() {
    const char* setting = std::getenv("VELLUM_COMMANDS");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
}

void include_failed(char marker, const char* argument, std::size_t n, const char* why) {
    settings::message("%%%c on `%.*s' failed: %s", marker, static_cast<int>(n), argument, why);
}

// What the shell reported for a command whose output was included.
void report_command_end(const char* command, int status) {
    // With -1 pclose itself failed, and there is no exit status to decode.
    if (status == -1) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        settings::message("%%! command `%s' exited with status %d", command, WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        settings::message("%%! command `%s' was ended by signal %d", command, WTERMSIG(status));
    }
}

void include(char marker, const char* argument) {
    settings::in_code = 1;
    char name[settings::file_name_max + 1];
    std::size_t n = without_line_end(argument);
    std::FILE* stream = nullptr;
    const char* why = nullptr;
    if (n > settings::file_name_max) {
        errno = ENAMETOOLONG;
    } else if (marker == '!' && !commands_allowed()) {
        why = "commands are off (set VELLUM_COMMANDS=1 to run them)";
    } else {
        std::memcpy(name, argument, n);
        name[n] = '\0';
        std::fflush(stdout);  // the command's own output must not overtake ours
        stream = marker == '<' ? std::fopen(name, "r") : popen(name, "r");
    }
    struct stat st;
    if (stream && marker == '<' && fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(stream);
        stream = nullptr;
        errno = EISDIR;
    } else if (stream && marker == '<' && settings::is_output_file(fileno(stream))) {
        std::fclose(stream);
        stream = nullptr;
        why = "input file is the output file";
        settings::run_status = 1;  // the output replaces it: the run fails and FILE stays
    }
    if (!stream) {
        int err = errno;
        settings::in_code = 0;
        include_failed(marker, argument, n, why ? why : std::strerror(err));
        return;
    }
    std::printf("%% start of `%s'\n", name);
    format::out_str("\\VLinlinefalse\\begin{vellum}\n");
    put_preamble(configuration_text);
    format::out_str("\\BGfont\n");

    int saved_line = settings::line_number;
    char saved_name[settings::file_name_max + 1];
    std::memcpy(saved_name, settings::file_name, sizeof saved_name);
    settings::embedded_mode = 0;
    settings::line_number = 0;
    std::memcpy(settings::file_name, name, n + 1);
    code_line_count = 0;
    const int read_error = process_input(stream);
    settings::line_number = saved_line;
    std::memcpy(settings::file_name, saved_name, sizeof saved_name);
    settings::embedded_mode = 1;

    format::out_str("\\end{vellum}\n");
    std::printf("%% end of `%s'\n", name);
    if (marker == '<') {
        std::fclose(stream);
    } else {
        report_command_end(name, pclose(stream));
    }
    if (read_error) include_failed(marker, argument, n, std::strerror(read_error));
    settings::in_code = 0;
}

void switch_language(const char* argument) {
    if (is_line_end(*argument)) {
        settings::message("no language seen after %%# in file%s%s at line %d", blanks_30.c_str(),
                          settings::file_name, settings::line_number);
        return;
    }
    std::size_t n = without_line_end(argument);
    if (n > defs::language_name_max) {
        settings::message(
            "language name after %%# longer than %zu characters in file %s at line %d",
            defs::language_name_max, settings::file_name, settings::line_number);
        return;
    }
    char name[defs::language_name_max + 1];
    std::memcpy(name, argument, n);
    name[n] = '\0';
    // An unknown language leaves the one in force, and the rest of the
    // document is formatted with it; the run then ends with status 1.  (The
    // entry found here is read again by setup_language.)
    if (defs::defs_find_entry(settings::language_entry, name, settings::defs_path) == 0) {
        settings::message("no entry for language %s in file %s at line %d", name,
                          settings::file_name, settings::line_number);
        settings::run_status = 1;
        return;
    }
    char in_force[sizeof defs::language_name];
    std::memcpy(in_force, defs::language_name, sizeof in_force);
    std::memcpy(defs::language_name, name, n + 1);
    std::printf("%% switching to %s\n", defs::language_name);
    if (!defs::setup_language()) {
        // The definitions file has gone since the entry was found: as for
        // an unknown language, the one in force stays and the run fails.
        std::memcpy(defs::language_name, in_force, sizeof in_force);
        settings::run_status = 1;
    }
}

void setting(char marker, const char* argument) {
    if (is_line_end(*argument)) {
        settings::message("no setting seen after %%%c in file%s%s at line %d", marker,
                          blanks_30.c_str(), settings::file_name, settings::line_number);
        return;
    }
    // Only the first character counts: "1", "+" and "10" switch on, anything else switches off.
    int on = *argument == '1' || *argument == '+';
    if (marker == '@') settings::at_inline = on;
}

void directive_line(char* line, listing_state* ls) {
    const char marker = line[1];
    // Blanks before an argument are skipped for files, languages and settings; open_listing gets
    // the whole line instead, since it writes the text after the marker as it stands.
    const char* argument = skip_blanks(line + 2);
    switch (marker) {
        case '[':
        case '(':
            open_listing(line, ls);
            break;
        case '<':
        case '!':
            include(marker, argument);
            break;
        case '#':
            switch_language(argument);
            break;
        default:  // '@' and '|'
            setting(marker, argument);
            break;
    }
}

// ---- Lines inside a listing ----

void listing_line(char* line, listing_state* ls) {
    ls->kind = line_kind::raw;
    if (line[0] == '%' && line[1] == '*') {
        ls->kind = line_kind::argument;
        if (ls->inline_listing) {
            settings::message("%%* only makes sense in display mode%sin file %s at line %d",
                              blanks_26.c_str(), settings::file_name, settings::line_number);
        } else {
            std::printf("\\endvellume\\VLend\n\\VLinlinefalse\\VLbegin\\vellume[%d]\n",
                        code_line_count + 1);
        }
        return;
    }
    if (line[0] == '%' && line[1] == ls->closing_char) {
        if (ls->inline_listing) format::out_str("\\egroup");
        const char* rest = line + 2;
        if (is_line_end(*rest)) {
            format::out_str("\\endvellume\\VLend\n");
        } else {
            format::out_str("\\endvellume");
            write_copied(rest, *ls);
        }
        if (ls->inline_listing) end_inline(ls->outside);
        settings::in_code = 0;
        return;
    }
    if (line[0] == '%' && line[1] == '=') {
        write_copied(line + 2, *ls);
        return;
    }
    ls->kind = line_kind::code;
    if (line[0] == '%' && (line[1] == '[' || line[1] == '(' || line[1] == ']' || line[1] == ')')) {
        settings::message("Possible nested embedded code in file %s at line %d",
                          settings::file_name, settings::line_number);
    }
    char* p = line;
    if (ls->inline_listing) {
        while (*p && std::strchr(" \t\n\v\f\r", *p)) ++p;
        // A line of white space only is formatted as an empty line, so that
        // it still writes a complete line and the braces stay balanced.
        if (*p == '\0') p = line + std::strlen(line) - 1;
    }
    code_line(p);
}

}  // namespace

void close_open_listing(const listing_state& ls) {
    settings::message("Reached EOF within code in file %s", settings::file_name);
    if (ls.inline_listing) {
        format::out_str("\\egroup\\endvellume\\VLend\n");
        end_inline(ls.outside);
    } else {
        format::out_str("\\endvellume\\VLend\n");
    }
    settings::in_code = 0;
}

void embedded_line(char* line, listing_state* ls, bool continued, bool cut) {
    ls->cut = cut;
    if (continued) {
        switch (ls->kind) {
            case line_kind::text:
                text_line(line, ls);
                break;
            case line_kind::raw:
                write_copied(line, *ls);
                break;
            case line_kind::code:
                if (settings::in_code) code_line(line, true);
                break;
            case line_kind::argument:
                break;
        }
        return;
    }
    if (settings::in_code) {
        listing_line(line, ls);
        return;
    }
    if (line[0] == '%' && line[1] != '\0' && std::strchr("[(#<!@|", line[1])) {
        // The text after "%[" or "%(" stands for the listing's opening; what
        // does not fit the line buffer goes into the listing.
        ls->kind = line[1] == '[' || line[1] == '(' ? line_kind::code : line_kind::argument;
        directive_line(line, ls);
        return;
    }
    ls->kind = line_kind::text;
    ls->text_comment = false;
    text_line(line, ls);
}

}  // namespace input
