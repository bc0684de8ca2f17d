// Support for the formatter's unit tests: installs a small language straight
// into the language settings (as the language setup would) and captures what
// the formatter writes to standard output and standard error.
#ifndef VELLUM_FORMAT_FORMAT_TEST_FIXTURE_H
#define VELLUM_FORMAT_FORMAT_TEST_FIXTURE_H

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "regexp/regexp.h"
#include "vellum/defs/language.h"
#include "vellum/format/format_line.h"
#include "vellum/format/format_state.h"
#include "vellum/format/procs.h"
#include "vellum/input/input.h"
#include "vellum/settings.h"

namespace format_test {

// One capability: code and value, as in a definitions entry.  Flags ("cf",
// "oc", "tl") take any value.
using capability = std::pair<const char*, const char*>;
using language = std::vector<capability>;

inline char** pattern_slot(const std::string& code) {
    defs::language_patterns& p = defs::pat;
    static const std::pair<const char*, char * defs::language_patterns::*> slots[] = {
        {"pb", &defs::language_patterns::pb}, {"np", &defs::language_patterns::np},
        {"cb", &defs::language_patterns::cb}, {"ce", &defs::language_patterns::ce},
        {"ab", &defs::language_patterns::ab}, {"ae", &defs::language_patterns::ae},
        {"sb", &defs::language_patterns::sb}, {"se", &defs::language_patterns::se},
        {"bb", &defs::language_patterns::bb}, {"be", &defs::language_patterns::be},
        {"lb", &defs::language_patterns::lb}, {"le", &defs::language_patterns::le},
        {"zb", &defs::language_patterns::zb}, {"ze", &defs::language_patterns::ze},
        {"tb", &defs::language_patterns::tb}, {"te", &defs::language_patterns::te},
        {"mb", &defs::language_patterns::mb}, {"me", &defs::language_patterns::me},
        {"vb", &defs::language_patterns::vb}, {"ve", &defs::language_patterns::ve},
        {"rb", &defs::language_patterns::rb}};
    for (const auto& s : slots) {
        if (code == s.first) return &(p.*(s.second));
    }
    return nullptr;
}

// Replaces the current language by `caps` and resets the per-input state,
// the way the driver starts a file named t.c.
inline void use_language(const language& caps) {
    static std::vector<std::string> words;  // keyword texts outlive the table
    // Compiled patterns are never released, as in the program; a holder
    // that is never destroyed keeps them reachable for the leak checker.
    static auto* compiled = new std::vector<char*>;
    defs::pat = defs::language_patterns();
    defs::l_onecase = defs::l_cfunc = defs::l_toplevel = 0;
    defs::l_escape = '\\';
    regexp::re_strncmp = regexp::std_strncmp;
    regexp::l_id = "_";
    settings::no_keywords = 1;
    settings::comment_specials = 1;
    settings::embedded_mode = 0;
    settings::tab_width = 8;
    words.clear();
    defs::keywords[0] = nullptr;
    for (const capability& c : caps) {
        std::string code = c.first;
        if (code == "kw") {
            settings::no_keywords = 0;
            const char* s = c.second;
            while (*s != '\0') {
                std::size_t n = std::strcspn(s, " \t");
                if (n > 0) words.emplace_back(s, n);
                s += n;
                s += std::strspn(s, " \t");
            }
        } else if (code == "id") {
            regexp::l_id = c.second;
        } else if (code == "cf") {
            defs::l_cfunc = 1;
        } else if (code == "oc") {
            defs::l_onecase = 1;
            regexp::re_strncmp = regexp::lc_strncmp;
        } else if (code == "tl") {
            defs::l_toplevel = 1;
        } else if (char** slot = pattern_slot(code)) {
            if (code == "zb") std::snprintf(format::zb_text, format::zb_text_size, "%s", c.second);
            *slot = regexp::convexp(c.second);
            compiled->push_back(*slot);
        }
    }
    for (std::size_t i = 0; i < words.size(); ++i) defs::keywords[i] = words[i].c_str();
    defs::keywords[words.size()] = nullptr;
    format::reset_formatter();
    format::comment_is_alternate = 0;
    std::snprintf(settings::file_name, sizeof settings::file_name, "%s", "t.c");
    settings::line_number = 0;
}

inline language with(language base, const language& extra) {
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
}

// Redirects file descriptors 1 and 2 to temporary files while it lives.
class capture {
   public:
    capture() {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        saved_out_ = dup(1);
        saved_err_ = dup(2);
        dup2(fileno(out_), 1);
        dup2(fileno(err_), 2);
    }
    ~capture() { finish(); }
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;

    // Ends the capture (once) and returns what was written.
    std::pair<std::string, std::string> finish() {
        if (out_ != nullptr) {
            std::fflush(stdout);
            std::fflush(stderr);
            dup2(saved_out_, 1);
            dup2(saved_err_, 2);
            close(saved_out_);
            close(saved_err_);
            out_text_ = slurp(out_);
            err_text_ = slurp(err_);
            out_ = err_ = nullptr;
        }
        return {out_text_, err_text_};
    }

   private:
    static std::string slurp(std::FILE* f) {
        std::string s;
        std::rewind(f);
        int c;
        while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    }
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
    int saved_out_ = -1;
    int saved_err_ = -1;
    std::string out_text_, err_text_;
};

struct written {
    std::string out;
    std::string err;
};

// Passes each line of `text` (split after its newlines) through the reading
// loop's code-line handling, each in a heap block of its own exact size so
// that a read past the NUL is caught by the sanitizer build.
inline written format_text(const std::string& text) {
    capture cap;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        std::vector<char> line(text.begin() + pos, text.begin() + end);
        line.push_back('\0');
        ++settings::line_number;
        format::last_char = 0;
        input::code_line(line.data());
        pos = end;
    }
    auto r = cap.finish();
    return {r.first, r.second};
}

// One call of format_line on a piece of inline code (no line end).
inline written format_inline(const std::string& code) {
    capture cap;
    std::vector<char> piece(code.begin(), code.end());
    piece.push_back('\0');
    format::last_char = 0;
    format::format_line(piece.data());
    auto r = cap.finish();
    return {r.first, r.second};
}

// The languages the tests share.
inline language c_like() {
    return {{"kw", "int void char return if else while for static"},
            {"cb", "/*"},
            {"ce", "*/"},
            {"ab", "//"},
            {"ae", "$"},
            {"sb", "\""},
            {"se", "\\e\""},
            {"lb", "'"},
            {"le", "\\e'"},
            {"bb", "{"},
            {"be", "}"}};
}

inline language c_with_headers() {
    return with(c_like(), {{"pb", "\\p\\d?\\("}, {"np", ";"}, {"cf", ""}});
}

inline language pascal_like() {
    return {{"kw", "begin end procedure var record if then"},
            {"oc", ""},
            {"cb", "{"},
            {"ce", "}"},
            {"ab", "\\(*"},
            {"ae", "*\\)"},
            {"sb", "'"},
            {"se", "'"},
            {"bb", "begin"},
            {"be", "end"},
            {"rb", "record"},
            {"pb", "procedure\\d\\p\\d?(\\(|;)"}};
}

inline language with_specials() {
    return with(c_like(), {{"tb", "[["},
                           {"te", "]]"},
                           {"mb", "<<"},
                           {"me", ">>"},
                           {"vb", "\\|"},
                           {"ve", "\\|"},
                           {"zb", "@"},
                           {"ze", "@"}});
}

}  // namespace format_test

#endif
