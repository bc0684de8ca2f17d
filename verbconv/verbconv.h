// verbconv's conversion: a LaTeX document from a stream to standard output.
#ifndef VERBCONV_VERBCONV_H
#define VERBCONV_VERBCONV_H

#include <cstdio>

namespace verbconv {

// Converts the document that in holds, from its current position to its
// end, and writes the result to standard output.  Returns the exit status:
// 1 after a message for a read or a write error, otherwise 0.  Every call
// starts afresh (outside any verbatim environment).
int convert(std::FILE* in);

}  // namespace verbconv

#endif
