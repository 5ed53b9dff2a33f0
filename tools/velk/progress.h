// Progress of a long operation on standard error: a bar with bytes, speed
// and time left on a terminal, a plain line as each tenth of the work is
// passed otherwise (with the share of the bytes actually done), nothing
// when quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velk {

class progress_meter {
public:
    progress_meter(bool quiet, std::uint64_t total);
    ~progress_meter();

    // Where the work stands; cheap enough to call for every buffer.
    void update(std::uint64_t done);
    // A line above the bar (file names in verbose mode).
    void note(const std::string& line);
    // A warning ("velk: " and the line) above the bar, also when quiet.
    void warn(const std::string& line);
    // The work is done: on a pipe the last line says 100%; then finish().
    void complete();
    // Removes the bar (also when the work stops short, or to ask a question).
    void finish();

private:
    void draw(bool force);
    void clear();
    void print_line();

    bool quiet_;
    bool terminal_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int next_tenth_ = 1;
    bool printed_ = false;  // a plain line was printed
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace velk
