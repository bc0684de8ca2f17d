// Entry point of verbconv; the conversion lives in verbconv.cpp.  Arguments
// are ignored.
#include <cstdio>

#include "verbconv/verbconv.h"

int main() { return verbconv::convert(stdin); }
