// Entry point of exprtest; the dialogue lives in exprtest.cpp.
#include <cstdio>

#include "exprtest/exprtest.h"

int main() { return exprtest::dialogue(stdin, nullptr); }
