// Reading the request file: the line grammar of requests.h, TeX's ^^
// notation, and the checks on every field that ends up in an argument of
// vellum or in a path that vellumtex writes.
#include "vellumtex/requests.h"

#include <cstdlib>
#include <cstring>

#include "vellum/limits.h"

namespace vellumtex {

namespace {

// Compared with the whole first line, so a trailing blank or another number after the name makes
// parse_requests give up on the text.
constexpr char header[] = "vellum-requests 1";

// Capital letters are no digits here, as in TeX's own ^^ notation: "^^4a" is the byte 0x4A, while
// "^^4A" is "^^4" (the character "t") followed by a plain "A".
int lower_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// n lowercase hexadecimal digits at s[at..]: their value, or -1.
long hex_run(const std::string& s, std::size_t at, int n) {
    // Tested before any digit is read, so that a notation cut off by the end of the line is no
    // number. With at most 6 digits asked for, v stays below 2^24 and cannot overflow.
    if (at + static_cast<std::size_t>(n) > s.size()) return -1;
    long v = 0;
    for (int i = 0; i < n; ++i) {
        int d = lower_hex_value(s[at + static_cast<std::size_t>(i)]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// False also when the text ends before n characters, so callers may ask at any position.
bool carets(const std::string& s, std::size_t at, int n) {
    if (at + static_cast<std::size_t>(n) > s.size()) return false;
    for (int i = 0; i < n; ++i)
        if (s[at + static_cast<std::size_t>(i)] != '^') return false;
    return true;
}

// The caller passes at most 0x10FFFF, which four bytes can hold. 0xE9 takes two: 0xC0 | 3 and 0x80
// | 0x29, that is C3 A9; 0x20AC takes three, E2 82 AC.
void put_utf8(std::string* out, long cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Splits off the next blank-separated word of line from *at.
std::string next_word(const std::string& line, std::size_t* at) {
    // Leading blanks are skipped, and *at is left on the blank after the word, where rest_of
    // expects it. An empty result means that the line has no further word; callers test for that
    // instead of a separate flag.
    std::size_t b = *at;
    while (b < line.size() && line[b] == ' ') ++b;
    std::size_t e = b;
    while (e < line.size() && line[e] != ' ') ++e;
    *at = e;
    return line.substr(b, e - b);
}

// The rest of the line after the single blank that ends the last word.
std::string rest_of(const std::string& line, std::size_t at) {
    // Only one blank is dropped, so a file name that itself begins with a blank keeps it: after
    // the flags, two blanks and "a.c" give " a.c".
    if (at < line.size() && line[at] == ' ') ++at;
    return at < line.size() ? line.substr(at) : std::string();
}

bool parse_count(const std::string& word, long max, long* value) {
    // Signs, blanks and empty words are refused, and the limit on the length keeps strtol's
    // argument short. A number above max is still stored in *value although the result is false;
    // the code request in parse_requests then goes on with that count.
    if (word.empty() || word.size() > 10) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    *value = std::strtol(word.c_str(), nullptr, 10);
    return *value <= max;
}

// The fields that file and code requests share: KEY LANG TAB FLAGS.
bool parse_common(const std::string& line, std::size_t* at, request* r, std::string* why) {
    // The words are taken strictly in order, each moving *at, so on success the caller finds its
    // own last field there. On failure *why is set and *r may be half filled; it must not be used
    // as a request.
    r->key = next_word(line, at);
    if (!valid_key(r->key)) {
        *why = "the key must be 32 hexadecimal digits";
        return false;
    }
    std::string lang = next_word(line, at);
    if (lang.empty()) {
        *why = "no language (\"-\" to guess it)";
        return false;
    }
    if (lang != "-") {
        // Decoding comes before the checks below, since a blank cannot stand in a word as such but
        // can arrive as "^^20". For "-" the language stays as it was in the new request.
        if (!decode_tex_text(lang, &r->language, why)) return false;
        if (r->language.size() > settings::language_name_max) {
            *why = "the language name is longer than " +
                   std::to_string(settings::language_name_max) + " characters";
            return false;
        }
        // The unsigned type matters: bytes from 0x80 up, as in UTF-8 names, would be negative
        // where char is signed and would be taken for control characters.
        for (unsigned char c : r->language) {
            if (c <= ' ' || c == 0x7F) {
                *why = "the language name holds a blank or a control character";
                return false;
            }
        }
    }
    long tab = 0;
    // parse_count has no lower limit, so 0 has to be refused here.
    if (!parse_count(next_word(line, at), settings::tab_width_max, &tab) || tab < 1) {
        *why =
            "the tab width must be a number from 1 to " + std::to_string(settings::tab_width_max);
        return false;
    }
    r->tab_width = static_cast<int>(tab);
    std::string flags = next_word(line, at);
    if (flags.empty()) {
        *why = "no flags (\"-\" for none)";
        return false;
    }
    if (flags != "-") {
        // Letters may be combined in any order, as in "nc"; "-" counts as none only when it stands
        // alone.
        for (char c : flags) {
            if (c == 'n') {
                r->no_keywords = true;
            } else if (c == 'c') {
                r->no_comment_specials = true;
            } else {
                *why = std::string("unknown flag '") + c + "'";
                return false;
            }
        }
    }
    return true;
}

// Hands out the text line by line and keeps only a reference to it, so the text must outlive the
// reader. number is the line last returned, counted from 1. A last line without LF is returned
// too, and a final LF does not add an empty line.
struct line_reader {
    const std::string& text;
    std::size_t pos = 0;
    int number = 0;
    bool too_long = false;

    bool next(std::string* line) {
        if (pos >= text.size()) return false;
        std::size_t e = text.find('\n', pos);
        if (e == std::string::npos) e = text.size();
        ++number;
        // Fixed before the CR is dropped, because e moves back then: for "ab" CR LF, e goes from 3
        // to 2 while the next line still starts at 4.
        std::size_t next = e + 1;
        // A line end of CR LF reads as LF: TeX writes a CR of the code as ^^M,
        // so a CR before the LF is never part of a field.
        if (e > pos && text[e - 1] == '\r') --e;
        // An overlong line is consumed and returned as empty, with true. The caller must look at
        // too_long first, or it would pass for an ordinary empty line.
        too_long = e - pos > max_line_length;
        if (too_long) {
            line->clear();
        } else {
            line->assign(text, pos, e - pos);
        }
        pos = next;
        return true;
    }
};

// main puts the file name and a colon before this, which gives messages of the form "doc.vlr:12:
// no file name".
std::string at_line(int n, const std::string& what) { return std::to_string(n) + ": " + what; }

}  // namespace

// The key becomes part of file names in the cache folder; with hexadecimal digits only, it can
// hold neither "/" nor "..". Unlike in the ^^ notation, capitals are accepted.
bool valid_key(const std::string& key) {
    if (key.size() != 32) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Undoes the ^^ notation in one field. out is cleared first, so it must not be the same string as
// in. *why is set only on failure, and out then still holds the decoded text with its NUL.
bool decode_tex_text(const std::string& in, std::string* out, std::string* why) {
    out->clear();
    out->reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        if (!carets(in, i, 2)) {
            out->push_back(in[i++]);
            continue;
        }
        long v;
        // The longest form is tried first. Read as a two-caret form, "^^^^00e9" would begin with
        // "^^^", the control character 0x1E. A six-digit value above 0x10FFFF is not taken here
        // and falls through to the shorter forms.
        if (carets(in, i, 6) && (v = hex_run(in, i + 6, 6)) >= 0 && v <= 0x10FFFF) {
            put_utf8(out, v);
            i += 12;
        } else if (carets(in, i, 4) && (v = hex_run(in, i + 4, 4)) >= 0) {
            put_utf8(out, v);
            i += 8;
        } else if ((v = hex_run(in, i + 2, 2)) >= 0) {
            // Two digits stand for a byte, not a code point: "^^c3^^a9" gives the same two bytes
            // as "^^^^00e9".
            out->push_back(static_cast<char>(v));
            i += 4;
        } else if (i + 2 < in.size() && static_cast<unsigned char>(in[i + 2]) < 0x80) {
            int c = static_cast<unsigned char>(in[i + 2]);
            // TeX's shift by 64: "^^M" is 0x4D - 0x40 = 0x0D, a CR, and "^^?" is 0x3F + 0x40 =
            // 0x7F. Hexadecimal pairs were tried before, so this sees only what is not one.
            out->push_back(static_cast<char>(c < 0x40 ? c + 0x40 : c - 0x40));
            i += 3;
        } else {
            // Two carets at the end of the text or before a byte from 0x80 up mean themselves.
            // Only one is taken, and the next round looks at the second afresh.
            out->push_back(in[i++]);
        }
    }
    // Searched in the result, since a NUL can come from "^^00" and "^^@" as well as from the text
    // itself. It would end a path or argument early once that is passed on as a C string.
    if (out->find('\0') != std::string::npos) {
        *why = "a NUL character";
        return false;
    }
    return true;
}

bool valid_cache_dir(const std::string& dir, std::string* why) {
    if (dir.empty()) {
        *why = "the cache folder is empty";
        return false;
    }
    if (dir.find('\0') != std::string::npos) {
        *why = "the cache folder holds a NUL character";
        return false;
    }
    // Must be tested on dir as written: normal_cache_dir drops empty parts, so "/a" would come out
    // as "a".
    if (dir[0] == '/') {
        *why = "the cache folder " + dir + " is not inside the current folder";
        return false;
    }
    std::string normal = normal_cache_dir(dir);
    // The current folder itself would be a cache whose unnamed fragments are
    // pruned among the document's own files.
    if (normal.empty()) {
        *why = "the cache folder " + dir + " is the current folder, not a folder of its own";
        return false;
    }
    // Looking at the normal form also catches "./~x", which becomes "~x".
    if (normal[0] == '~') {
        *why = "the cache folder " + dir + " begins with \"~\", which TeX reads as the home folder";
        return false;
    }
    std::size_t b = 0;
    while (b < normal.size()) {
        std::size_t e = normal.find('/', b);
        if (e == std::string::npos) e = normal.size();
        // Parts are compared, not resolved, so "a/../b" is refused although it would end up
        // inside. This test stands before the one for a leading ".", which would match ".." too
        // and give the less exact reason.
        if (normal.compare(b, e - b, "..") == 0) {
            *why = "the cache folder " + dir + " leads out of the current folder";
            return false;
        }
        // The normal form has no empty parts, so normal[b] is always the first character of a
        // name.
        if (normal[b] == '.') {
            *why = "the cache folder " + dir + " is or lies in a folder whose name begins with \".\"";
            return false;
        }
        b = e + 1;
    }
    return true;
}

// Drops empty parts and "." parts, so that one folder has one spelling: "./a//b/" becomes "a/b",
// and "." becomes empty. ".." is kept for valid_cache_dir to refuse.
std::string normal_cache_dir(const std::string& dir) {
    std::string out;
    std::size_t b = 0;
    while (b < dir.size()) {
        std::size_t e = dir.find('/', b);
        if (e == std::string::npos) e = dir.size();
        if (e > b && dir.compare(b, e - b, ".") != 0) {
            if (!out.empty()) out += '/';
            out.append(dir, b, e - b);
        }
        b = e + 1;
    }
    return out;
}

// Reads on after a bad line, so one call reports all of them and still returns the good requests.
// Only a wrong first line ends it at once. "dir" and "defs" lines set a state that holds for the
// requests after them, and complete tells whether an end line with the right count closed the
// text.
request_file parse_requests(const std::string& text) {
    request_file rf;
    line_reader in{text};
    std::string line;
    if (!in.next(&line) || in.too_long || line != header) {
        rf.errors.push_back(at_line(1, std::string("not a request file (the first line must be \"") +
                                           header + "\")"));
        return rf;
    }
    std::string dir;
    std::string defs;
    bool dir_ok = false;
    long seen = 0;  // requests, bad ones included, for the end line's count
    // Set when a code request met a line that is not its own; that line is still in line and is
    // handled next without reading another.
    bool pending_line = false;
    while (pending_line || in.next(&line)) {
        pending_line = false;
        // Copied because code lines move in.number on, and an error should point to the head of
        // its request.
        const int number = in.number;
        if (in.too_long) {
            rf.errors.push_back(at_line(number, "line longer than 16 MiB"));
            continue;
        }
        if (rf.complete) {
            rf.errors.push_back(at_line(number, "text after the end line"));
            // Anything after the end line, even an empty line, means that the text is not the
            // whole file it claimed to be.
            rf.complete = false;
            continue;
        }
        std::size_t at = 0;
        const std::string word = next_word(line, &at);
        std::string why;
        if (word == "dir") {
            std::string raw = rest_of(line, at);
            // A bad "dir" line also ends the earlier folder's validity, so that later file and
            // code requests fail instead of landing in the wrong folder.
            dir_ok = decode_tex_text(raw, &dir, &why) && valid_cache_dir(dir, &why);
            if (!dir_ok) {
                rf.errors.push_back(at_line(number, why));
                continue;
            }
            dir = normal_cache_dir(dir);
            bool known = false;
            for (const std::string& d : rf.dirs) known = known || d == dir;
            if (!known) rf.dirs.push_back(dir);
            continue;
        }
        if (word == "defs") {
            if (!decode_tex_text(rest_of(line, at), &defs, &why)) {
                rf.errors.push_back(at_line(number, why));
                // Keeps a half-accepted name from reaching later requests, which then have no
                // definitions file set.
                defs.clear();
            }
            continue;
        }
        if (word == "end") {
            // seen is never negative, so -1 cannot match it.
            long count = -1;
            if (!parse_count(next_word(line, &at), 1L << 30, &count) || count != seen) {
                rf.errors.push_back(at_line(number, "the end line does not give the number of "
                                                    "requests (" + std::to_string(seen) + ")"));
                continue;
            }
            rf.complete = true;
            continue;
        }
        request r;
        r.line = number;
        bool ok = true;
        if (word == "keep") {
            ++seen;
            r.kind = request_kind::keep;
            r.key = next_word(line, &at);
            if (!valid_key(r.key)) {
                why = "the key must be 32 hexadecimal digits";
                ok = false;
            }
        } else if (word == "file") {
            ++seen;
            r.kind = request_kind::file;
            ok = parse_common(line, &at, &r, &why);
            if (ok) {
                // The name is the rest of the line, not a word, so "my file.c" stays whole.
                std::string raw = rest_of(line, at);
                ok = decode_tex_text(raw, &r.path, &why);
                if (ok && r.path.empty()) {
                    why = "no file name";
                    ok = false;
                }
            }
        } else if (word == "code") {
            ++seen;
            r.kind = request_kind::code;
            ok = parse_common(line, &at, &r, &why);
            long count = 0;
            if (ok && !parse_count(next_word(line, &at), 1L << 30, &count)) {
                why = "no number of code lines";
                ok = false;
            }
            // The code lines are taken even after a bad head, so that they
            // are not read as requests.
            long got = 0;
            std::string decoded;
            // With a good head, exactly count lines are wanted. If no count could be read, every
            // following line with ">" is taken; a count that was read still limits the loop after
            // an error.
            while (got < count || (!ok && count == 0)) {
                if (!in.next(&line)) break;
                if (in.too_long || line.empty() || line[0] != '>') {
                    pending_line = true;  // the next request, or a bad line
                    break;
                }
                ++got;
                if (ok) {
                    if (!decode_tex_text(line.substr(1), &decoded, &why)) {
                        why = "code line " + std::to_string(in.number) + ": " + why;
                        ok = false;
                    }
                    r.code += decoded;
                    // Each line gets its LF back, the last one too.
                    r.code += '\n';
                }
            }
            if (ok && got < count) {
                why = "the request announces " + std::to_string(count) + " code lines and has " +
                      std::to_string(got);
                ok = false;
            }
        } else if (word.empty()) {
            continue;  // an empty line
        } else {
            // Counted as a request, as is a stray line with ">", so the number in the end line
            // must include it.
            ++seen;
            // Cut to 40 characters, as a damaged line may be one word of megabytes.
            why = "unknown request \"" + word.substr(0, 40) + "\"";
            ok = false;
        }
        // A keep request needs no folder to be accepted; without a valid one its dir is left empty
        // below.
        if (ok && r.kind != request_kind::keep && !dir_ok) {
            why = "no valid cache folder (a \"dir\" line) before it";
            ok = false;
        }
        if (!ok) {
            rf.errors.push_back(at_line(number, why));
            continue;
        }
        r.dir = dir;
        if (!dir_ok) r.dir.clear();
        r.defs = defs;
        rf.requests.push_back(std::move(r));
    }
    return rf;
}

}  // namespace vellumtex
