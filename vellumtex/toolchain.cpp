// Finding vellum and its definitions file, and the signatures of the
// fragments it made; see toolchain.h.
#include "vellumtex/toolchain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vellum/defs/vellumdef.h"
#include "vellumtex/cache.h"

namespace vellumtex {

namespace {

// The comparison covers these 7 bytes without the string's closing NUL, because in the program
// file the path follows the marker directly.
constexpr char marker[] = "DeFsBuF";
constexpr std::size_t marker_length = 7;
constexpr std::size_t path_field = 193;  // the stored path and its NUL

// The regular-file test is needed because access with X_OK also succeeds for a folder that may be
// searched.
bool executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// "/usr/bin/x" gives "/usr/bin", "/x" gives "/" and a bare "x" gives ".", so a file name can
// always be appended after a slash.
std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// 64-bit FNV-1a: a change detector for text that vellumtex itself reads,
// not a defence against anyone.
struct fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(const std::string& s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
        h ^= 0xff;  // ends the field, so that "ab","c" and "a","bc" differ
        h *= 1099511628211ull;
    }
    // Zero padding keeps the width at 16 digits, which with the NUL fills out exactly.
    std::string hex() const {
        char out[17];
        std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
        return out;
    }
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The entry as vellum reads it (tc= chain included), or a word for its
// absence.
std::string entry_text(const std::string& name, const std::string& file) {
    static char buffer[defs::entry_max + 1];
    int found = defs::defs_find_entry(buffer, name.c_str(), file.c_str());
    // The leading byte 1 sets these words apart from ordinary entry text, and the two differ, so a
    // definitions file or an entry that appears later changes the signature.
    if (found < 0) return "\1no file";
    if (found == 0) return "\1no entry";
    return buffer;
}

// The language that vellum guesses for an input named name: the
// "extensions" entry's value for the text after the name's last ".", and
// "c" without one.
std::string guessed_language(const std::string& name, const std::string& file) {
    static char buffer[defs::entry_max + 1];
    static char area[defs::entry_max + 1];
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "c";
    if (defs::defs_find_entry(buffer, "extensions", file.c_str()) != 1) return "c";
    char* at = area;
    const char* guess = defs::defs_get_string(name.c_str() + dot + 1, &at);
    // The value is copied into the returned string, so the next call may overwrite the static
    // buffers.
    return guess != nullptr ? guess : "c";
}

}  // namespace

std::string find_vellum(const char* self) {
    std::vector<char> link(4096);
    ssize_t n = readlink("/proc/self/exe", link.data(), link.size() - 1);
    std::string own;
    if (n > 0) {
        // readlink adds no NUL, so the length comes from its return value.
        own.assign(link.data(), static_cast<std::size_t>(n));
    } else if (self != nullptr && std::strchr(self, '/') != nullptr) {
        // An argv[0] without a slash names no folder, so it is left out and the search goes on to
        // PATH.
        own = self;
    }
    if (!own.empty()) {
        std::string beside = folder_of(own) + "/vellum";
        if (executable_file(beside)) return beside;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    // The test is <= so that an empty last element counts: for "/usr/bin:" (9 characters) the
    // second round starts at 9, finds an empty element and tries "./vellum", then at becomes 10
    // and the loop ends.
    while (at <= dirs.size()) {
        std::size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(at, colon - at);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/vellum";
        if (executable_file(candidate)) return candidate;
        at = colon + 1;
    }
    return "vellum";
}

std::string stored_defs_path(const std::string& program) {
    std::FILE* f = std::fopen(program.c_str(), "rb");
    if (f == nullptr) return "vellumdef";
    // Read in blocks that overlap by a whole field, so that a field on a
    // block's edge is seen whole in the next block.
    constexpr std::size_t block = 1 << 16;
    // 7 + 193 = 200 bytes are carried from one block to the next.
    constexpr std::size_t keep = marker_length + path_field;
    std::vector<char> buf(block + keep);
    std::size_t have = 0;
    std::string found;
    bool done = false;
    while (!done) {
        std::size_t got = std::fread(buf.data() + have, 1, block, f);
        if (got == 0) break;
        have += got;
        // The bound keeps the comparison inside the bytes read; a marker cut off at the end is
        // found after the next read.
        for (std::size_t p = 0; p + marker_length <= have; ++p) {
            if (std::memcmp(buf.data() + p, marker, marker_length) != 0) continue;
            std::size_t end = p + marker_length;
            while (end < have && end < p + keep && buf[end] != '\0') ++end;
            // A marker with a NUL right behind it holds no path and is passed over, as is one
            // whose text does not end within the field. A field that runs into the end of the data
            // lies in the kept tail and is tried again.
            if (end < have && buf[end] == '\0' && end > p + marker_length) {
                found.assign(buf.data() + p + marker_length, end - p - marker_length);
                done = true;
                break;
            }
        }
        if (have > keep) {
            // After a short read the two ranges can overlap, hence memmove.
            std::memmove(buf.data(), buf.data() + have - keep, keep);
            have = keep;
        }
    }
    std::fclose(f);
    return found.empty() ? "vellumdef" : found;
}

// When stat fails, the identity is the program's name alone. The nanoseconds tell apart two builds
// of equal size made within one second.
signer::signer(const std::string& program) {
    struct stat st;
    program_id_ = program;
    if (stat(program.c_str(), &st) == 0) {
        program_id_ += " " + std::to_string(static_cast<long long>(st.st_size)) + " " +
                       std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." +
                       std::to_string(static_cast<long long>(st.st_mtim.tv_nsec));
    }
    default_defs_ = stored_defs_path(program);
}

std::string signer::defs_for(const request& r) const {
    if (!r.defs.empty()) return r.defs;
    // A VELLUMDEF that is set but empty still counts as set and is returned as it is.
    const char* env = std::getenv("VELLUMDEF");
    if (env != nullptr) return env;
    return default_defs_;
}

std::string signer::sign(const request& r) {
    std::string defs = defs_for(r);
    // The definitions file must be settled first, because the guess reads its "extensions" entry.
    std::string language = r.language.empty()
                               ? guessed_language(r.kind == request_kind::code
                                                      ? code_path(r.dir, r.key)
                                                      : input_argument(r.path),
                                                  defs)
                               : r.language;
    std::pair<std::string, std::string> id(defs, lower(language));
    auto it = known_.find(id);
    // The request's key is no part of the signature, so requests with the same pair share one
    // result, which stays fixed for the life of the signer.
    if (it != known_.end()) return it->second;
    fnv h;
    h.add(program_id_);
    h.add(defs);
    h.add(lower(language));
    for (const char* name : {"chartab", "configuration"}) h.add(entry_text(name, defs));
    h.add(entry_text(language, defs));
    known_[id] = h.hex();
    return known_[id];
}

std::string signature_path(const std::string& dir) { return dir + "/vellumtex.sig"; }

std::map<std::string, std::string> read_signatures(const std::string& dir) {
    std::map<std::string, std::string> sigs;
    std::FILE* f = std::fopen(signature_path(dir).c_str(), "r");
    if (f == nullptr) return sigs;
    // A record takes 32 + 1 + 16 characters and a newline, 50 in all, so only other lines can
    // overflow this.
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char key[64], sig[64];
        // A "uses" line drops out here, since "uses" is no valid key. If a key occurs twice, the
        // later line wins.
        if (std::sscanf(line, "%63s %63s", key, sig) == 2 && valid_key(key)) sigs[key] = sig;
        // the rest of an overlong line ("uses" lines can be long) is skipped
        while (std::strchr(line, '\n') == nullptr && std::fgets(line, sizeof line, f) != nullptr) {
        }
    }
    std::fclose(f);
    return sigs;
}

bool write_signatures(const std::string& dir, const std::map<std::string, std::string>& sigs,
                      const std::vector<std::string>& uses, std::string* why) {
    std::string text;
    // A name with a newline is left out, since its second half would stand as a line of its own
    // and could be read as a record.
    for (const std::string& u : uses)
        if (u.find('\n') == std::string::npos) text += "uses " + u + "\n";
    // The map yields the keys in sorted order, so equal signatures give equal text.
    for (const auto& s : sigs) text += s.first + " " + s.second + "\n";
    return replace_file(dir, signature_path(dir), text, why);
}

}  // namespace vellumtex
