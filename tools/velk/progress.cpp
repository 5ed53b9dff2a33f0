#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "any/visible.h"
#include "console.h"
#include "tool.h"

namespace velk {

namespace {

// Rounds to whole seconds, so 75.4 gives "1:15" and 3599.6 gives "1:00:00". A negative value
// stands for an unknown time; the upper bound is 99:59:59.
std::string clock_text(double seconds) {
    if (seconds < 0 || seconds > 359999) return "--:--";
    long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

progress_meter::progress_meter(bool quiet, std::uint64_t total)
    : quiet_(quiet), terminal_(is_terminal(2)), total_(total), start_(std::chrono::steady_clock::now()) {}

progress_meter::~progress_meter() { clear(); }

void progress_meter::update(std::uint64_t done) {
    done_ = done;
    if (quiet_) return;
    if (terminal_) {
        draw(false);
        return;
    }
    if (total_ == 0) return;
    // Reports may come in steps larger than a tenth (a block at a time):
    // the line says where the work is, not the tenth it passed. The last
    // line, 100%, is complete()'s: reaching the bytes' end is not the end
    // of the work.
    int tenth = static_cast<int>(std::min(done_, total_) * 10 / total_);
    if (tenth >= next_tenth_ && tenth < 10) {
        print_line();
        next_tenth_ = tenth + 1;
    }
}

void progress_meter::print_line() {
    const std::uint64_t shown = std::min(done_, total_);
    std::fprintf(stderr, "velk: %d%% (%s of %s)\n", static_cast<int>(shown * 100 / total_),
                 size_text(shown).c_str(), size_text(total_).c_str());
    printed_ = true;
}

void progress_meter::complete() {
    done_ = total_;
    // Lines that began end at 100%; work too short for any has none.
    if (!quiet_ && !terminal_ && printed_) print_line();
    printed_ = false;
    finish();
}

void progress_meter::draw(bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    double speed = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
    double left = speed > 0 && total_ >= done_ ? static_cast<double>(total_ - done_) / speed : -1;
    int percent = total_ ? static_cast<int>(std::min(done_, total_) * 100 / total_) : 100;
    char tail_text[160];
    std::snprintf(tail_text, sizeof tail_text, " %d%%  %s / %s  %s/s  %s left", percent, size_text(done_).c_str(),
                  size_text(total_).c_str(), size_text(static_cast<std::uint64_t>(speed)).c_str(),
                  clock_text(left).c_str());
    std::string tail = tail_text;
    int width = terminal_width() - 1;
    int bar = width - static_cast<int>(tail.size()) - 2;
    std::string line;
    if (bar >= 10) {
        int filled = total_ ? static_cast<int>(static_cast<double>(bar) * static_cast<double>(done_) /
                                               static_cast<double>(total_))
                            : bar;
        if (filled > bar) filled = bar;
        line.push_back('[');
        line.append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(bar - filled), '.');
        line.push_back(']');
    }
    line += tail;
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void progress_meter::clear() {
    if (drawn_) {
        std::fprintf(stderr, "\r\x1b[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

void progress_meter::note(const std::string& line) {
    if (quiet_) return;
    // Taken before clear(), which resets drawn_.
    bool redraw = drawn_;
    clear();
    std::fprintf(stderr, "%s\n", any::visible(line).c_str());  // names from the archive
    if (redraw) draw(true);
}

void progress_meter::warn(const std::string& line) {
    bool redraw = drawn_;
    clear();
    say(line);
    if (redraw) draw(true);
}

void progress_meter::finish() { clear(); }

}  // namespace velk
