// Filling and pruning the cache folder: which fragments are missing, the
// few vellum processes that make them, and the removal of what no request
// names.
#include "vellumtex/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "vellumtex/toolchain.h"

// Compares the requests with the fragments on disk, runs vellum for those that are absent and
// afterwards, if asked, deletes fragments that no request names. Control enters at run_requests,
// which checks each request, prepares its folder and writes its code file before the request joins
// the missing list. plan_runs then groups that list so that options which stay in force cannot
// reach the wrong input, and vellum_arguments turns each group into command lines. Success is
// judged by whether the fragment exists after the process ends, so the path helpers must give the
// same names at each step.
extern char** environ;

namespace vellumtex {

namespace {

// Arguments per vellum run: far below the system's limit on argument space
// even with long file names.
constexpr std::size_t default_max_per_run = 256;

// Follows links, and counts a path that cannot be examined, or that is no regular file, as absent.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- signals: the vellum that runs and the code file being written.
// A signal that ends vellumtex ends them too (see end_child_on_signals);
// they are set and cleared with the signals blocked.
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t temp_live = 0;
char temp_name[4096];
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

void on_ending_signal(int sig) {
    pid_t child = running_child;
    if (child > 0) {
        kill(child, sig);
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (temp_live) unlink(temp_name);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Blocks the ending signals (into *old) or restores the mask.
void block_ending_signals(sigset_t* old) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, old);
}
void restore_signals(const sigset_t* old) { sigprocmask(SIG_SETMASK, old, nullptr); }

// A fragment that vellum made: a regular file, with at least one line
// (\L{...}, perhaps after the index entry of a procedure) when its input
// is not empty.  vellum writes a head even for an empty input, so an empty
// fragment is never one (a name that vellum took for an option leaves one).
bool has_line(const std::string& fragment) {
    std::FILE* f = std::fopen(fragment.c_str(), "rb");
    if (!f) return false;
    static const char mark[] = "\\L{";
    char buffer[65536 + 2];
    std::size_t kept = 0;  // the end of the piece before, which may start a mark
    bool found = false;
    std::size_t n;
    while (!found && (n = std::fread(buffer + kept, 1, sizeof buffer - kept, f)) > 0) {
        n += kept;
        found = std::search(buffer, buffer + n, mark, mark + 3) != buffer + n;
        kept = std::min<std::size_t>(2, n);
        std::memmove(buffer, buffer + n - kept, kept);
    }
    std::fclose(f);
    return found;
}

// The file that vellum reads for a request.
std::string input_of(const request& r);

bool fragment_made(const request& r) {
    std::string frag = fragment_path(r.dir, r.key);
    struct stat st;
    if (lstat(frag.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
    if (r.kind == request_kind::keep) return true;
    struct stat in;
    if (stat(input_of(r).c_str(), &in) != 0 || in.st_size == 0) return true;
    return has_line(frag);
}

// A fragment of no use (empty, or without a line for an input that has
// some): removed, so that it is not taken for a good one.
void drop_bad_fragment(const request& r) {
    std::string frag = fragment_path(r.dir, r.key);
    struct stat st;
    if (lstat(frag.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(frag.c_str());
}

// Text after the last "." of the name as vellum is given it, which is what
// vellum's guess looks at; "" and a flag when there is no ".".
std::string input_of(const request& r) {
    return r.kind == request_kind::code ? code_path(r.dir, r.key) : r.path;
}

// What vellum's guess looks at: the text after the last "." of the name as
// vellum is given it, or, for a name without ".", the whole name without
// its folder (Makefile, Dockerfile), after a flag.
std::string guess_group(const request& r) {
    std::string name = input_argument(r.path);
    if (r.kind == request_kind::code) name = code_path(r.dir, r.key);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        std::size_t slash = name.rfind('/');
        return "\1" + (slash == std::string::npos ? name : name.substr(slash + 1));
    }
    return name.substr(dot + 1);
}

// Writes the code of a code request to its file.
bool write_code(const request& r, std::string* why) {
    return replace_file(r.dir, code_path(r.dir, r.key), r.code, why);
}

}  // namespace

// A temporary file in the cache folder, renamed into place, so that a file
// of that name that is a link is replaced, never followed.
bool replace_file(const std::string& dir, const std::string& target, const std::string& text,
                  std::string* why) {
    std::string temp = dir + "/.vellumtex-XXXXXX";
    if (temp.size() >= sizeof temp_name) {
        *why = temp + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    // The name lives where a signal's handler finds it.
    sigset_t old;
    block_ending_signals(&old);
    char* name = temp_name;
    std::memcpy(name, temp.c_str(), temp.size() + 1);
    int fd = mkstemp(name);
    temp_live = fd >= 0;
    restore_signals(&old);
    if (fd < 0) {
        *why = temp + ": " + std::strerror(errno);
        return false;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    bool ok = true;
    while (ok && left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    int err = errno;
    mode_t mask = umask(0);
    umask(mask);
    ok = ok && fchmod(fd, 0666 & ~mask) == 0;
    if (close(fd) != 0) ok = false;
    block_ending_signals(&old);
    if (ok && rename(name, target.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) unlink(name);
    temp_live = 0;
    restore_signals(&old);
    if (!ok) *why = target + ": " + std::strerror(err);
    return ok;
}

namespace {

// The raw outcome of one process: error has meaning only when started is false, and status, in the
// form waitpid gives, only when it is true. A status of -1 means that the wait itself failed.
struct spawn_result {
    bool started = false;
    int error = 0;  // errno of a failed start
    int status = 0;
};

// Runs program with args; standard input from /dev/null, standard output
// onto standard error (vellum writes its fragments with -o, so anything on
// its standard output is a message), and VELLUM_COMMANDS taken out of the
// environment.
// With out_fd, both go to that file instead, for the caller to pass on.
spawn_result spawn_and_wait(const std::string& program, const std::vector<std::string>& args,
                            int out_fd = -1) {
    spawn_result res;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "VELLUM_COMMANDS=", 16) != 0) envp.push_back(*e);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    } else {
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    // The child is known to the signal handler before a signal can come;
    // vellum itself starts with vellumtex's mask and default handling.
    sigset_t old;
    block_ending_signals(&old);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &old);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : ending_signals) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    std::fflush(stdout);
    std::fflush(stderr);
    int err = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err == 0) running_child = pid;
    restore_signals(&old);
    if (err != 0) {
        res.error = err;
        return res;
    }
    res.started = true;
    int status = 0;
    bool waited = true;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            waited = false;
            break;
        }
    }
    block_ending_signals(&old);
    running_child = 0;
    restore_signals(&old);
    res.status = waited ? status : -1;
    return res;
}

void say(const run_options& opt, const request& r, const std::string& what) {
    std::fprintf(stderr, "vellumtex: %s:%d: %s\n", opt.source_name.c_str(), r.line, what.c_str());
}

std::string describe(const request& r) {
    if (r.kind == request_kind::file) return r.path;
    return "the code of " + code_path(r.dir, r.key);
}

// Copies what vellum said to standard error and returns its lines.
std::vector<std::string> pass_on(std::FILE* out) {
    std::vector<std::string> lines;
    if (out == nullptr) return lines;
    std::rewind(out);
    std::string line;
    int c;
    while ((c = std::getc(out)) != EOF) {
        std::fputc(c, stderr);
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (line.size() < 4096) {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty()) {
        std::fputc('\n', stderr);
        lines.push_back(line);
    }
    std::fclose(out);
    return lines;
}

// vellum's reason for the input it stopped at: its last message but the
// one that says the output was not written.
std::string cause_of(const std::vector<std::string>& said) {
    const std::string tail = " was not written";
    for (auto it = said.rbegin(); it != said.rend(); ++it) {
        const std::string& l = *it;
        bool not_written =
            l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
        if (!l.empty() && !not_written) return l;
    }
    return "vellum gave no reason";
}

bool fragment_name(const char* name, std::string* key) {
    std::size_t n = std::strlen(name);
    std::string s(name);
    if (n == 36 && (s.compare(32, 4, ".tex") == 0 || s.compare(32, 4, ".err") == 0)) {
        *key = s.substr(0, 32);
    } else if (n == 37 && s.compare(32, 5, ".code") == 0) {
        *key = s.substr(0, 32);
    } else {
        return false;
    }
    return valid_key(*key);
}

// Opens the cache folder without following a symbolic link on the way:
// each component is opened with O_NOFOLLOW below the one before, so that a
// folder swapped for a link after the checks is not entered either.  -1
// with errno (ELOOP or ENOTDIR for a link) on failure.
int open_cache_dir(const std::string& dir) {
    int fd = open(".", O_RDONLY | O_DIRECTORY);
    std::size_t at = 0;
    while (fd >= 0 && at < dir.size()) {
        std::size_t slash = dir.find('/', at);
        if (slash == std::string::npos) slash = dir.size();
        std::string name = dir.substr(at, slash - at);
        at = slash + 1;
        if (name.empty() || name == ".") continue;
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        int err = errno;
        close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

bool has_marker(int dirfd) {
    struct stat st;
    return fstatat(dirfd, cache_marker, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Removes the fragments and code files that no request names, from cache
// folders that are vellumtex's own (they hold the marker), never through a
// symbolic link, and nothing but names of the cache's own form.
int remove_unnamed(const request_file& rf) {
    int removed = 0;
    for (const std::string& dir : rf.dirs) {
        std::set<std::string> named;
        for (const request& r : rf.requests)
            if (r.dir == dir) named.insert(r.key);
        struct stat st;
        if (lstat(dir.c_str(), &st) != 0 && errno == ENOENT) continue;  // nothing to remove
        std::string why;
        if (!prepare_dir(dir, &why, false)) {
            std::fprintf(stderr, "vellumtex: %s: no fragment is removed from it\n", why.c_str());
            continue;
        }
        int fd = open_cache_dir(dir);
        if (fd < 0) {
            std::fprintf(stderr, "vellumtex: cannot open %s: %s: no fragment is removed\n",
                         dir.c_str(), std::strerror(errno));
            continue;
        }
        int listing = dup(fd);
        DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
        if (!d) {
            if (listing >= 0) close(listing);
            close(fd);
            continue;
        }
        std::vector<std::string> doomed;
        while (struct dirent* e = readdir(d)) {
            std::string key;
            if (fragment_name(e->d_name, &key) && named.count(key) == 0)
                doomed.push_back(e->d_name);
        }
        closedir(d);
        if (!doomed.empty() && !has_marker(fd)) {
            std::fprintf(stderr,
                         "vellumtex: %s has no %s file (vellumtex did not make this folder): "
                         "its %zu unused %s stay\n",
                         dir.c_str(), cache_marker, doomed.size(),
                         doomed.size() == 1 ? "fragment" : "fragments");
            doomed.clear();
        }
        for (const std::string& name : doomed) {
            if (unlinkat(fd, name.c_str(), 0) == 0) {
                ++removed;
            } else {
                std::fprintf(stderr, "vellumtex: cannot remove %s/%s: %s\n", dir.c_str(),
                             name.c_str(), std::strerror(errno));
            }
        }
        close(fd);
    }
    return removed;
}

}  // namespace

std::string fragment_path(const std::string& dir, const std::string& key) {
    return dir + "/" + key + ".tex";
}

std::string error_path(const std::string& dir, const std::string& key) {
    return dir + "/" + key + ".err";
}

std::string code_path(const std::string& dir, const std::string& key) {
    return dir + "/" + key + ".code";
}

std::string input_argument(const std::string& path) {
    if (!path.empty() && (path[0] == '-' || path[0] == '+')) return "./" + path;
    return path;
}

bool prepare_dir(const std::string& dir, std::string* why, bool create) {
    std::string part;  // the folders so far
    std::size_t at = 0;
    bool made = false;  // the last folder was made here
    while (at < dir.size()) {
        std::size_t slash = dir.find('/', at);
        if (slash == std::string::npos) slash = dir.size();
        std::string name = dir.substr(at, slash - at);
        at = slash + 1;
        if (name.empty() || name == ".") continue;
        part += part.empty() ? name : "/" + name;
        struct stat st;
        made = false;
        if (lstat(part.c_str(), &st) != 0) {
            if (errno != ENOENT || !create) {
                *why = part + ": " + std::strerror(errno);
                return false;
            }
            made = mkdir(part.c_str(), 0777) == 0;
            if ((!made && errno != EEXIST) || lstat(part.c_str(), &st) != 0) {
                *why = part + ": " + std::strerror(errno);
                return false;
            }
        }
        if (S_ISLNK(st.st_mode)) {
            *why = part + " is a symbolic link; the cache folder must be a folder of its own";
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            *why = part + " is not a folder";
            return false;
        }
    }
    if (made) {
        std::string marker = part + "/" + cache_marker;
        int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        static const char text[] =
            "This folder holds the listings that vellumtex formats for a LaTeX document.\n"
            "vellumtex and latexmk -c remove the fragments in it only while this file is here.\n";
        bool ok = fd >= 0 && write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
        int err = errno;
        if (fd >= 0 && close(fd) != 0) ok = false;
        if (!ok)
            std::fprintf(stderr, "vellumtex: cannot write %s: %s: no fragment will be removed from %s\n",
                         marker.c_str(), std::strerror(err), part.c_str());
    }
    return true;
}

void end_child_on_signals() {
    for (int sig : ending_signals) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction act;
        std::memset(&act, 0, sizeof act);
        act.sa_handler = on_ending_signal;
        sigemptyset(&act.sa_mask);
        for (int other : ending_signals) sigaddset(&act.sa_mask, other);
        sigaction(sig, &act, nullptr);
    }
}

std::vector<vellum_run> plan_runs(const std::vector<const request*>& missing) {
    // The requests of one kind together, in the order they first appear.
    struct bunch {
        std::string id;
        bool no_keywords;
        bool guessed;
        std::vector<const request*> members;
    };
    std::vector<bunch> bunches;
    for (const request* r : missing) {
        bool guessed = r->language.empty();
        std::string id = guessed ? guess_group(*r) : r->language;
        std::size_t i = 0;
        while (i < bunches.size() && !(bunches[i].guessed == guessed && bunches[i].id == id &&
                                       bunches[i].no_keywords == r->no_keywords))
            ++i;
        if (i == bunches.size()) bunches.push_back({id, r->no_keywords, guessed, {}});
        bunches[i].members.push_back(r);
    }
    std::vector<vellum_run> runs;
    std::size_t plain = 0;  // a run that -n has not reached: where languages go
    bool have_plain = false;
    for (const bunch& b : bunches) {
        if (!b.guessed) continue;
        runs.push_back({b.members, {}});
        if (!b.no_keywords && !have_plain) {
            plain = runs.size() - 1;
            have_plain = true;
        }
    }
    for (int pass = 0; pass < 2; ++pass) {  // with keywords, then without
        for (const bunch& b : bunches) {
            if (b.guessed || b.no_keywords != (pass == 1)) continue;
            if (!have_plain) {
                runs.push_back({});
                plain = runs.size() - 1;
                have_plain = true;
            }
            std::vector<const request*>& m = runs[plain].members;
            m.insert(m.end(), b.members.begin(), b.members.end());
        }
    }
    return runs;
}

std::vector<std::string> vellum_arguments(const vellum_run& run, std::size_t from,
                                          std::size_t max_per_run) {
    std::vector<std::string> a;
    if (!run.defs.empty()) {
        a.push_back("-d");
        a.push_back(run.defs);
    }
    a.push_back("-i");
    bool no_keywords = false;
    std::string language;  // the last -l given
    for (std::size_t i = from; i < run.members.size() && i - from < max_per_run; ++i) {
        const request& r = *run.members[i];
        if (r.no_keywords && !no_keywords) {
            a.push_back("-n");
            no_keywords = true;
        }
        if (!r.language.empty() && r.language != language) {
            a.push_back("-l");
            a.push_back(r.language);
            language = r.language;
        }
        a.push_back("-t");
        a.push_back(std::to_string(r.tab_width));
        a.push_back(r.no_comment_specials ? "-c" : "+c");
        a.push_back("-o");
        a.push_back(input_argument(fragment_path(r.dir, r.key)));
        // a cache folder may begin with "-" or "+" too
        a.push_back(input_argument(input_of(r)));
    }
    return a;
}

run_report run_requests(const request_file& rf, const run_options& opt) {
    run_report rep;
    signer sig(opt.program);
    // Per cache folder: the signatures recorded, and whether they changed.
    std::map<std::string, std::map<std::string, std::string>> sigs;
    std::map<std::string, std::set<std::string>> uses;
    std::set<std::string> changed;
    auto recorded = [&](const std::string& dir) -> std::map<std::string, std::string>& {
        auto it = sigs.find(dir);
        if (it == sigs.end()) it = sigs.emplace(dir, read_signatures(dir)).first;
        return it->second;
    };
    // A listing that cannot be made: the cause goes to standard error and
    // into DIR/KEY.err, where the next LaTeX run finds it for its error.
    // The files it was tried with follow, "+" for one that was there and
    // "-" for one that was not: a file newer than KEY.err, or one that has
    // come, tells LaTeX that the failure may be mended, so that it asks
    // again instead of stopping.
    auto fail = [&](const request& r, const std::string& what, const std::string& cause) {
        say(opt, r, what);
        ++rep.failed;
        std::string why;
        if (r.dir.empty() || !prepare_dir(r.dir, &why, false)) return;
        std::string text = cause + "\n";
        for (const std::string& f : {opt.program, sig.defs_for(r)}) {
            struct stat st;
            if (f.find('\n') == std::string::npos)
                text += (stat(f.c_str(), &st) == 0 ? "+" : "-") + f + "\n";
        }
        replace_file(r.dir, error_path(r.dir, r.key), text, &why);
    };

    std::vector<const request*> missing;
    std::map<const request*, std::string> wanted;  // the signature each made fragment gets
    std::set<std::string> prepared, broken;
    for (const request& r : rf.requests) {
        if (r.kind == request_kind::keep) {
            if (!r.dir.empty() && !fragment_made(r)) {
                drop_bad_fragment(r);
                say(opt, r, "the fragment " + fragment_path(r.dir, r.key) +
                                " is gone; run LaTeX again to ask for it anew");
                ++rep.failed;
            } else {
                ++rep.up_to_date;
            }
            continue;
        }
        std::string want = sig.sign(r);
        uses[r.dir].insert(opt.program);
        uses[r.dir].insert(sig.defs_for(r));
        changed.insert(r.dir);  // the files it uses are named anew
        if (fragment_made(r)) {
            auto& rec = recorded(r.dir);
            auto it = rec.find(r.key);
            if (it != rec.end() && it->second == want) {
                ++rep.up_to_date;
                continue;
            }
            // made by another vellum or from other definitions: made again,
            // and never shown as it was should that fail
            unlink(fragment_path(r.dir, r.key).c_str());
        }
        drop_bad_fragment(r);
        std::string why;
        if (broken.count(r.dir)) {
            ++rep.failed;
            continue;
        }
        if (!prepared.count(r.dir)) {
            if (!prepare_dir(r.dir, &why)) {
                say(opt, r, why);
                broken.insert(r.dir);
                ++rep.failed;
                continue;
            }
            prepared.insert(r.dir);
        }
        unlink(error_path(r.dir, r.key).c_str());
        // A device or a FIFO would have vellum read without end, or wait.
        struct stat st;
        if (r.kind == request_kind::file && stat(r.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            fail(r, r.path + " is not a regular file: it is not formatted",
                 r.path + " is not a regular file");
            continue;
        }
        if (r.kind == request_kind::code && !write_code(r, &why)) {
            fail(r, why, why);
            continue;
        }
        wanted[&r] = want;
        missing.push_back(&r);
    }

    // One plan for each definitions file: a vellum run reads one.
    std::vector<std::string> defs_order;
    std::map<std::string, std::vector<const request*>> by_defs;
    for (const request* r : missing) {
        if (!by_defs.count(r->defs)) defs_order.push_back(r->defs);
        by_defs[r->defs].push_back(r);
    }
    bool cannot_start = false;
    std::string start_error;
    for (const std::string& defs : defs_order) {
        for (vellum_run g : plan_runs(by_defs[defs])) {
            g.defs = defs;
            std::size_t from = 0;
            while (from < g.members.size()) {
                // After a failure, what the process made past it counts.
                while (from < g.members.size() && fragment_made(*g.members[from])) {
                    recorded(g.members[from]->dir)[g.members[from]->key] = wanted[g.members[from]];
                    ++rep.formatted;
                    ++from;
                }
                if (from == g.members.size()) break;
                if (cannot_start) {
                    for (std::size_t i = from; i < g.members.size(); ++i)
                        fail(*g.members[i], "not formatted: " + start_error, start_error);
                    break;
                }
                std::vector<std::string> args = vellum_arguments(g, from, default_max_per_run);
                std::size_t upto = std::min(g.members.size(), from + default_max_per_run);
                std::FILE* out = std::tmpfile();
                spawn_result res = spawn_and_wait(opt.program, args, out ? fileno(out) : -1);
                std::vector<std::string> said = pass_on(out);
                if (!res.started) {
                    start_error = "cannot run " + opt.program + ": " + std::strerror(res.error);
                    std::fprintf(stderr, "vellumtex: %s\n", start_error.c_str());
                    cannot_start = true;
                    continue;
                }
                ++rep.processes;
                // vellum formats its inputs in order and stops at the first it
                // cannot format; whatever is missing first is the one that failed.
                std::size_t i = from;
                for (; i < upto; ++i) {
                    const request& m = *g.members[i];
                    if (!fragment_made(m)) break;
                    recorded(m.dir)[m.key] = wanted[&m];
                }
                rep.formatted += static_cast<int>(i - from);
                if (i < upto) {
                    const request& m = *g.members[i];
                    drop_bad_fragment(m);
                    fail(m, "vellum could not format " + describe(m), cause_of(said));
                    ++i;
                } else if (res.status != 0) {
                    std::fprintf(stderr, "vellumtex: %s ended with status %d\n", opt.program.c_str(),
                                 WIFEXITED(res.status) ? WEXITSTATUS(res.status) : -1);
                }
                from = i;
            }
        }
    }
    for (const std::string& dir : changed) {
        std::string why;
        if (!prepare_dir(dir, &why, false)) continue;
        std::vector<std::string> u(uses[dir].begin(), uses[dir].end());
        // only fragments that are there keep their signature
        std::map<std::string, std::string> keep;
        for (const auto& e : recorded(dir))
            if (exists(fragment_path(dir, e.first))) keep.insert(e);
        if (!write_signatures(dir, keep, u, &why))
            std::fprintf(stderr, "vellumtex: %s\n", why.c_str());
    }

    if (opt.clean) {
        if (!rf.complete) {
            std::fprintf(stderr,
                         "vellumtex: %s has no end line (the LaTeX run stopped early): "
                         "no fragment is removed\n",
                         opt.source_name.c_str());
        } else if (!rf.errors.empty()) {
            std::fprintf(stderr, "vellumtex: %s has bad lines: no fragment is removed\n",
                         opt.source_name.c_str());
        } else {
            rep.removed = remove_unnamed(rf);
        }
    }
    return rep;
}

}  // namespace vellumtex
