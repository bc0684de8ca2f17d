// Helper shared by the benchmarks: while a to_null lives, file descriptor 1
// goes to /dev/null, so that what the program under measure writes costs a
// write but shows nowhere, and the report of the benchmark library, written
// afterwards, still reaches the terminal.
#ifndef TESTS_UNIT_TO_NULL_H
#define TESTS_UNIT_TO_NULL_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace test_support {

class to_null {
   public:
    to_null() {
        std::fflush(stdout);
        saved_ = dup(1);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            close(null_fd);
        }
    }
    ~to_null() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    to_null(const to_null&) = delete;
    to_null& operator=(const to_null&) = delete;

   private:
    int saved_ = -1;
};

}  // namespace test_support

#endif
