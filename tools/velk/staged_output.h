// The file that velk create writes: first under a hidden temporary name
// beside the final one, which it takes only once it is complete, so that
// no half-written archive ever carries the name the user asked for.
#pragma once

#include <string>

#include "io/item.h"
#include "io/path.h"

namespace velk {

class staged_output {
public:
    // Creates the temporary file (".<name>.<random>.partial"); raises
    // io::exception when it cannot.
    explicit staged_output(io::path final_path);
    staged_output(const staged_output&) = delete;
    staged_output& operator=(const staged_output&) = delete;
    // Unless committed: closes the temporary file and removes it, ignoring
    // errors.
    ~staged_output();

    // The open temporary file to write to.
    io::fork& fork() noexcept { return file_.data(); }
    // Flushes and closes the file and gives it the final name, replacing
    // a file of that name. On failure the temporary file is removed.
    void commit();

    // The message with the temporary name replaced by the final one, so
    // that a failure names the file the user asked for.
    std::string with_final_name(std::string message) const;

private:
    void discard() noexcept;

    io::path final_;
    io::file file_;
    bool done_ = false;
};

}  // namespace velk
