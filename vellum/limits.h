// The limits of vellum's options that vellumtex and the style also check
// before they call vellum: each is written here once.  vellumtex includes
// this file; the style states the same values (tex/vellum-code.def) and
// tests/lint.sh checks that the two agree.
#ifndef VELLUM_LIMITS_H
#define VELLUM_LIMITS_H

#include <cstddef>

namespace settings {

// -t: a wider tab is refused; columns counted in an int stay far from overflow.
constexpr long tab_width_max = 1000000;
// Characters of a language name (-l, %#, the extensions entry, requests).
constexpr std::size_t language_name_max = 79;

}  // namespace settings

#endif
