// Progress of a long operation on standard error: a bar with bytes, speed
// and time left on a terminal, a plain line every tenth of the work
// otherwise, nothing when quiet.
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
    // Removes the bar.
    void finish();

private:
    void draw(bool force);
    void clear();

    bool quiet_;
    bool terminal_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int next_tenth_ = 1;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace velk
