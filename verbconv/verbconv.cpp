// verbconv: a filter from standard input to standard output that turns the verbatim
// environments of a LaTeX document into "%[" ... "%]" display listings (runs of blanks
// compressed into tabs) and its \verb phrases into "@" phrases, the markers vellum -e reads.
// Offers convert to main.cpp and the fuzz harness; tested by the golden cases in
// tests/golden/verbconv/.
#include "verbconv/verbconv.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace verbconv {

namespace {

constexpr std::size_t line_buffer_size = 256;    // one piece of a line and its terminating NUL
constexpr std::size_t output_buffer_size = 256;  // converted text of a verbatim line
constexpr std::size_t tab_stop = 8;              // columns between the tabs written

constexpr char begin_line[] = "\\begin{verbatim}\n";
constexpr char end_line[] = "\\end{verbatim}\n";
constexpr char verb_command[] = "\\verb";
constexpr std::size_t verb_length = sizeof verb_command - 1;

char line_buffer[line_buffer_size];
char output_buffer[output_buffer_size];
std::size_t output_length = 0;
bool in_verbatim = false;
std::FILE* input = nullptr;  // the document being converted

// Where the \verb conversion stands in the current line.  A line longer than one piece
// carries it over the piece boundary, so that a "\verb" split between two pieces is still
// found and a phrase running across the boundary keeps all its text.
enum class verb_state { text, command, phrase };

struct verb_scan {
    verb_state state = verb_state::text;
    std::size_t matched = 0;  // leading characters of "\verb" seen and not yet written
    bool star_skipped = false;
    char delimiter = 0;
};

// The blank run of a verbatim line, also carried over piece boundaries.
struct blank_run {
    std::size_t column = 0;   // columns of the line so far; a tab of the input counts one
    std::size_t pending = 0;  // blanks of the run owed since the last tab written
};

// Reads the next piece of a line: at most line_buffer_size - 1 bytes, up to and including
// a newline.  Unlike fgets it returns the count read, so a NUL byte inside a line is
// converted like any other character instead of cutting the line short.  A carriage
// return before the newline (a document saved on Windows) belongs to the line end, which
// is handed on as a newline alone; a piece that a carriage return ends takes the newline
// that follows it.
std::size_t read_piece() {
    std::size_t length = 0;
    while (length < line_buffer_size - 1) {
        const int c = getc_unlocked(input);
        if (c == EOF) break;
        if (c == '\n' && length > 0 && line_buffer[length - 1] == '\r') --length;
        line_buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (length == line_buffer_size - 1 && line_buffer[length - 1] == '\r') {
        const int next = getc_unlocked(input);
        if (next == '\n') {
            line_buffer[length - 1] = '\n';
        } else if (next != EOF) {
            ungetc(next, input);
        }
    }
    line_buffer[length] = '\0';
    return length;
}

void write_text(const char* text, std::size_t length) {
    if (length > 0) std::fwrite(text, 1, length, stdout);
}

bool piece_is(const char* line, std::size_t length) {
    return length == std::strlen(line) && std::memcmp(line_buffer, line, length) == 0;
}

// Closes whatever the line end (or the end of the input) leaves open: held-back
// characters that did not become "\verb" are plain text, and a phrase whose delimiter
// never came ends here, an empty one if the line ended right after "\verb".
void end_verb_line(verb_scan& scan) {
    switch (scan.state) {
        case verb_state::text:
            write_text(verb_command, scan.matched);
            break;
        case verb_state::command:
            std::fputs("@@", stdout);
            break;
        case verb_state::phrase:
            putc_unlocked('@', stdout);
            break;
    }
    scan = verb_scan();
}

// Copies a piece of a line outside verbatim environments, turning every \verb phrase
// (with any delimiter, "\verb*" dropping its star) into the phrase between "@" signs.
void convert_verb_piece(std::size_t length, verb_scan& scan) {
    const char* const piece = line_buffer;
    std::size_t plain = 0;  // piece[plain, i) is copied text not yet written
    for (std::size_t i = 0; i < length; ++i) {
        const char c = piece[i];
        if (c == '\n') {
            write_text(piece + plain, i - plain);
            end_verb_line(scan);
            plain = i;
            break;
        }
        switch (scan.state) {
            case verb_state::text:
                if (scan.matched > 0 && c != verb_command[scan.matched]) {
                    write_text(verb_command, scan.matched);
                    scan.matched = 0;
                }
                if (c == verb_command[scan.matched]) {
                    // Held back until the whole command is seen; the piece may end first.
                    write_text(piece + plain, i - plain);
                    plain = i + 1;
                    if (++scan.matched == verb_length) {
                        scan.matched = 0;
                        scan.state = verb_state::command;
                    }
                }
                break;
            case verb_state::command:
                plain = i + 1;
                if (c == '*' && !scan.star_skipped) {
                    scan.star_skipped = true;
                } else {
                    scan.delimiter = c;
                    scan.state = verb_state::phrase;
                    putc_unlocked('@', stdout);
                }
                break;
            case verb_state::phrase:
                if (c == scan.delimiter) {
                    write_text(piece + plain, i - plain);
                    putc_unlocked('@', stdout);
                    plain = i + 1;
                    scan = verb_scan();
                }
                break;
        }
    }
    write_text(piece + plain, length - plain);
}

void put_output(char c) {
    if (output_length == output_buffer_size) {
        write_text(output_buffer, output_length);
        output_length = 0;
    }
    output_buffer[output_length++] = c;
}

void end_blank_run(blank_run& run) {
    for (; run.pending > 0; --run.pending) put_output(' ');
}

// Converts a piece of a verbatim line: each blank or tab of a run advances the column by
// one, a tab is written whenever the column reaches a tab stop, and the blanks owed since
// then are written when the run ends, also at the end of the line.
void compress_blanks_piece(std::size_t length, blank_run& run) {
    for (std::size_t i = 0; i < length; ++i) {
        const char c = line_buffer[i];
        if (c == ' ' || c == '\t') {
            ++run.pending;
            if (++run.column % tab_stop == 0) {
                put_output('\t');
                run.pending = 0;
            }
            continue;
        }
        end_blank_run(run);
        put_output(c);
        if (c == '\n') {
            run = blank_run();
        } else {
            ++run.column;
        }
    }
    write_text(output_buffer, output_length);
    output_length = 0;
}

// A write error (a full disk) is a failed run, never a truncated document behind a
// status of 0; a closed pipe ends the run quietly, as for any filter.
int check_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int err = errno;
    if (err != EPIPE) {
        std::fprintf(stderr, "error writing standard output: %s\n", std::strerror(err));
    }
    return 1;
}

}  // namespace

int convert(std::FILE* in) {
    input = in;
    in_verbatim = false;
    output_length = 0;
    verb_scan scan;
    blank_run run;
    bool at_line_start = true;
    std::size_t length;
    while ((length = read_piece()) > 0) {
        // The begin and end lines are recognised only as whole lines, never as the
        // tail piece of a longer line or as a last line without a line end.
        const bool ends_line = line_buffer[length - 1] == '\n';
        const bool whole_line = at_line_start && ends_line;
        at_line_start = ends_line;
        if (!in_verbatim) {
            if (whole_line && piece_is(begin_line, length)) {
                std::fputs("%[\n", stdout);
                in_verbatim = true;
            } else {
                convert_verb_piece(length, scan);
            }
        } else if (whole_line && piece_is(end_line, length)) {
            std::fputs("%]\n", stdout);
            in_verbatim = false;
        } else {
            compress_blanks_piece(length, run);
        }
    }
    // A last line without a line end gets none added; only what it left open is closed.
    if (!at_line_start) {
        if (in_verbatim) {
            end_blank_run(run);
            write_text(output_buffer, output_length);
            output_length = 0;
        } else {
            end_verb_line(scan);
        }
    }
    // A read error (standard input a directory, an I/O error) is no end of
    // the document: what came before it is written, and the run fails.
    const int read_errno = std::ferror(input) ? errno : 0;
    const int status = check_output();
    if (read_errno != 0) {
        std::fprintf(stderr, "error reading standard input: %s\n", std::strerror(read_errno));
        return 1;
    }
    return status;
}

}  // namespace verbconv
