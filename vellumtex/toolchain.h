// The vellum that vellumtex runs and the definitions file it reads, and the
// signature of what a fragment was made with.  A fragment's name (its key)
// sums what the document says about the listing; the signature adds what
// the document cannot see: which vellum made it (its file, size and time)
// and the definitions that vellum read for the listing's language (the
// language's entry with its tc= chain and the entries every language uses).
// A fragment whose signature differs from the one recorded when it was made
// is made again.
#ifndef VELLUMTEX_TOOLCHAIN_H
#define VELLUMTEX_TOOLCHAIN_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vellumtex/requests.h"

namespace vellumtex {

// The vellum to run: the one beside this program's own file (so that the
// vellum and the definitions file of one build or one install go together),
// else the first "vellum" on PATH, else "vellum" (whose start then fails).
// self is argv[0], used when /proc/self/exe is not readable.
std::string find_vellum(const char* self);

// The default definitions path stored in the program file of vellum
// ("DeFsBuF" and the path field); "vellumdef" when none is found.
std::string stored_defs_path(const std::string& program);

// The signatures of one run of vellumtex: the program's identity is read
// once, each (definitions file, language) pair once.
class signer {
  public:
    explicit signer(const std::string& program);
    // The signature of the fragment of r, 16 hexadecimal digits.
    std::string sign(const request& r);
    // The definitions file that vellum reads for r: the request's, else
    // VELLUMDEF, else vellum's stored default.
    std::string defs_for(const request& r) const;

  private:
    std::string program_id_;
    std::string default_defs_;
    std::map<std::pair<std::string, std::string>, std::string> known_;
};

// The signatures recorded in a cache folder: DIR/vellumtex.sig, lines
// "KEY SIGNATURE", after lines "uses FILE" that name the program and the
// definitions files the fragments were made with (which the latexmk rule
// watches).  An absent or unreadable file records nothing.
std::map<std::string, std::string> read_signatures(const std::string& dir);
// Writes them; false and *why when it cannot.
bool write_signatures(const std::string& dir, const std::map<std::string, std::string>& sigs,
                      const std::vector<std::string>& uses, std::string* why);
std::string signature_path(const std::string& dir);

}  // namespace vellumtex

#endif
