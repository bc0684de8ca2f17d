// -o FILE through a temporary file: created with O_EXCL in FILE's directory
// (so that a rename can put it in FILE's place), given the permissions that
// FILE has (those of a new file when there is none), and renamed to FILE
// when the output is complete.  A failed run, or any signal whose default
// action ends the program (SIGKILL aside, which cannot be caught), removes it
// and leaves FILE as it was.  Tested by the golden cases under
// tests/golden/driver/ (output_*).
#include "vellum/driver/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vellum/settings.h"

namespace driver {

namespace {

// The output in progress.  The signal handler reads temp_path and note only
// while pending is set; they are set before it and released after it.
volatile std::sig_atomic_t pending = 0;
char* temp_path = nullptr;  // the temporary file
char* target = nullptr;     // FILE
char* note = nullptr;       // "FILE was not written\n", ready for write(2)
std::size_t note_length = 0;

// The name that standard output was last opened on by -o, for messages.
std::string output_file;

// Every signal whose default action ends the program, so that none leaves
// the temporary file behind: SIGQUIT is Ctrl-\ on a terminal, SIGXFSZ what
// a file size limit (ulimit -f) sends when the output grows past it, SIGPIPE
// and SIGALRM what a pipeline or a time limit may send.  SIGKILL cannot be
// caught; the real-time signals follow from SIGRTMIN on.
constexpr int caught_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,  SIGXFSZ,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

sigset_t caught_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : caught_signals) sigaddset(&set, sig);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
#endif
    return set;
}

char* copy_of(const std::string& s) {
    char* c = static_cast<char*>(std::malloc(s.size() + 1));
    if (c) std::memcpy(c, s.c_str(), s.size() + 1);
    return c;
}

void release() {
    pending = 0;
    std::free(temp_path);
    std::free(target);
    std::free(note);
    temp_path = target = note = nullptr;
    settings::set_replaced_file(nullptr);
}

extern "C" void on_signal(int sig) {
    if (pending) {
        unlink(temp_path);
        if (write(2, note, note_length) < 0) {
            // Nothing more can be done for a message while stopping.
        }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void catch_signals() {
    static bool done = false;
    if (done) return;
    done = true;
    const sigset_t set = caught_set();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&set, sig) != 1) continue;
        struct sigaction old;
        // A signal that the caller ignores (nohup) stays ignored, and one
        // that has a handler already (a sanitizer's) keeps it.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
            (old.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    std::atexit(discard_output);
}

void block_signals(bool block, sigset_t* saved) {
    const sigset_t set = caught_set();
    sigprocmask(block ? SIG_BLOCK : SIG_SETMASK, block ? &set : saved, block ? saved : nullptr);
}

std::string directory_of(const char* name) {
    const char* slash = std::strrchr(name, '/');
    if (!slash) return ".";
    if (slash == name) return "/";
    return std::string(name, static_cast<std::size_t>(slash - name));
}

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void open_failed(const char* name, int err) {
    settings::message("%s: %s", name, std::strerror(err));
}

}  // namespace

bool open_output(const char* name) {
    if (!commit_output()) return false;
    if (name[0] == '\0') {
        open_failed(name, ENOENT);
        return false;
    }
    struct stat st;
    const bool exists = stat(name, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe is written as it goes; a rename would replace it.
        if (!std::freopen(name, "w", stdout)) {
            open_failed(name, errno);
            return false;
        }
        output_file = name;
        return true;
    }
    // The rename needs only the folder's permission; a file that the user
    // could not have written in place is refused as writing it would be.
    if (exists && access(name, W_OK) != 0) {
        open_failed(name, errno);
        return false;
    }
    std::string path = directory_of(name) + "/.vellum-XXXXXX";
    char* temp = copy_of(path);
    char* file = copy_of(name);
    char* text = copy_of(std::string(name) + " was not written\n");
    if (!temp || !file || !text) {
        std::free(temp);
        std::free(file);
        std::free(text);
        settings::message("out of memory for the name of %s", name);
        return false;
    }
    catch_signals();
    sigset_t saved;
    block_signals(true, &saved);
    int fd = mkstemp(temp);
    int err = errno;
    bool ok = fd >= 0;
    if (ok) {
        temp_path = temp;
        target = file;
        note = text;
        note_length = std::strlen(text);
        pending = 1;
        // mkstemp makes the file private (0600); the output gets FILE's
        // permissions and, where the user may give them, its owner and
        // group, or those of an ordinary new file.  A set-user-ID or
        // set-group-ID bit stays only with the owner or group it was for.
        // Standard output is opened on the same file, checked by its inode,
        // so that a name swapped in between is never written.
        mode_t mode = new_file_mode();
        if (exists) {
            mode = st.st_mode & 07777;
            if (fchown(fd, st.st_uid, st.st_gid) != 0 &&
                fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
                // neither could be given: the file stays the user's own
            }
            struct stat own;
            const bool known = fstat(fd, &own) == 0;
            if (!known || own.st_uid != st.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
            if (!known || own.st_gid != st.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
        }
        struct stat made, opened;
        ok = fchmod(fd, mode) == 0 && fstat(fd, &made) == 0 &&
             std::freopen(temp, "w", stdout) != nullptr && fstat(1, &opened) == 0 &&
             made.st_dev == opened.st_dev && made.st_ino == opened.st_ino;
        if (!ok) err = errno ? errno : EEXIST;
        close(fd);
    }
    if (ok) {
        settings::set_replaced_file(name);
        output_file = name;
    } else if (fd >= 0) {
        unlink(temp);
        release();
    } else {
        std::free(temp);
        std::free(file);
        std::free(text);
    }
    block_signals(false, &saved);
    if (!ok) open_failed(name, err);
    return ok;
}

const char* output_name() {
    return output_file.empty() ? nullptr : output_file.c_str();
}

bool commit_output() {
    if (!pending) return true;
    sigset_t saved;
    block_signals(true, &saved);
    bool ok = rename(temp_path, target) == 0;
    int err = errno;
    if (!ok) {
        unlink(temp_path);
        settings::message("cannot put %s in place: %s", target, std::strerror(err));
        std::fputs(note, stderr);
    }
    release();
    block_signals(false, &saved);
    return ok;
}

void discard_output() {
    if (!pending) return;
    sigset_t saved;
    block_signals(true, &saved);
    unlink(temp_path);
    std::fputs(note, stderr);
    release();
    block_signals(false, &saved);
}

}  // namespace driver
