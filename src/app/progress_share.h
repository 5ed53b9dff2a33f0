// How far an extraction is, as its progress bar shows it: the larger of the
// share of the archive's files already passed and the share of the
// executable read, so that many small files move the bar as much as a few
// large ones, and never less than it showed before.
//
// The walk names every file of a velk archive in its catalog before the
// first block. Should more files be named after the first file began (a
// catalog further on), the count was not the archive's: from then on the
// files do not count, and the bar holds until the bytes catch up.
#pragma once

#include <algorithm>
#include <cstdint>

namespace velmora::self {

class progress_share {
public:
    // `total`: the executable's size, stub and archive together.
    explicit progress_share(std::uint64_t total) noexcept : total_(total) {}

    // A file begins: the `begun`th (each file once, whatever its forks) of
    // the `named` files the walk knows so far. The files before it are
    // passed.
    unsigned file_begun(std::uint64_t begun, std::uint64_t named) noexcept {
        if (named_ == 0) named_ = named;
        if (named != named_) files_count_ = false;
        if (files_count_ && named != 0 && begun != 0) raise(fraction(std::min(begun - 1, named), named));
        return percent_;
    }
    // The archive is read up to `position` of the executable.
    unsigned read_to(std::uint64_t position) noexcept {
        raise(fraction(std::min(position, total_), total_));
        return percent_;
    }
    unsigned percent() const noexcept { return percent_; }

private:
    static unsigned fraction(std::uint64_t part, std::uint64_t whole) noexcept {
        if (whole == 0) return 0;
        // Without overflow for any size: part <= whole.
        return static_cast<unsigned>(whole > UINT64_MAX / 100 ? part / (whole / 100) : part * 100 / whole);
    }
    void raise(unsigned percent) noexcept { percent_ = std::max(percent_, std::min(percent, 100u)); }

    std::uint64_t total_;
    std::uint64_t named_ = 0;
    bool files_count_ = true;
    unsigned percent_ = 0;
};

}  // namespace velmora::self
