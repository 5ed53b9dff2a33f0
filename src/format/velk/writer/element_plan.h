// The header of one element as the writer puts it down: the active bit, the
// kind, the attributes in the order given (a tag may repeat or be one the
// reader does not know) and the codecs of the element's data.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "format/velk/constants.h"
#include "format/velk/writer/codec.h"

namespace format::velk {

struct element_plan {
    bool active = true;
    std::uint32_t kind = kind::end;
    std::vector<std::pair<std::int64_t, std::uint64_t>> attributes;
    codec_list codecs;

    element_plan() = default;
    explicit element_plan(std::uint32_t k) : kind(k) {}

    element_plan& with(std::int64_t tag, std::uint64_t value) {
        attributes.emplace_back(tag, value);
        return *this;
    }
    element_plan& inactive() {
        active = false;
        return *this;
    }
    element_plan& coded(codec_list list) {
        codecs = std::move(list);
        return *this;
    }

    // The last value given for a tag, if any (the reader keeps the last).
    std::optional<std::uint64_t> find(std::int64_t tag) const {
        std::optional<std::uint64_t> found;
        for (const auto& [t, v] : attributes)
            if (t == tag) found = v;
        return found;
    }
};

}  // namespace format::velk
