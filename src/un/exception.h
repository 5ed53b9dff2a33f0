// The root of the system's one error family.
//
// Every failure is thrown as a member of this family and caught for good
// only at the program entry. Each error carries two narrow texts: `what`,
// a fixed English sentence (plus a path or number where the raiser says so),
// and `where`, the qualified name of the raising class ("io::fork").
#pragma once

#include <string>
#include <utility>

namespace un {

class exception {
public:
    exception(std::string what, std::string where);
    // Out of line: the class's one vtable and destructor live in one
    // object instead of every object that throws or catches.
    virtual ~exception();

    const std::string& what() const noexcept { return what_; }
    const std::string& where() const noexcept { return where_; }

    // What the failure left behind, told by a layer it passes through on
    // its way up ("2 files ... were removed"); a sentence, or empty.
    const std::string& consequence() const noexcept { return consequence_; }
    void set_consequence(std::string text) { consequence_ = std::move(text); }

private:
    std::string what_;
    std::string where_;
    std::string consequence_;
};

// A known feature that this build cannot handle (for example a reader for a
// kind of element it has no code for).
class implemented : public exception {
public:
    explicit implemented(std::string what) : exception(std::move(what), "unimplemented") {}
};

}  // namespace un
