// The definitions file reader: assembles logical lines from the file, finds
// the entry with a given name, appends its tc= chain, and answers string and
// flag capability lookups on the entry last found.  Offers defs_find_entry,
// defs_get_string and defs_get_flag; tested in vellumdef_test.cpp.
#include "vellum/defs/vellumdef.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "vellum/settings.h"

namespace defs {

namespace {

constexpr std::size_t read_block_size = 8192;  // bytes per fread of the file
constexpr std::size_t tc_name_max = 127;       // characters of a chained entry's name

// The entry that string and flag lookups search, the file that tc= names are
// looked up in, and the steps taken by the lookup under way.
char* current_entry = nullptr;
const char* current_defs_file = nullptr;
int tc_steps = 0;

// How many defs_expand_tc calls are open: 0 means a caller of its own
// started the lookup, so the step count starts afresh.
int tc_nesting = 0;

// One block buffer serves every level of a chain, because a level closes its
// file before it expands its tc=.  The chained entries, though, are all alive
// at once until the innermost one returns; the step limit bounds how many,
// and keeping them here keeps the stack small whatever the file holds.
char read_block[read_block_size];
char chain_buffers[tc_step_limit][entry_max + 1];

// Tests the names of the logical line in current_entry against name:
// without regard to letter case, and only whole names.
bool defs_name_match(const char* name) {
    const char* p = current_entry;
    if (*p == '#' || *p == '\0') return false;  // comments and blank lines have no names
    for (;;) {
        const char* n = name;
        while (*n != '\0' && std::tolower(static_cast<unsigned char>(*p)) ==
                                 std::tolower(static_cast<unsigned char>(*n))) {
            ++p;
            ++n;
        }
        if (*n == '\0' && (*p == '|' || *p == ':' || *p == '\0')) return true;
        while (*p != '\0' && *p != '|' && *p != ':') ++p;
        if (*p != '|') return false;
        ++p;
    }
}

// Appends the chained entry of a last "tc" field to current_entry, whose
// names have just matched.  1 complete, 0 when the entry or its chain fails.
int defs_expand_tc() {
    char* entry = current_entry;
    std::size_t length = std::strlen(entry);
    if (length < 3) return 0;
    char* colon = entry + length - 3;  // the last ':' before the last two characters
    while (colon >= entry && *colon != ':') --colon;
    if (colon < entry) return 0;
    if (colon[1] != 't' || colon[2] != 'c') return 1;

    // The third character of the field is taken for the "=" unseen; when the
    // entry ends right there the name is empty.
    const char* name_start = colon[3] != '\0' ? colon + 4 : colon + 3;
    std::size_t name_length = std::strcspn(name_start, ":");
    if (name_length > tc_name_max) {
        settings::message("tc= name too long: %.*s", static_cast<int>(name_length), name_start);
        return 0;
    }
    char name[tc_name_max + 1];
    std::memcpy(name, name_start, name_length);
    name[name_length] = '\0';

    if (++tc_steps > tc_step_limit) {
        settings::message("Infinite tc= loop");
        return 0;
    }
    // Each chained entry is one tc= step, so tc_nesting < tc_steps <= limit.
    char* chained = chain_buffers[tc_nesting];
    const char* file = current_defs_file;
    ++tc_nesting;
    int found = defs_find_entry(chained, name, file);
    --tc_nesting;
    current_entry = entry;
    if (found != 1) return 0;

    const char* tail = std::strchr(chained, ':');
    tail = tail != nullptr ? tail + 1 : chained + std::strlen(chained);
    std::size_t keep = static_cast<std::size_t>(colon + 1 - entry);
    std::size_t tail_length = std::strlen(tail);
    if (keep + tail_length > entry_max - 1) {
        settings::message("Vellum entry too long");
        tail_length = entry_max - 1 - keep;
    }
    std::memcpy(entry + keep, tail, tail_length);
    entry[keep + tail_length] = '\0';
    return 1;
}

// The position after the ':' that ends the field at position (any ':',
// escaped or not), or the entry's terminating NUL.
const char* defs_skip_field(const char* position) {
    while (*position != '\0' && *position != ':') ++position;
    return *position == ':' ? position + 1 : position;
}

// Copies the value at value into *area up to its unescaped ':', turning
// "\:" into ":", and advances *area past the copy's NUL.
char* defs_decode_value(const char* value, char** area) {
    char* start = *area;
    char* out = start;
    for (; *value != '\0'; ++value) {
        if (*value == ':') {
            if (out == start || out[-1] != '\\') break;
            out[-1] = ':';
            continue;
        }
        *out++ = *value;
    }
    *out++ = '\0';
    *area = out;
    return start;
}

// Completes a logical line of length characters: true when its names match
// and the file may be closed.
bool complete_line(std::size_t length, const char* name) {
    current_entry[length] = '\0';
    return defs_name_match(name);
}

}  // namespace

int defs_find_entry(char* buffer, const char* name, const char* file) {
    current_entry = buffer;
    current_defs_file = file;
    if (tc_nesting == 0) tc_steps = 0;
    buffer[0] = '\0';

    std::FILE* in = settings::open_settings_file(file);
    if (in == nullptr) return -1;

    std::size_t length = 0;   // characters of the logical line so far
    bool pending_cr = false;  // a carriage return that a newline may still claim
    bool matched = false;
    bool too_long = false;    // said for the line under way, which is cut into pieces
    // Appends one character, cutting the logical line when it is full.
    auto append = [&](char c) {
        if (length < entry_max) {
            buffer[length++] = c;
            return;
        }
        if (!too_long) settings::message("Vellum entry too long");
        too_long = true;
        matched = complete_line(length, name);
        length = 0;
    };

    std::size_t got;
    while (!matched && (got = std::fread(read_block, 1, read_block_size, in)) > 0) {
        for (std::size_t i = 0; i < got && !matched; ++i) {
            char c = read_block[i];
            if (c == '\n') {
                pending_cr = false;  // the carriage return belongs to the line end
                if (length > 0 && buffer[length - 1] == '\\') {
                    --length;
                    continue;
                }
                matched = complete_line(length, name);
                length = 0;
                too_long = false;
                continue;
            }
            if (pending_cr) {
                pending_cr = false;
                append('\r');
                if (matched) break;
            }
            if (c == '\r') {
                pending_cr = true;
                continue;
            }
            append(c);
        }
    }
    if (!matched) {
        // A last line without its newline is an entry like any other.
        if (pending_cr) append('\r');
        if (!matched && length > 0) matched = complete_line(length, name);
    }
    std::fclose(in);
    if (!matched) return 0;
    return defs_expand_tc();
}

char* defs_get_string(const char* code, char** area) {
    if (current_entry == nullptr) return nullptr;
    const char* p = current_entry;
    for (;;) {
        p = defs_skip_field(p);
        if (*p == '\0') return nullptr;
        const char* c = code;
        bool differs = false;
        while (*c != '\0') {
            if (*p == '\0') return nullptr;
            if (*p++ != *c++) {
                differs = true;
                break;
            }
        }
        if (differs) continue;
        if (*p == '@') return nullptr;
        if (*p == '=') return defs_decode_value(p + 1, area);
    }
}

int defs_get_flag(const char* code) {
    if (current_entry == nullptr) return 0;
    const char* p = current_entry;
    for (;;) {
        p = defs_skip_field(p);
        if (*p == '\0') return 0;
        if (*p++ != code[0]) continue;
        if (*p == '\0') continue;
        if (*p++ != code[1]) continue;
        if (*p == ':' || *p == '\0') return 1;
        if (*p == '@') return 0;
    }
}

}  // namespace defs
