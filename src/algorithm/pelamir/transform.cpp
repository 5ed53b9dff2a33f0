#include "algorithm/pelamir/detail/transform.h"

#include <algorithm>
#include <array>
#include <cstring>


namespace algorithm::pelamir {

namespace {

// Bytes of the block walked in parallel; smaller blocks take one walk.
constexpr std::uint32_t parallel_from = 1u << 16;
// Entries carry their byte in bits 0-7 and the next row in bits 8-30, and
// one more entry past the block is needed: below 2^23 rows. Bit 31 marks the
// rows where a piece starts.
constexpr std::uint32_t parallel_below = 1u << 23;
constexpr std::uint32_t start_mark = 1u << 31;
// Sixteen walks in flight keep more misses outstanding than eight: at 4 MiB
// blocks (16 MiB of links) the inverse sort ran about a quarter faster.
constexpr unsigned pieces = 128;
constexpr unsigned lanes = 16;
constexpr std::uint32_t chunk = 512;
// Rows between two looks at the stop flag.
constexpr std::uint32_t slice = 1u << 20;

bool stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// Each row's link leads to the row of the rotation one byte further on, so
// one walk is a chain of dependent loads over a table far larger than the
// cache. Cutting the walk at a few marked rows into pieces, and walking
// several pieces at a time, hides that latency: each piece ends at the next
// marked row, and the pieces are then written in the order in which they
// follow each other. The piece from `index` gives the block's start; the
// other marked rows are arbitrary. A block whose walk closes before n bytes
// (a periodic one) repeats it; pieces off that walk are never written.
//
// The pieces' bytes go into chunks of `spare`, whose old contents are no
// longer needed; t[n] is a spare entry too.
void walk_in_parallel(std::uint32_t* t, std::uint32_t n, std::uint32_t index, std::vector<std::uint8_t>& spare,
                      stream::output& target, const std::atomic<bool>* stop) {
    struct piece {
        std::vector<std::uint32_t> chunks;
        std::uint32_t length = 0;
        unsigned next = 0;  // the piece that follows
    };
    std::array<std::uint32_t, pieces> origin{};
    unsigned count = 0;
    origin[count++] = index;
    for (unsigned k = 1; k < pieces; ++k) {
        const auto row = static_cast<std::uint32_t>(std::uint64_t{n} * k / pieces);
        if (row != index) origin[count++] = row;
    }
    for (unsigned k = 0; k < count; ++k) t[origin[k]] |= start_mark;
    // An idle lane walks this one unmarked loop and writes to `idle`.
    t[n] = n << 8;
    std::array<std::uint8_t, chunk> idle;

    // Every row is visited at most once, so n bytes plus one partial chunk
    // per piece always fit.
    static_assert(pieces * chunk <= unsort_slack);
    if (spare.size() < std::size_t{n} + unsort_slack) spare.resize(std::size_t{n} + unsort_slack);
    std::uint8_t* const pool = spare.data();
    std::uint32_t free_chunk = 0;
    std::vector<piece> all(count);
    std::array<std::uint32_t, lanes> row;
    std::array<std::uint8_t*, lanes> at;
    std::array<std::uint8_t*, lanes> end;
    std::array<int, lanes> owner;  // the piece a lane walks, -1 when idle
    row.fill(n);
    at.fill(idle.data());
    end.fill(idle.data() + chunk);
    owner.fill(-1);
    auto new_chunk = [&](unsigned lane) {
        piece& p = all[static_cast<unsigned>(owner[lane])];
        p.chunks.push_back(free_chunk);
        at[lane] = pool + std::size_t{free_chunk} * chunk;
        end[lane] = at[lane] + chunk;
        ++free_chunk;
    };
    auto close = [&](unsigned lane) {
        piece& p = all[static_cast<unsigned>(owner[lane])];
        p.length = static_cast<std::uint32_t>((p.chunks.size() - 1) * chunk) +
                   static_cast<std::uint32_t>(at[lane] - (pool + std::size_t{p.chunks.back()} * chunk));
        unsigned k = 0;
        while (origin[k] != row[lane]) ++k;
        p.next = k;
        owner[lane] = -1;
        row[lane] = n;
        at[lane] = idle.data();
        end[lane] = idle.data() + chunk;
    };

    unsigned started = 0;
    for (;;) {
        if (stopped(stop)) return;
        unsigned busy = 0;
        std::uint32_t burst = chunk;
        for (unsigned lane = 0; lane < lanes; ++lane) {
            if (owner[lane] < 0 && started < count) {
                // A piece's first row is its own mark: take it here.
                owner[lane] = static_cast<int>(started);
                new_chunk(lane);
                const std::uint32_t e = t[origin[started]] & ~start_mark;
                *at[lane]++ = static_cast<std::uint8_t>(e);
                row[lane] = e >> 8;
                ++started;
            }
            if (owner[lane] < 0) {
                at[lane] = idle.data();
                continue;
            }
            ++busy;
            if (at[lane] == end[lane]) new_chunk(lane);
            burst = std::min(burst, static_cast<std::uint32_t>(end[lane] - at[lane]));
        }
        if (busy == 0) break;
        for (std::uint32_t step = 0; step < burst; ++step) {
            for (unsigned lane = 0; lane < lanes; ++lane) {
                const std::uint32_t e = t[row[lane]];
                if (e & start_mark) {
                    close(lane);
                    continue;
                }
                *at[lane]++ = static_cast<std::uint8_t>(e);
                row[lane] = e >> 8;
            }
        }
    }

    std::uint32_t written = 0;
    unsigned k = 0;
    while (written < n) {
        const piece& p = all[k];
        std::uint32_t left = std::min(p.length, n - written);
        for (const std::uint32_t c : p.chunks) {
            if (left == 0) break;
            const std::uint32_t part = std::min(left, chunk);
            target.write(pool + std::size_t{c} * chunk, part);
            left -= part;
            written += part;
        }
        k = p.next;
    }
}

// One walk from `index`, out through a small buffer.
template <class Next>
void walk_once(std::uint32_t n, std::uint32_t start, Next next, stream::output& target,
               const std::atomic<bool>* stop) {
    std::array<std::uint8_t, 32768> piece;
    std::uint32_t filled = 0;
    std::uint32_t x = start;
    for (std::uint32_t k = 0; k < n; ++k) {
        piece[filled++] = next(x);
        if (filled == piece.size()) {
            if (stopped(stop)) return;
            target.write(piece.data(), filled);
            filled = 0;
        }
    }
    if (filled > 0) target.write(piece.data(), filled);
}

}  // namespace

// Runs of one byte make `++count[byte]` wait for the previous update of the
// same counter, so the column is counted and placed in four quarters side
// by side, each with counters of its own. The order stays the stable one:
// within one byte, a quarter's rows come after those of the quarters before.
// Returns false, with the links unfinished, once `stop` is raised.
template <class Link>
bool make_links(const std::uint8_t* b, std::uint32_t n, std::uint32_t* t, Link link, const std::atomic<bool>* stop) {
    constexpr unsigned parts = 4;
    const std::uint32_t part = n / parts;
    std::array<std::array<std::uint32_t, 256>, parts> next{};
    for (std::uint32_t from = 0; from < part; from += slice) {
        if (stopped(stop)) return false;
        const std::uint32_t to = std::min(part, from + slice);
        for (std::uint32_t i = from; i < to; ++i) {
            for (unsigned q = 0; q < parts; ++q) ++next[q][b[q * part + i]];
        }
    }
    for (std::uint32_t i = parts * part; i < n; ++i) ++next[parts - 1][b[i]];
    std::uint32_t sum = 0;
    for (unsigned c = 0; c < 256; ++c) {
        for (unsigned q = 0; q < parts; ++q) {
            const std::uint32_t k = next[q][c];
            next[q][c] = sum;
            sum += k;
        }
    }
    for (std::uint32_t from = 0; from < part; from += slice) {
        if (stopped(stop)) return false;
        const std::uint32_t to = std::min(part, from + slice);
        for (std::uint32_t i = from; i < to; ++i) {
            for (unsigned q = 0; q < parts; ++q) {
                const std::uint32_t at = q * part + i;
                t[next[q][b[at]]++] = link(at, b[at]);
            }
        }
    }
    for (std::uint32_t i = parts * part; i < n; ++i) t[next[parts - 1][b[i]]++] = link(i, b[i]);
    return true;
}

void unsort_rotations(std::vector<std::uint8_t>& last, std::uint32_t n, std::uint32_t index,
                      std::vector<std::uint32_t>& links, stream::output& target, const std::atomic<bool>* stop) {
    if (n == 0) return;
    const std::uint8_t* const b = last.data();
    // One entry more for the parallel walks.
    if (links.size() <= n) links.resize(std::size_t{n} + 1);
    std::uint32_t* const t = links.data();

    if (n > (1u << 24)) {
        if (!make_links(b, n, t, [](std::uint32_t i, std::uint8_t) { return i; }, stop)) return;
        walk_once(n, t[index], [t, b](std::uint32_t& p) {
            const std::uint8_t byte = b[p];
            p = t[p];
            return byte;
        }, target, stop);
        return;
    }
    // Each link carries its byte in the low 8 bits: one memory access per
    // byte, and the column is free for other use once the links are made.
    if (!make_links(b, n, t, [](std::uint32_t i, std::uint8_t byte) { return (i << 8) | byte; }, stop)) return;
    if (n >= parallel_from && n < parallel_below) {
        walk_in_parallel(t, n, index, last, target, stop);
        return;
    }
    walk_once(n, t[index], [t](std::uint32_t& x) {
        const auto byte = static_cast<std::uint8_t>(x);
        x = t[x >> 8];
        return byte;
    }, target, stop);
}

recency_list::recency_list() {
    for (unsigned i = 0; i < 256; ++i) list_[i] = static_cast<std::uint8_t>(i);
}

void move_to_front_decode(std::uint8_t* bytes, std::uint32_t n, const std::atomic<bool>* stop) {
    recency_list list;
    for (std::uint32_t from = 0; from < n; from += std::min(n - from, slice)) {
        if (stopped(stop)) return;
        const std::uint32_t to = from + std::min(n - from, slice);
        for (std::uint32_t k = from; k < to; ++k) bytes[k] = list.take(bytes[k]);
    }
}

}  // namespace algorithm::pelamir
