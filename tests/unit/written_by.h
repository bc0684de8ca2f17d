// Test helper shared by the unit tests: runs a function with standard output
// sent to a temporary file and returns what it wrote.
#ifndef TESTS_UNIT_WRITTEN_BY_H
#define TESTS_UNIT_WRITTEN_BY_H

#include <unistd.h>

#include <cstdio>
#include <string>

namespace test_support {

template <typename F>
std::string written_by(F f) {
    std::fflush(stdout);
    std::FILE* tmp = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string s;
    std::rewind(tmp);
    int c;
    while ((c = std::fgetc(tmp)) != EOF) s += static_cast<char>(c);
    std::fclose(tmp);
    return s;
}

}  // namespace test_support

#endif
