#include "algorithm/pelamir/threads.h"

#include <algorithm>

#include "un/thread.h"

namespace algorithm::pelamir {

unsigned resolve_threads(unsigned threads) {
    return threads != 0 ? threads : un::processors();
}

unsigned blocks_in_flight(unsigned threads, std::uint64_t block_size, memory_limits limits) {
    std::uint64_t blocks = resolve_threads(threads);
    const std::uint64_t per_block = std::max<std::uint64_t>(1, block_size * memory_per_block_byte);
    if (limits.physical != 0) blocks = std::min(blocks, limits.physical / 2 / per_block);
    if (limits.address_space != 0) {
        // The first block runs on the reading thread; each one more brings
        // a worker with it.
        const std::uint64_t room = limits.address_space;
        blocks = std::min(blocks, room < per_block ? 1 : 1 + (room - per_block) / (per_block + address_space_per_thread));
    }
    return static_cast<unsigned>(std::max<std::uint64_t>(1, blocks));
}

}  // namespace algorithm::pelamir
