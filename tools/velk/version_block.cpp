/*
 * Turns the bytes of a version resource into a tree of nodes, lets callers read and change texts
 * and numeric versions in that tree, and lays it out as bytes again. Reading checks each node
 * against the end of its parent. Changes touch the tree alone, and writing works out lengths and
 * padding afresh, so an edit has no sizes to keep up. Texts live in nodes below the root, while
 * the numeric versions sit at fixed offsets in the root's own value, and neither follows a change
 * to the other.
 */
#include "version_block.h"

#include "pe_bytes.h"

namespace velk::pe {
namespace {

constexpr std::uint32_t fixed_signature = 0xFEEF04BD;
constexpr std::size_t fixed_size = 52;
// Each version takes two 32-bit words, bytes 8 to 15 and 16 to 23, well within the fixed_size that
// check_fixed demands.
constexpr std::size_t file_version_at = 8, product_version_at = 16;  // in the fixed information

// Rounds up to a multiple of 4: 6 becomes 8, and 8 stays 8. Offsets count from the start of the
// block, not of the node.
std::size_t aligned(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// Reads the node at `at`, which must lie within `limit`, the end of its parent, and then its
// children by recursion.
version_node read_node(std::span<const std::uint8_t> b, std::size_t at, std::size_t limit, int depth) {
    // The root has depth 0, so nine levels are read and a tenth is refused, which bounds the
    // recursion.
    if (depth > 8) throw bad_image("the version block nests too deeply");
    const std::size_t length = get16(b, at), value_length = get16(b, at + 2), type = get16(b, at + 4);
    // The minimum of 6 is the header's size; it also makes the loop over the children advance each
    // time.
    if (length < 6 || length > limit - at) throw bad_image("a version block node has a wrong length");
    const std::size_t end = at + length;
    version_node node;
    // Any type other than 1 is taken as binary, and is written back as 0.
    node.text = type == 1;
    std::size_t p = at + 6;
    while (true) {
        if (p + 2 > end) throw bad_image("a version block key is not terminated");
        const char16_t c = get16(b, p);
        p += 2;
        if (c == 0) break;
        node.key.push_back(c);
    }
    p = aligned(p);
    // The stored length counts characters for a text and bytes otherwise: 5 means 10 bytes of
    // text. After alignment p can lie past `end`, so it is compared before `end - p` is formed.
    const std::size_t value_bytes = node.text ? 2 * value_length : value_length;
    if (value_bytes > 0 && p < end) {
        // Some writers count a text's bytes rather than its characters: the
        // node's end bounds it either way.
        std::size_t n = std::min(value_bytes, end - p);
        // Drops an odd last byte, 7 becoming 6, so that a text holds whole UTF-16 units.
        if (node.text) n &= ~std::size_t{1};
        node.value.assign(b.begin() + p, b.begin() + p + n);
        p += n;
    }
    p = aligned(p);
    // Fewer than 6 bytes left cannot hold a header and are passed over as padding.
    while (p + 6 <= end) {
        node.children.push_back(read_node(b, p, end, depth + 1));
        // read_node has already checked this length, so the step stays within `end` before
        // alignment.
        p = aligned(p + get16(b, p));
    }
    return node;
}

// Pads first, so the gap before a child counts in its parent's length and not in its own.
void write_node(const version_node& node, std::vector<std::uint8_t>& out) {
    pad_to(out, 4);
    const std::size_t at = out.size();
    // Holds the place of the length, which is known only after the children are written.
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(node.text ? node.value.size() / 2 : node.value.size()));
    put16(out, node.text ? 1 : 0);
    for (char16_t c : node.key) put16(out, c);
    put16(out, 0);
    pad_to(out, 4);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const version_node& child : node.children) write_node(child, out);
    const std::size_t length = out.size() - at;
    // The length field has 16 bits. The value lies inside the node, so this also catches a value
    // length too large for its own field.
    if (length > 0xFFFF) throw bad_image("the version block grows beyond 64 KiB");
    set16(out, at, static_cast<std::uint32_t>(length));
}

// The terminator is part of the value, so an empty text still takes two bytes.
std::vector<std::uint8_t> text_value(const std::u16string& s) {
    std::vector<std::uint8_t> v;
    for (char16_t c : s) put16(v, c);
    put16(v, 0);
    return v;
}

std::u16string value_text(const std::vector<std::uint8_t>& v) {
    std::u16string s;
    // Low byte first; stops at a zero or at the end, so a text without a terminator is read too.
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(v[i] | v[i + 1] << 8);
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

std::size_t fixed_at(version_field which) { return which == version_field::file ? file_version_at : product_version_at; }

void check_fixed(const version_node& root) {
    // The size is tested first, so the signature is not read from a value too short to have one.
    if (root.value.size() < fixed_size || get32(root.value, 0) != fixed_signature)
        throw bad_image("the version block has no fixed file information");
}

}  // namespace

version_node read_version(std::span<const std::uint8_t> bytes) {
    version_node root = read_node(bytes, 0, bytes.size(), 0);
    if (root.key != u"VS_VERSION_INFO") throw bad_image("not a version block");
    return root;
}

std::vector<std::uint8_t> write_version(const version_node& root) {
    std::vector<std::uint8_t> out;
    write_node(root, out);
    return out;
}

// An absent key gives nullopt, which callers can tell from a key whose text is empty.
std::optional<std::u16string> version_text(const version_node& root, const std::u16string& key) {
    for (const version_node& info : root.children)
        if (info.key == u"StringFileInfo")
            for (const version_node& table : info.children)
                for (const version_node& s : table.children)
                    if (s.key == key) return value_text(s.value);
    return std::nullopt;
}

void set_version_text(version_node& root, const std::u16string& key, const std::u16string& value) {
    version_node* info = nullptr;
    for (version_node& n : root.children)
        if (n.key == u"StringFileInfo") info = &n;
    if (!info) {
        root.children.insert(root.children.begin(), version_node{u"StringFileInfo", true, {}, {}});
        // Taken after the insertion, which may move the nodes and leave earlier pointers dangling.
        info = &root.children.front();
    }
    if (info->children.empty()) info->children.push_back(version_node{u"040904B0", true, {}, {}});
    for (version_node& table : info->children) {
        bool found = false;
        for (version_node& s : table.children)
            if (s.key == key) {
                // A node read as binary becomes a text, so that its length is written in
                // characters.
                s.text = true;
                s.value = text_value(value);
                found = true;
            }
        // Appended after the inner loop, since growing the children during it would invalidate the
        // iteration.
        if (!found) table.children.push_back(version_node{key, true, text_value(value), {}});
    }
}

std::optional<version_number> parse_version_number(const std::string& text) {
    version_number v;
    std::size_t part = 0, at = 0;
    while (true) {
        // Reached with 4 after a fourth dot, so "1.2.3.4.5" fails here. "1.2" gives 1, 2, 0, 0,
        // while "1." and "1..2" fail for want of digits.
        if (part == 4) return std::nullopt;
        std::size_t digits = 0;
        std::uint32_t n = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            n = n * 10 + static_cast<std::uint32_t>(text[at] - '0');
            // Checked at each digit, so n stays at or below 655359 and cannot overflow however
            // long the text is.
            if (n > 0xFFFF) return std::nullopt;
            ++at;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        v.part[part++] = static_cast<std::uint16_t>(n);
        if (at == text.size()) return v;
        if (text[at++] != '.') return std::nullopt;
    }
}

version_number fixed_version(const version_node& root, version_field which) {
    check_fixed(root);
    const std::uint32_t ms = get32(root.value, fixed_at(which)), ls = get32(root.value, fixed_at(which) + 4);
    return {{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms), static_cast<std::uint16_t>(ls >> 16),
             static_cast<std::uint16_t>(ls)}};
}

void set_fixed_version(version_node& root, version_field which, version_number v) {
    check_fixed(root);
    // Widened before the shift, as a part of 0x8000 or more would otherwise run into the sign bit
    // of int. The rest of the fixed information stays as read.
    set32(root.value, fixed_at(which), static_cast<std::uint32_t>(v.part[0]) << 16 | v.part[1]);
    set32(root.value, fixed_at(which) + 4, static_cast<std::uint32_t>(v.part[2]) << 16 | v.part[3]);
}

}  // namespace velk::pe
