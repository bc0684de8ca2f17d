// The request file that vellum.sty writes (JOBNAME.vlr): one line per listing
// of the document, read by vellumtex.  The file is plain text written with
// TeX's \write, so every text field is in TeX's ^^ notation: the style writes
// each "^" of the document as "^^5e", and TeX writes the characters it cannot
// print as "^^I", "^^e9", "^^^^0085" and the like; decode_tex_text undoes both.
//
//   vellum-requests 1                      first line
//   dir CACHEDIR                           cache folder of the requests below
//   defs [FILE]                            definitions file of the requests
//                                            below (none: vellum's own)
//   file KEY LANG TAB FLAGS PATH           \vellumfile of PATH
//   code KEY LANG TAB FLAGS N              code written by the document,
//   >text                                    followed by its N lines
//   keep KEY                               a fragment that is already there
//   end COUNT                              last line: COUNT requests above
//
// KEY is 32 hexadecimal digits (the fragment is CACHEDIR/KEY.tex, the code of
// a code request CACHEDIR/KEY.code); LANG a language name, or "-" to guess it
// from PATH's extension; TAB the tab width; FLAGS "-" or letters: "n" no
// keywords (vellum -n), "c" no LaTeX in comments (vellum -c).
#ifndef VELLUMTEX_REQUESTS_H
#define VELLUMTEX_REQUESTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace vellumtex {

enum class request_kind { file, code, keep };

struct request {
    request_kind kind = request_kind::keep;
    int line = 0;          // line of the request file it starts on
    std::string dir;       // cache folder, as the file names it
    std::string key;       // 32 hexadecimal digits
    std::string language;  // empty: guessed from the extension of path
    int tab_width = 8;
    bool no_keywords = false;
    bool no_comment_specials = false;
    std::string defs;  // the definitions file the document named; empty: vellum's
    std::string path;  // file: the file the document named
    std::string code;  // code: its lines, each ended by a newline
};

struct request_file {
    std::vector<request> requests;    // the valid ones, in the order of the file
    std::vector<std::string> dirs;    // every valid cache folder named, once each
    std::vector<std::string> errors;  // "LINE: what is wrong", one per bad line
    bool complete = false;            // the "end" line came, with the right count
};

// Longest line accepted; TeX's own input lines are far shorter.
constexpr std::size_t max_line_length = 16u << 20;

// Parses the text of a request file.  A bad line is reported in errors and
// skipped (with the code lines of a bad code request); the rest is read on.
request_file parse_requests(const std::string& text);

// Decodes TeX's ^^ notation into bytes; a "^" that starts no ^^ form stays.
// False (and *why) for a text that holds a NUL, which no file name or code
// line passed on can carry.
bool decode_tex_text(const std::string& in, std::string* out, std::string* why);

// A cache folder must lie inside the current folder and be one that TeX
// itself may write to and read back as it is named: relative, not the
// current folder, with no ".." component, no folder whose name begins with
// "." and no leading "~" (which TeX reads as the home folder).  (The folders
// on the way are checked for symbolic links when they are made, see
// cache.h.)
bool valid_cache_dir(const std::string& dir, std::string* why);

// The one spelling of a cache folder: "./cache", "cache/" and "cache//"
// are "cache" (empty and "." components dropped).
std::string normal_cache_dir(const std::string& dir);

bool valid_key(const std::string& key);

}  // namespace vellumtex

#endif
