// An archive named on the command line, ready for the reader: a file by
// its name, or "-" for standard input. A plain archive or a self-extractor
// either way; one that cannot be positioned (a pipe, /dev/stdin on a pipe)
// is read forward only, holding in memory no more than the headers that
// say where a self-extractor's archive begins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/item.h"

namespace stream {
class input;
}

namespace velk {

// The name "-" stands for standard input (and, where a command writes an
// archive, standard output).
inline bool is_standard_stream(const std::string& operand) { return operand == "-"; }

class archive_source {
public:
    // Opens the archive and finds its first byte; raises tool_error
    // (damaged) when the file holds no archive, io::exception when it
    // cannot be read.
    explicit archive_source(const std::string& operand);
    archive_source(const archive_source&) = delete;
    archive_source& operator=(const archive_source&) = delete;
    ~archive_source();

    // Standing at the archive's first byte; positions count from the
    // file's first byte.
    stream::input& input() noexcept { return *input_; }
    // As messages name it: "standard input" for "-".
    const std::string& name() const noexcept { return name_; }
    // The file's size, for progress; 0 when unknown (a pipe).
    std::uint64_t size() const noexcept { return size_; }
    bool forward_only() const noexcept { return forward_only_; }

private:
    void open_forward();

    io::file file_;
    std::unique_ptr<stream::input> input_;
    std::string name_;
    std::uint64_t size_ = 0;
    bool forward_only_ = false;
};

}  // namespace velk
