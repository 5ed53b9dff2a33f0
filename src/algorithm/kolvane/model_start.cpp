// The model's start and every restart once its memory fills: run a few
// times per stream, so built for size (see src/CMakeLists.txt), apart from
// the decoding loop in model.cpp.
#include "algorithm/kolvane/detail/model.h"

namespace algorithm::kolvane {

model::model(unsigned extent, unsigned level) : alloc_(extent), base_(alloc_.base()), max_order_(level) {
    unmask_all();
    restart();
    restarts_ = 0;
}

void model::restart() {
    ++restarts_;
    alloc_.init();

    byte* root = root_ = at_record(alloc_.alloc_context());
    set_num_stats(root, 256);
    set_suffix(root, nullptr);
    set_total_freq(root, 385);
    std::uint32_t states = alloc_.alloc_units(128);
    set_stats(root, states);
    byte* s = at_record(states);
    for (unsigned i = 0; i < 256; ++i, s += state_size) {
        s[0] = static_cast<byte>(i);
        s[1] = i < 128 ? 2 : 1;
        store32(s + 2, unit_allocator::none);
    }

    index_root();
    prev_success_ = 0;
    order_fall_ = 1;

    // A chain of binary contexts for the byte 0 up to the highest order,
    // whose last record is the first pending position.
    byte* prev = root;
    s = stats(root);
    byte* c;
    for (std::uint32_t k = 1;; ++k) {
        c = at_record(alloc_.alloc_context());
        set_num_stats(c, 1);
        set_suffix(c, prev);
        set_successor(s, c);
        if (k == max_order_) break;
        s = one_state(c);
        s[0] = 0;
        s[1] = 1;
        prev = c;
    }
    set_num_stats(c, 0);
    max_context_ = min_context_ = suffix(c);
    last_context_ = c;

    for (unsigned i = 0; i < 128; ++i)
        for (unsigned k = 0; k < 16; ++k)
            binary_prob_[i][k] = static_cast<std::uint16_t>(16384 - init_bin_esc[k] / (i + 2));
    for (unsigned j = 0; j < 256; ++j) suffix_column_[j] = static_cast<byte>(j < 6 ? 2 * j : j < 50 ? 12 : 14);
    for (unsigned i = 0; i < 43; ++i)
        for (unsigned k = 0; k < 8; ++k) see_[i][k] = {static_cast<std::uint16_t>(32 * i + 80), 3, 3};
    dummy_ = {0, 7, 0};
}

}  // namespace algorithm::kolvane
