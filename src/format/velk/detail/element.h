// The element classes: one per kind, each built from its header and then
// given its body to read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "format/velk/decoding.h"
#include "format/velk/element_header.h"
#include "format/velk/item_properties.h"

namespace format::velk {

class item_element;
class directory_element;
class file_element;
class fork_element;
class block_element;

class element : public readable {
public:
    explicit element(const element_header& header) : header(header) {}

    // Reads nothing.
    void read(stream::binary_input&, bool) override {}

    virtual const item_element* as_item() const { return nullptr; }
    virtual item_element* as_item() { return nullptr; }
    virtual const directory_element* as_directory() const { return nullptr; }
    virtual directory_element* as_directory() { return nullptr; }
    virtual const file_element* as_file() const { return nullptr; }
    virtual file_element* as_file() { return nullptr; }
    virtual const fork_element* as_fork() const { return nullptr; }
    virtual fork_element* as_fork() { return nullptr; }
    virtual const block_element* as_block() const { return nullptr; }
    virtual block_element* as_block() { return nullptr; }

    element_header header;
};

// Bodies that hold nothing: the reader only aligns.
class aligned_element : public element {
public:
    using element::element;
    void read(stream::binary_input& input, bool strict) override;
};

class end_element : public aligned_element {
public:
    using aligned_element::aligned_element;
};

class marker_element : public aligned_element {
public:
    using aligned_element::aligned_element;
};

// Its data runs carry the bytes of the forks that name it.
class block_element : public aligned_element {
public:
    using aligned_element::aligned_element;
    const block_element* as_block() const override { return this; }
    block_element* as_block() override { return this; }
};

class item_element : public aligned_element {
public:
    using aligned_element::aligned_element;
    const item_element* as_item() const override { return this; }
    item_element* as_item() override { return this; }

    item_properties properties;
};

class file_element : public item_element {
public:
    using item_element::item_element;
    const file_element* as_file() const override { return this; }
    file_element* as_file() override { return this; }
};

class directory_element : public item_element {
public:
    using item_element::item_element;
    const directory_element* as_directory() const override { return this; }
    directory_element* as_directory() override { return this; }
};

class plain_item_element : public item_element {
public:
    using item_element::item_element;
};

class fork_element : public element {
public:
    using element::element;
    void read(stream::binary_input& input, bool strict) override;
    const fork_element* as_fork() const override { return this; }
    fork_element* as_fork() override { return this; }

    std::uint32_t fork_type = fork_type::data;
};

// Item properties, decoded from its data runs with no passphrase (an
// archive-wide cipher applies beneath). A missing `size` counts as 0.
class catalog_element : public element {
public:
    using element::element;
    void read(stream::binary_input& input, bool strict) override;

    decoding_options decoding;  // how read() decodes the data
    std::vector<std::uint8_t> data;
};

// Filler bytes; carries nothing.
class clue_element : public element {
public:
    using element::element;
    void read(stream::binary_input& input, bool strict) override;
    bool valid() const override { return count != 0; }

    std::uint32_t count = 0;
};

class head_element : public element {
public:
    using element::element;
    void read(stream::binary_input& input, bool strict) override;

    std::uint64_t value = 0;
};

// A text, decoded from its data runs as a catalog's are.
class receipt_element : public item_element {
public:
    using item_element::item_element;
    void read(stream::binary_input& input, bool strict) override;

    decoding_options decoding;  // how read() decodes the data
    string text;
};

// Stands for an element that cannot be read.
class rogue_element : public element {
public:
    rogue_element() : element(element_header{}) { header.kind = kind::rogue; }
    void read(stream::binary_input& input, bool strict) override;
};

// Constructs the element of the header's kind and reads its body, data
// decoded as `decoding` says. A kind beyond the known ones gives null after
// its data has been stepped over; a kind that is negative as a signed
// 32-bit number has nothing to read.
std::unique_ptr<element> read_element(const element_header& header, stream::binary_input& input,
                                      const decoding_options& decoding);

}  // namespace format::velk
