// Fuzz target for the pattern engine: one input is a settings byte, a pattern
// (up to the first newline) and a subject (the rest), at most 4 KiB in all.
// Besides the sanitizers it checks what callers rely on: the compiled form is
// well-formed (every count and offset in range, so the matcher can only move
// forward) and a match lies within the subject.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "regexp/regexp.h"

namespace {

constexpr std::size_t max_input = 4096;

[[noreturn]] void fail(const char* what, const std::string& pattern) {
    std::fprintf(stderr, "fuzz_regexp: %s (pattern \"%s\")\n", what, pattern.c_str());
    std::abort();
}

// Walks the compiled nodes as the matcher will, checking each field against
// the layout: kind bits, literal counts, symbols, and operator offsets that
// point forward and no further than the terminating zero byte.
void check_compiled(const char* re, std::size_t source_length, const std::string& pattern) {
    const auto* b = reinterpret_cast<const unsigned char*>(re);
    const std::size_t cap = 4 * source_length + 3;  // what the compiler may use at most
    if (b[0] != (regexp::SPECIAL | regexp::OPTIONAL) || b[1] != 'a')
        fail("no search node", pattern);
    std::size_t end = 2;
    while (end < cap && b[end] != 0) {
        const unsigned flags = b[end];
        if (flags & 0xE0) fail("high flag bits", pattern);
        const unsigned kind = flags & regexp::KIND_MASK;
        if (kind == regexp::LITERAL) {
            const int count = static_cast<signed char>(b[end + 1]);
            if (count < 1) fail("literal count out of range", pattern);
            end += 2 + static_cast<std::size_t>(count);
        } else if (kind == regexp::SPECIAL) {
            if (!std::strchr(")$^adep", b[end + 1]) || b[end + 1] == 0) fail("bad symbol", pattern);
            end += 2;
        } else if (kind == regexp::OPERATOR) {
            if (b[end + 1] != '(' && b[end + 1] != '|') fail("bad operator", pattern);
            end += 3;
        } else {
            fail("not exactly one kind bit", pattern);
        }
    }
    if (end >= cap) fail("no terminator within the allocation", pattern);
    // Second pass, now that the terminator is known: every offset lands on a
    // node boundary between its own node's end and the terminator.
    std::string boundary(end + 1, '\0');
    for (std::size_t p = 2; p <= end;) {
        boundary[p] = 1;
        if (p == end) break;
        const unsigned kind = b[p] & regexp::KIND_MASK;
        p += kind == regexp::LITERAL   ? 2 + static_cast<std::size_t>(b[p + 1])
             : kind == regexp::SPECIAL ? 2
                                       : 3;
    }
    for (std::size_t p = 2; p < end;) {
        const unsigned kind = b[p] & regexp::KIND_MASK;
        if (kind == regexp::OPERATOR) {
            const int offset = static_cast<signed char>(b[p + 2]);
            if (offset < 3 || p + static_cast<std::size_t>(offset) > end ||
                !boundary[p + static_cast<std::size_t>(offset)]) {
                fail("operator offset out of range", pattern);
            }
        }
        p += kind == regexp::LITERAL   ? 2 + static_cast<std::size_t>(b[p + 1])
             : kind == regexp::SPECIAL ? 2
                                       : 3;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > max_input) return -1;
    const unsigned settings = data[0];
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t newline = rest.find('\n');
    std::string pattern = rest.substr(0, newline);
    std::string subject = newline == std::string::npos ? "" : rest.substr(newline + 1);
    pattern = pattern.c_str();  // the source is a C string: it ends at a NUL
    subject = subject.c_str();

    regexp::re_strncmp = (settings & 1) ? regexp::lc_strncmp : regexp::std_strncmp;
    regexp::l_id = (settings & 2) ? "_.$" : "_";

    char* re = regexp::convexp(pattern.c_str());
    if (pattern.empty()) {
        if (re) fail("empty source compiled", pattern);
        return 0;
    }
    if (!re) return 0;  // refused (a span too long for its offset field)
    check_compiled(re, pattern.size(), pattern);

    // The subject in a block of its exact size, so that any read past its
    // NUL is caught; the name buffer as the contract asks (rest plus one).
    const std::size_t n = subject.size();
    char* text = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(text, subject.c_str(), n + 1);
    char* name = static_cast<char*>(std::malloc(n + 1));
    name[0] = '\0';
    // Start the search at the line start, or somewhere inside it.
    const std::size_t from = (settings & 4) && n > 0 ? (settings >> 4) % (n + 1) : 0;
    regexp::_sstart = text;
    regexp::_escaped = (settings & 8) ? 1 : 0;
    const char* start = text;
    const char* end = regexp::expmatch(text + from, re, (settings & 2) ? nullptr : &start, name);
    if (end) {
        if (end < text + from || end > text + n) fail("match end outside the subject", pattern);
        if (!(settings & 2) && (!start || start < text + from || start > end)) {
            fail("match start outside the match", pattern);
        }
        if (std::strlen(name) > n) fail("name longer than the subject", pattern);
    }
    std::free(name);
    std::free(text);
    std::free(re);
    return 0;
}
