// The pattern engine: the compiler convexp and the matcher expmatch, with the
// program-wide inputs the matcher reads.  Linked into vellum and exprtest.
#ifndef REGEXP_REGEXP_H
#define REGEXP_REGEXP_H

#include <cstddef>

namespace regexp {

// Flag bits of a compiled node's first byte.
constexpr unsigned char OPTIONAL = 1;     // the node may be absent
constexpr unsigned char LITERAL = 2;      // literal node: count, then the characters
constexpr unsigned char SPECIAL = 4;      // special node: one symbol ) $ ^ a d e p
constexpr unsigned char BAR_FOLLOWS = 8;  // last node of an alternative: on failure try the next
constexpr unsigned char OPERATOR = 16;    // group node "(" or bar node "|", with an offset
constexpr unsigned char KIND_MASK = LITERAL | SPECIAL | OPERATOR;

// Compare hook for literal text: (subject, literal, count), 0 for equal.
using compare_fn = int (*)(const char* subject, const char* literal, std::size_t count);

// ---- Matcher inputs, program-wide ----
extern compare_fn re_strncmp;  // std_strncmp, or lc_strncmp for one-case languages; set by the language setup
extern const char* l_id;       // extra identifier characters besides letters and digits ("_" by default)
extern const char* _sstart;    // start of the line being matched; "^" and "\d" compare with it
extern int _escaped;           // 1 after an unescaped backslash passed by a scan; read by "\e"

// The search's short cuts pass over positions where the pattern cannot match
// and end exactly as trying each of them would.  Only the tests turn them
// off, to compare them with the position-by-position scan.
extern bool short_cuts;

// Compiles a pattern source into a new heap block; null for a null or empty
// source (the form of an absent capability).  The caller frees it (free).
// A pattern with a node, group or alternation too long for its one-byte
// count or offset is refused: null, and one line on standard error.
char* convexp(const char* source);

// Finds the leftmost match of re in s.  Stores the match start through start
// (when given; null at once), copies a "\p" name into name (when given: room
// for the rest of the text plus one).  Returns the position after the match,
// or null for no match or a null pattern.
const char* expmatch(const char* s, const char* re, const char** start, char* name);

// The text of a pattern that is a single literal and nothing else, and its
// length through n; null for any other pattern.
const char* plain_literal(const char* re, std::size_t* n);

// Compares exactly n characters, folding upper-case ASCII letters of s1 only.
// 0 when equal, 1 at the first difference; does not stop at a NUL.
int lc_strncmp(const char* s1, const char* s2, std::size_t n);

// The case-sensitive bounded comparison (the C library's strncmp).
int std_strncmp(const char* s1, const char* s2, std::size_t n);

}  // namespace regexp

#endif
