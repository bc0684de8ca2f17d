// Fuzz target for embedded mode: the input is a LaTeX document with embedded
// code, read by "vellum -e doc.tex" with a fixed definitions file of two
// languages (a C-like one with every comment special, and a case-insensitive
// Pascal-like one) so that the fuzzer spends its time on the directives.
// The document is tamed: no include outside the scratch directory; "%<" may
// include the two files placed there, and "%!" finds commands off.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vellum/defs/language.h"
#include "vellum/driver/driver.h"
#include "vellum/format/format_state.h"
#include "vellum/settings.h"

namespace {

constexpr std::size_t max_input = 64 * 1024;

const char definitions[] =
    "configuration:\\\\small\\f:\n"
    "extensions:c=c:p=pascal:\n"
    "c|C|cc:kw=int char void if else for while return struct #include #define:\\\n"
    "\t:cb=/*:ce=*/:ab=//:ae=$:sb=\":se=\\e\":lb=':le=\\e':bb={:be=}:\\\n"
    "\t:pb=\\p\\d?\\(:cf:zb=\\|:ze=\\|:tb=[[:te=]]:mb=\\$\\$:me=\\$\\$:vb=``:ve='':\n"
    "pascal|p:kw=begin end procedure function var if then else:oc:\\\n"
    "\t:cb={:ce=}:ab=\\(*:ae=*\\):sb=':se=':bb=begin|case|record:be=end:\\\n"
    "\t:pb=^\\d?(procedure|function)\\d\\p\\d?(\\(|;|\\:):id=_.:\n"
    "EndOfLanguageDefinitions:\n";

const char included_code[] =
    "int main(void) {\n\tputs(\"hi\"); /* say [[hi]] |x| */\n\treturn 0;\n}\n\f\nvoid f() {}\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_scratch_dir();
    fuzz::write_file("vellumdef", definitions);
    fuzz::write_file("inc.c", included_code);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > max_input) return -1;
    fuzz::write_file("doc.tex",
                     fuzz::tame_directives(std::string(reinterpret_cast<const char*>(data), size)));
    settings::file_name[0] = '\0';
    settings::embedded_mode = 0;
    settings::no_keywords = 0;
    settings::no_keywords_option = 0;
    settings::at_inline = settings::text_specials = 1;
    std::strcpy(defs::language_name, defs::no_language);
    format::comment_is_alternate = 0;

    static char program[] = "vellum", e[] = "-e", doc[] = "doc.tex";
    char* argv[] = {program, e, doc, nullptr};
    driver::vellum_main(3, argv);
    fuzz::release_program_state();
    return 0;
}
