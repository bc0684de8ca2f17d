// Variable substitutions (-v FILE): reads the file of name=value lines into a
// list and writes an identifier's value in place of its characters.  Offers
// read_variables and put_variable.  Tested in variables_test.cpp.
#include "vellum/format/variables.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "regexp/regexp.h"
#include "vellum/format/out.h"
#include "vellum/settings.h"

namespace format {

variable* variables = nullptr;

namespace {

void release(variable* list) {
    while (list != nullptr) {
        variable* next = list->next;
        delete[] list->name;
        delete[] list->value;
        delete list;
        list = next;
    }
}

char* copy_of(const char* s, std::size_t n) {
    char* c = new (std::nothrow) char[n + 1];
    if (c == nullptr) return nullptr;
    std::memcpy(c, s, n);
    c[n] = '\0';
    return c;
}

// An entry for a piece that holds an equals sign; null for none (or no memory).
variable* entry_of(const char* piece, std::size_t n) {
    const char* eq = static_cast<const char*>(std::memchr(piece, '=', n));
    if (eq == nullptr) return nullptr;
    std::size_t name_length = static_cast<std::size_t>(eq - piece);
    variable* v = new (std::nothrow)
        variable{copy_of(piece, name_length), copy_of(eq + 1, n - name_length - 1), nullptr};
    if (v == nullptr || v->name == nullptr || v->value == nullptr) {
        settings::message("no memory for the variable substitutions");
        if (v != nullptr) release(v);
        return nullptr;
    }
    return v;
}

}  // namespace

variable* read_variables(const char* file) {
    // The list is replaced whatever happens, so an earlier one is done with.
    release(variables);
    variables = nullptr;
    std::FILE* f = settings::open_settings_file(file);
    if (f == nullptr) return nullptr;
    variable* head = nullptr;
    variable** tail = &head;
    char piece[variable_line_max];
    for (;;) {
        std::size_t n = 0;
        int c = EOF;
        while (n < variable_line_max && (c = std::getc(f)) != EOF && c != '\n') {
            piece[n++] = static_cast<char>(c);
        }
        if (c == '\n') std::ungetc(c, f);  // the white-space skip takes the line end
        // A carriage return before the newline belongs to the line end (a
        // file saved on Windows), also where it ends a full piece.
        if (n > 0 && piece[n - 1] == '\r') {
            int next = c == '\n' ? '\n' : std::getc(f);
            if (next == '\n') --n;
            if (c != '\n' && next != EOF) std::ungetc(next, f);
        }
        if (n == 0 && c == EOF) break;
        if (variable* v = entry_of(piece, n)) {
            *tail = v;
            tail = &v->next;
        }
        while ((c = std::getc(f)) != EOF && std::isspace(c)) {
        }
        if (c == EOF) break;
        std::ungetc(c, f);
    }
    std::fclose(f);
    variables = head;
    return head;
}

void release_variables() {
    release(variables);
    variables = nullptr;
}

int put_variable(const char** position, int n) {
    if (n <= 0) return n;
    const std::size_t length = static_cast<std::size_t>(n);
    for (const variable* v = variables; v != nullptr; v = v->next) {
        if (std::strlen(v->name) != length) continue;
        int differ = regexp::re_strncmp != nullptr ? regexp::re_strncmp(*position, v->name, length)
                                                   : std::strncmp(*position, v->name, length);
        if (differ == 0) {
            out_str(v->value);
            *position += n;
            return 0;
        }
    }
    return n;
}

}  // namespace format
