// vellumtex: formats the listings that a LaTeX document asked for.  vellum.sty
// writes the requests of a run to JOBNAME.vlr; vellumtex JOBNAME runs vellum -i
// for every fragment missing from the cache folder and removes the fragments
// that no request names any more.  See man/vellumtex.1.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "vellumtex/cache.h"
#include "vellumtex/requests.h"
#include "vellumtex/toolchain.h"

namespace {

constexpr char version[] = "3.66";
constexpr long max_request_file = 1L << 30;

void usage(std::FILE* to) {
    std::fputs(
        "usage: vellumtex [-q] [--] JOBNAME\n"
        "       vellumtex [-q] --only [--] REQUESTFILE\n"
        "Formats the listings that a LaTeX document using vellum.sty asked for in\n"
        "JOBNAME.vlr: runs vellum -i for each fragment missing from the cache folder\n"
        "and removes the fragments that no request names.  With --only, formats the\n"
        "requests of REQUESTFILE and removes nothing.\n"
        "  -q         no summary line\n"
        "  --help     this text\n"
        "  --version  the version\n",
        to);
}

bool ends_with(const std::string& s, const char* tail) {
    std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A job's request file that is not there yet is the usual first mistake
// (vellumtex before LaTeX); job_file says so, and what to do.
bool read_file(const std::string& name, bool job_file, std::string* text) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        if (job_file && errno == ENOENT)
            std::fprintf(stderr, "vellumtex: %s: No such file (run LaTeX on the document first)\n",
                         name.c_str());
        else
            std::fprintf(stderr, "vellumtex: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
        return false;
    }
    char buffer[65536];
    std::size_t n;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (text->size() + n > static_cast<std::size_t>(max_request_file)) {
            std::fprintf(stderr, "vellumtex: %s is larger than 1 GiB\n", name.c_str());
            ok = false;
            break;
        }
        text->append(buffer, n);
    }
    if (ok && std::ferror(f)) {
        std::fprintf(stderr, "vellumtex: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
        ok = false;
    }
    std::fclose(f);
    return ok;
}

const char* plural(int n, const char* one, const char* many) { return n == 1 ? one : many; }

}  // namespace

int main(int argc, char** argv) {
    // A file size limit (ulimit -f) would stop the run with SIGXFSZ in the
    // middle of a code file and leave its temporary file in the cache; ignored,
    // the write fails, the request is reported and the file removed.  vellum
    // inherits it and fails its -o file the same way.
    std::signal(SIGXFSZ, SIG_IGN);
    bool quiet = false;
    bool only = false;
    bool options_done = false;  // after "--", a job name such as "-x" is a name
    std::string name;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!options_done && a.size() > 1 && a[0] == '-') {
            if (a == "--") {
                options_done = true;
            } else if (a == "--help") {
                usage(stdout);
                return 0;
            } else if (a == "--version") {
                std::printf("vellumtex (Vellum %s)\n", version);
                return 0;
            } else if (a == "-q") {
                quiet = true;
            } else if (a == "--only") {
                only = true;
            } else {
                std::fprintf(stderr, "vellumtex: unknown option %s\n", a.c_str());
                usage(stderr);
                return 2;
            }
        } else if (!name.empty()) {
            std::fprintf(stderr, "vellumtex: one job name only (%s, %s)\n", name.c_str(), a.c_str());
            return 2;
        } else {
            name = a;
        }
    }
    if (name.empty()) {
        usage(stderr);
        return 2;
    }
    if (!only) {
        // "doc", "doc.tex" and "doc.vlr" all name the job doc.
        if (ends_with(name, ".tex")) name.resize(name.size() - 4);
        if (!ends_with(name, ".vlr")) name += ".vlr";
    }
    std::string text;
    if (!read_file(name, !only, &text)) return 2;

    vellumtex::request_file rf = vellumtex::parse_requests(text);
    for (const std::string& e : rf.errors)
        std::fprintf(stderr, "vellumtex: %s:%s\n", name.c_str(), e.c_str());

    vellumtex::end_child_on_signals();
    vellumtex::run_options opt;
    opt.clean = !only;
    opt.source_name = name;
    opt.program = vellumtex::find_vellum(argv[0]);
    vellumtex::run_report rep = vellumtex::run_requests(rf, opt);
    if (!quiet) {
        std::printf("vellumtex: %s: %d %s formatted (%d vellum %s), %d up to date", name.c_str(),
                    rep.formatted, plural(rep.formatted, "listing", "listings"), rep.processes,
                    plural(rep.processes, "run", "runs"), rep.up_to_date);
        if (rep.failed) std::printf(", %d failed", rep.failed);
        if (!only) std::printf(", %d %s removed", rep.removed, plural(rep.removed, "file", "files"));
        std::printf("\n");
    }
    // A summary that a full disk swallowed is a failed run, not a quiet one.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "vellumtex: error writing standard output: %s\n", std::strerror(errno));
        return 2;
    }
    return rf.errors.empty() && rep.failed == 0 ? 0 : 1;
}
