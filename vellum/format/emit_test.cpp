// Tests of the character output: both tables, the pair rule, comment and
// typewriter modes, and chartab entries (items, escapes, malformed items,
// the store's bound, and the return to built-in texts between loads).
#include "vellum/format/emit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tests/unit/written_by.h"
#include "vellum/format/format_state.h"
#include "vellum/settings.h"

namespace {

using test_support::written_by;

// These values choose the two flags emit sets: comment sets in_comment, typewriter sets
// in_typewriter, and ordinary leaves both 0. They exclude each other, so no case here runs with
// both flags on.
enum mode { ordinary, comment, typewriter };

// Writes text (as bytes, NULs included) from a fresh line start in one mode.
std::string emit(const std::string& text, mode m = ordinary) {
    return written_by([&] {
        // The pair rule looks at last_char. Without this reset, a text beginning with a full stop
        // would get an extra \, if the text emitted before it had ended with one.
        format::last_char = 0;
        format::in_comment = m == comment;
        format::in_typewriter = m == typewriter;
        // The loop goes by the string's length, not up to a NUL, so a NUL in the middle reaches
        // emit_char like any other byte.
        for (char c : text) format::emit_char(c);
        // The flags are global and would leak into the next call. last_char is left as the text
        // set it, because RunEqualsCharByChar reads it after emit returns.
        format::in_comment = 0;
        format::in_typewriter = 0;
    });
}

// Loads an entry from a heap block of its exact size, so that reading past
// its NUL is caught by the sanitizer build.
void load(const std::string& entry) {
    std::unique_ptr<char[]> copy(new char[entry.size() + 1]);
    // The length is size() + 1 so that the terminating NUL is copied too; the loader has no other
    // sign of where the entry ends.
    std::memcpy(copy.get(), entry.c_str(), entry.size() + 1);
    // The block is freed when load returns, before a test emits anything. Texts that pointed into
    // the entry instead of the loader's own store would dangle by then.
    format::load_chartab_text(copy.get());
}

class EmitChar : public ::testing::Test {
   protected:
    // The character table is global. An entry without items puts back the built-in text of each
    // code, so one test's replacements do not reach the next.
    void TearDown() override { format::load_chartab_text("chartab:"); }
};

struct case_row {
    const char* name;
    std::string in;
    mode m;
    std::string out;
};

TEST_F(EmitChar, TextsPairsAndModes) {
    // In the pair rows the second character of a pair gets \, or \! in front. For "..." the second
    // and third full stops each follow a full stop, giving .\,.\,. while in ". ." the blank
    // becomes last_char and nothing is added. Inputs with a NUL in them carry an explicit length,
    // since a plain literal would be cut off there.
    const case_row rows[] = {
        {"specials", "\"#$%&'-<>\\^_`{|}~", ordinary,
         "\\3\\#\\$\\%\\&{'}\\-\\<\\>\\2\\5\\_{`}\\{\\|\\}\\~{}"},
        {"controls", "\x01\x08\x0b\x0d\x1a\x1b\x1c\x1d\x1e\x1f\x7f", ordinary,
         "\\^A\\^H\\^K\\^M\\^Z\\^[\\^\\!\\^]\\^\\^\\^\\_\\^?"},
        {"nothing for NUL and form feed", std::string("a\0\fb", 4), ordinary, "ab"},
        {"line end closes the groups", "x\n", ordinary, "x}}\n"},
        {"tab stays itself", "\t", ordinary, "\t"},
        {"blank", " ", ordinary, "_"},
        {"high bytes as themselves", "\xe9\xc3\xa9\xff", ordinary, "\xe9\xc3\xa9\xff"},
        {"three full stops", "...", ordinary, ".\\,.\\,."},
        {"blank breaks a pair", ". .", ordinary, "._."},
        {"brackets and bars", "[]||", ordinary, "[\\,]\\|\\,\\|"},
        {"no pair the other way", "][>--<", ordinary, "][\\>\\-\\-\\<"},
        {"arrow", "->", ordinary, "\\-\\!\\>"},
        {"arrow in a comment", "->", comment, "-\\!\\>"},
        {"back arrow", "<-", ordinary, "\\<\\!\\-"},
        {"back arrow in a comment", "<-", comment, "\\<\\!-"},
        {"typewriter specials", "\"\\a b-{", typewriter,
         "\\symbol{34}\\symbol{92}a~b\\symbol{45}\\symbol{123}"},
        {"typewriter has no pairs", "...->", typewriter, "...\\symbol{45}\\symbol{62}"},
        {"typewriter controls bare", std::string("\x01\x1c\x7f\0\f", 5), typewriter,
         "\\^A\\^\\!\\^?"},
        {"typewriter line end", "\n", typewriter, "}}\n"},
    };
    for (const case_row& r : rows) EXPECT_EQ(emit(r.in, r.m), r.out) << r.name;
}

// emit_run writes what emit_char writes character by character, and leaves
// the same last_char, whatever the mode and the chartab entry.
TEST_F(EmitChar, RunEqualsCharByChar) {
    const std::string texts[] = {
        "plain_identifier_longer_than_sixteen",
        "a..b[]c||d->e<-f g  h",
        std::string("x\0\fy\n\x01\xe9\xc3\xa9-", 10),
        "\"#$%&'-<>\\^_`{|}~",
        "ends with a full stop.",
        "",
    };
    // The second entry mixes the kinds of replacement: 61=A is a single character, which leaves
    // "a" as itself, 62 has a longer text, 2e replaces a character of the pair rule, and 6c has an
    // empty text, so "l" writes nothing.
    const std::string entries[] = {"chartab:", "chartab:61=A:62=bee:2e=DOT:6c=:"};
    for (const std::string& entry : entries) {
        load(entry);
        for (mode m : {ordinary, comment, typewriter}) {
            for (const std::string& t : texts) {
                std::string one_by_one = emit(t, m);
                // Read this before the second run, which sets last_char back to 0 and then
                // overwrites it.
                int last_by_char = format::last_char;
                std::string run = written_by([&] {
                    format::last_char = 0;
                    format::in_comment = m == comment;
                    format::in_typewriter = m == typewriter;
                    // The size is passed because one text holds a NUL. For the empty text it is 0,
                    // and last_char must stay 0 as it does when no character is emitted.
                    format::emit_run(t.data(), t.size());
                    format::in_comment = 0;
                    format::in_typewriter = 0;
                });
                EXPECT_EQ(run, one_by_one) << entry << " mode " << m << ": " << t;
                EXPECT_EQ(format::last_char, last_by_char) << entry << " mode " << m << ": " << t;
            }
        }
    }
}

TEST_F(EmitChar, EveryUnlistedByteIsItself) {
    // These are the printable characters with a text of their own, plus the blank and DEL. The
    // loop starts at 0x20, so the lower control characters need no entry here.
    const std::string listed = "\"#$%&'-<>\\^_`{|}~ \x7f";
    for (int b = 0x20; b < 0x100; ++b) {
        // Where char is signed, bytes from 0x80 up turn negative here. The search and the expected
        // string use the same converted value, so the comparison still holds.
        char c = static_cast<char>(b);
        if (listed.find(c) != std::string::npos) continue;
        EXPECT_EQ(emit(std::string(1, c)), std::string(1, c)) << "byte " << b;
        EXPECT_EQ(emit(std::string(1, c), typewriter), std::string(1, c)) << "byte " << b;
    }
}

// -23 stands for byte 256 - 23 = 233, hex e9, and -1 for 255, hex ff. A negative value used
// directly as a table index would fall before the table's start.
TEST_F(EmitChar, NegativeCharIsItsByte) {
    EXPECT_EQ(written_by([] { format::emit_char(-23); }), "\xe9");
    EXPECT_EQ(written_by([] { format::emit_char(-1); }), "\xff");
}

TEST_F(EmitChar, LastCharAcrossTypewriterText) {
    std::string out = written_by([] {
        format::last_char = 0;
        format::emit_char('.');
        // Typewriter text does not touch last_char. The "x" and the blank are written as x~, but
        // last_char is still the first full stop, so the full stop after them counts as the second
        // of a pair and gets \, in front.
        format::in_typewriter = 1;
        format::emit_char('x');
        format::emit_char(' ');
        format::in_typewriter = 0;
        format::emit_char('.');
    });
    EXPECT_EQ(out, ".x~\\,.");
    EXPECT_EQ(format::last_char, '.');
}

TEST_F(EmitChar, EmitString) {
    EXPECT_EQ(written_by([] {
                  format::last_char = 0;
                  format::emit_string("a_b..c");
                  // A null pointer is accepted and, like the empty string, writes nothing; the
                  // expected text comes from the first call alone.
                  format::emit_string(nullptr);
                  format::emit_string("");
              }),
              "a\\_b.\\,.c");
}

struct chartab_row {
    const char* name;
    std::string entry;
    std::string in;
    mode m;
    std::string out;
};

TEST_F(EmitChar, ChartabItems) {
    const std::string k1000(1000, 'k');
    // An item is two hex digits, one separator of any kind, and a text up to the next unescaped
    // colon. Escapes are doubled again by C++: the row with a\\xb\\c holds a\xb\c, where \x and \c
    // vanish and "ab" remains. The bounds fit a store of 2048 bytes with a NUL after each text:
    // 2047 characters fit, 2048 do not. In the last row two texts of 1000 take 2002 bytes, so 100
    // more characters are refused, yet the short "dd" behind them still fits.
    const chartab_row rows[] = {
        {"replaces", "chartab:41=xyz:", "AB", ordinary, "xyzB"},
        {"either case of hex", "chartab:4a=j1:4B=k1:", "JK", ordinary, "j1k1"},
        {"separator not examined", "chartab:41:xy:", "A", ordinary, "xy"},
        {"one character is the input itself", "chartab:41=q:", "A", ordinary, "A"},
        {"empty text writes nothing", "chartab:41=:", "AB", ordinary, "B"},
        {"empty items cost nothing", "chartab::::41=zz::::42=ww:", "AB", ordinary, "zzww"},
        {"later item wins", "chartab:41=one:41=two:", "A", ordinary, "two"},
        {"names skipped up to the first colon", "chartab|ct:41=nn:", "A", ordinary, "nn"},
        {"no items", "chartab", "A", ordinary, "A"},
        {"blank never reaches the table", "chartab:20=SP:", " ", ordinary, "_"},
        {"hyphen in comments stays plain", "chartab:2d=HY:", "-", comment, "-"},
        {"hyphen outside comments", "chartab:2d=HY:", "-", ordinary, "HY"},
        {"typewriter table unchanged", "chartab:22=Q:", "\"", typewriter, "\\symbol{34}"},
        {"pair rule still applies", "chartab:2e=DOT:", "..", ordinary, "DOT\\,DOT"},
        {"double backslash", "chartab:41=\\\\'e:", "A", ordinary, "\\'e"},
        {"escaped colon is one character", "chartab:41=\\::", "A", ordinary, "A"},
        {"escaped colon inside a text", "chartab:41=a\\:b:", "A", ordinary, "a:b"},
        {"other escapes vanish", "chartab:41=a\\xb\\c:", "A", ordinary, "ab"},
        {"text to the end of the entry", "chartab:41=abc", "A", ordinary, "abc"},
        {"backslash at the end", "chartab:41=ab\\", "A", ordinary, "ab"},
        {"bad digits skipped", "chartab:zz=bad:41=ok:", "A", ordinary, "ok"},
        {"one digit skipped", "chartab:4:41=ok:", "A", ordinary, "ok"},
        {"escaped colon inside a skipped item", "chartab:zz=a\\:41=no:42=ok:", "AB", ordinary,
         "Aok"},
        {"no separator", "chartab:41", "A", ordinary, "A"},
        {"digits at the end", "chartab:4", "A", ordinary, "A"},
        {"blanks not skipped", "chartab: 41=x:", "A", ordinary, "A"},
        {"store filled exactly", "chartab:41=" + std::string(2047, 'a') + ":", "A", ordinary,
         std::string(2047, 'a')},
        {"text one byte too long", "chartab:41=" + std::string(2048, 'a') + ":", "A", ordinary,
         "A"},
        {"items after a full store ignored",
         "chartab:41=" + k1000 + ":42=" + k1000 + ":43=" + std::string(100, 'c') + ":44=dd:",
         "ABCD", ordinary, k1000 + k1000 + "C" + "dd"},
    };
    for (const chartab_row& r : rows) {
        // Each load starts again from the built-in texts, so the rows are independent and need no
        // reset in between.
        load(r.entry);
        EXPECT_EQ(emit(r.in, r.m), r.out) << r.name;
    }
}

TEST_F(EmitChar, LaterEntryRestoresUnnamedCodes) {
    load("chartab:41=first:42=bee:");
    EXPECT_EQ(emit("AB"), "firstbee");
    load("chartab:42=again:43=cee:");
    // The second entry does not name 41, so "A" is itself again instead of "first", while 42 takes
    // its new text.
    EXPECT_EQ(emit("ABC"), "Aagaincee");
    load("chartab:");
    EXPECT_EQ(emit("ABC\""), "ABC\\3");
}

TEST_F(EmitChar, LoadChartabReadsTextBuffer) {
    // load_chartab takes no argument: the entry has to be in settings::text_buffer before the
    // call. Four backslashes in the source are two in the entry, which the loader reduces to one.
    std::snprintf(settings::text_buffer, settings::text_buffer_max, "%s",
                  "chartab:7e=\\\\textasciitilde{}:");
    format::load_chartab();
    EXPECT_EQ(emit("~"), "\\textasciitilde{}");
}

}  // namespace
