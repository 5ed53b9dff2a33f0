// Element framing: the header that starts every element, the algorithm
// list inside it, and stepping over an element's chunk runs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "format/velk/constants.h"

namespace stream {
class binary_input;
}

namespace format::velk {

// The common base of every readable part of the format.
class readable {
public:
    virtual ~readable() = default;
    virtual bool valid() const { return true; }
    // `strict` asks for the consistency checks that raise; the archive
    // reader always passes true.
    virtual void read(stream::binary_input& input, bool strict) = 0;
};

// One integer of the archive's number code.
std::uint64_t read_integer(stream::binary_input& input);

struct algorithm {
    std::uint32_t role = 0;
    std::uint32_t type = 0;
    std::uint32_t key_length = 0;  // only ciphers carry one

    friend bool operator==(const algorithm&, const algorithm&) = default;
};

// The codecs an element's data passes through, in stored order.
class algorithm_list : public readable {
public:
    void read(stream::binary_input& input, bool strict) override;

    bool has_cipher() const;
    // Sum of the key lengths of all ciphers, in bytes.
    std::uint64_t total_key_length() const;
    bool empty() const { return entries.empty(); }

    std::vector<algorithm> entries;
};

class element_header : public readable {
public:
    // An attribute the header does not give reads as 0, so a reused header
    // never carries a value over from the element before.
    void read(stream::binary_input& input, bool strict) override;

    bool has(std::int64_t tag) const { return slot(tag).present; }
    std::uint64_t get(std::int64_t tag) const { return slot(tag).value; }
    void set(std::int64_t tag, std::uint64_t value) { slot(tag) = {true, value}; }
    void mark_present(std::int64_t tag) { slot(tag).present = true; }

    std::uint64_t id() const { return get(attribute::id); }
    std::uint64_t parent() const { return get(attribute::parent); }
    std::uint64_t block() const { return get(attribute::block); }
    std::uint64_t offset() const { return get(attribute::offset); }
    std::uint64_t size() const { return get(attribute::size); }
    std::uint64_t catalog() const { return get(attribute::catalog); }
    std::uint64_t index() const { return get(attribute::index); }

    bool active = true;
    // The stream had ended where this header should have begun (it then
    // reads as an active end element).
    bool at_end = false;
    std::uint32_t kind = kind::end;
    algorithm_list algorithms;

private:
    struct value {
        bool present = false;
        std::uint64_t value = 0;
    };
    value& slot(std::int64_t tag) { return attributes_[static_cast<std::size_t>(tag - 1)]; }
    const value& slot(std::int64_t tag) const {
        return attributes_[static_cast<std::size_t>(tag - 1)];
    }

    std::array<value, attribute::count> attributes_{};
};

// Steps over an element's data run and check run; returns the bytes consumed.
// With `check_run`, the check run's bytes (the digests' stored values) are
// kept there instead of stepped over.
std::uint64_t skip_element_data(stream::binary_input& input, std::vector<std::uint8_t>* check_run = nullptr);

}  // namespace format::velk
