// Fuzz target for vellumtex's reader of request files (JOBNAME.vlr): the
// whole input is the text of a request file.  Besides running clean under
// the sanitizers, every request it accepts must hold the promises that
// vellumtex relies on when it builds vellum's arguments and the paths it
// writes: a well-formed key, a cache folder inside the current folder, and
// no NUL, blank or control character where a name is passed on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vellum/limits.h"
#include "vellumtex/requests.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vellumtex::request_file rf = vellumtex::parse_requests(text);
    std::string why;
    for (const std::string& d : rf.dirs) check(vellumtex::valid_cache_dir(d, &why));
    for (const vellumtex::request& r : rf.requests) {
        check(r.line >= 2);
        check(vellumtex::valid_key(r.key));
        if (r.kind == vellumtex::request_kind::keep) continue;
        check(vellumtex::valid_cache_dir(r.dir, &why));
        check(r.tab_width >= 1 && r.tab_width <= settings::tab_width_max);
        check(r.language.size() <= settings::language_name_max);
        for (unsigned char c : r.language) check(c > ' ' && c != 0x7F);
        if (r.kind == vellumtex::request_kind::file) {
            check(!r.path.empty());
            check(r.path.find('\0') == std::string::npos);
        } else {
            check(r.code.find('\0') == std::string::npos);
            check(r.code.empty() || r.code.back() == '\n');
        }
    }
    // An empty input and one without the first line are refused as a whole.
    if (text.compare(0, 17, "vellum-requests 1") != 0) check(rf.requests.empty());
    return 0;
}
