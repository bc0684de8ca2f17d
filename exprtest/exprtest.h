// The exprtest dialogue: patterns and test strings from a stream, compiled
// bytes and match results to standard output.
#ifndef EXPRTEST_EXPRTEST_H
#define EXPRTEST_EXPRTEST_H

#include <cstdio>
#include <vector>

namespace exprtest {

// Runs the dialogue on in until its end; returns the exit status (1 after
// a message for a write error, otherwise 0).  The
// prompts are flushed at once when in is a terminal.  Every pattern that it
// compiles is kept, as the program keeps them to its end; when compiled is
// given, they are also appended to it, for a caller that runs many
// dialogues in one process and releases them.
int dialogue(std::FILE* in, std::vector<char*>* compiled);

}  // namespace exprtest

#endif
