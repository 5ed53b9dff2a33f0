#include "pe_resources.h"

#include <algorithm>

#include "pe_bytes.h"

namespace velk::pe {
namespace {

constexpr std::uint32_t high_bit = 0x80000000u;
constexpr std::size_t directory_size = 16;
constexpr std::size_t entry_size = 8;
constexpr std::size_t data_entry_size = 16;
// Far more than any program holds; bounds a tree whose directories share entries.
constexpr std::size_t max_resources = 1 << 16;

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

std::u16string upper(const std::u16string& s) {
    std::u16string r = s;
    for (char16_t& c : r) c = upper(c);
    return r;
}

class tree_reader {
public:
    tree_reader(std::span<const std::uint8_t> section, std::uint32_t rva) : s_(section), rva_(rva) {}

    void directory(std::size_t at, int level, resource& path, std::vector<resource>& out) {
        const std::size_t named = get16(s_, at + 12), numbered = get16(s_, at + 14);
        const std::size_t count = named + numbered;
        if ((s_.size() - at - directory_size) / entry_size < count) throw bad_image("a resource directory is cut short");
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = at + directory_size + i * entry_size;
            const std::uint32_t name = get32(s_, entry), offset = get32(s_, entry + 4);
            resource_key key;
            if (name & high_bit) {
                const std::size_t text = name & ~high_bit;
                const std::size_t length = get16(s_, text);
                for (std::size_t c = 0; c < length; ++c) key.text.push_back(static_cast<char16_t>(get16(s_, text + 2 + 2 * c)));
                if (key.text.empty()) throw bad_image("a resource has an empty name");
            } else {
                key.id = static_cast<std::uint16_t>(name);
            }
            const bool subdirectory = (offset & high_bit) != 0;
            if (subdirectory != (level < 2)) throw bad_image("the resource tree is not three levels deep");
            if (level == 0) path.type = key;
            if (level == 1) path.name = key;
            if (level == 2) {
                if (!key.text.empty()) throw bad_image("a resource language is a name");
                path.language = key.id;
            }
            if (subdirectory) {
                directory(offset & ~high_bit, level + 1, path, out);
                continue;
            }
            const std::uint32_t data_rva = get32(s_, offset), size = get32(s_, offset + 4);
            if (data_rva < rva_ || data_rva - rva_ > s_.size() || s_.size() - (data_rva - rva_) < size)
                throw bad_image("resource data lies outside the resource section");
            path.code_page = get32(s_, offset + 8);
            const auto begin = s_.begin() + (data_rva - rva_);
            path.data.assign(begin, begin + size);
            // Data that entries share would be copied for each of them.
            data_bytes_ += size;
            if (out.size() == max_resources || data_bytes_ > 4 * s_.size())
                throw bad_image("the resource tree has too many entries");
            out.push_back(path);
        }
    }

private:
    std::span<const std::uint8_t> s_;
    std::uint32_t rva_;
    std::uint64_t data_bytes_ = 0;
};

bool tree_order(const resource& a, const resource& b) {
    if (!a.type.same(b.type)) return a.type.before(b.type);
    if (!a.name.same(b.name)) return a.name.before(b.name);
    return a.language < b.language;
}

}  // namespace

bool resource_key::before(const resource_key& other) const {
    if (text.empty() != other.text.empty()) return !text.empty();
    if (text.empty()) return id < other.id;
    return upper(text) < upper(other.text);
}

bool resource_key::same(const resource_key& other) const {
    return text.empty() ? other.text.empty() && id == other.id : upper(text) == upper(other.text);
}

std::vector<resource> read_resources(std::span<const std::uint8_t> section, std::uint32_t rva) {
    std::vector<resource> out;
    if (section.empty()) return out;
    resource path;
    tree_reader(section, rva).directory(0, 0, path, out);
    return out;
}

std::vector<std::uint8_t> build_resources(const std::vector<resource>& resources, std::uint32_t rva) {
    std::vector<const resource*> sorted;
    for (const resource& r : resources) sorted.push_back(&r);
    std::stable_sort(sorted.begin(), sorted.end(), [](const resource* a, const resource* b) { return tree_order(*a, *b); });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (!tree_order(*sorted[i - 1], *sorted[i])) throw bad_image("two resources have the same type, name and language");

    // The groups of each level: [first, last) ranges of `sorted`.
    struct range {
        std::size_t first, last;
    };
    auto split = [&](range r, auto same) {
        std::vector<range> parts;
        for (std::size_t i = r.first; i < r.last;) {
            std::size_t j = i + 1;
            while (j < r.last && same(*sorted[i], *sorted[j])) ++j;
            parts.push_back({i, j});
            i = j;
        }
        return parts;
    };
    const std::vector<range> types =
        split({0, sorted.size()}, [](const resource& a, const resource& b) { return a.type.same(b.type); });
    std::vector<std::vector<range>> names;
    for (range t : types)
        names.push_back(split(t, [](const resource& a, const resource& b) { return a.name.same(b.name); }));

    // Layout: the directories level by level, the data entries, the name
    // texts, then the data, each piece 8-byte aligned.
    std::size_t at = directory_size + entry_size * types.size();
    std::vector<std::size_t> type_dirs, name_dirs;
    for (std::size_t t = 0; t < types.size(); ++t) {
        type_dirs.push_back(at);
        at += directory_size + entry_size * names[t].size();
    }
    for (std::size_t t = 0; t < types.size(); ++t)
        for (range n : names[t]) {
            name_dirs.push_back(at);
            at += directory_size + entry_size * (n.last - n.first);
        }
    const std::size_t data_entries = at;
    at += data_entry_size * sorted.size();
    std::vector<std::uint8_t> text_bytes;
    auto text_offset = [&](const std::u16string& s) {
        const std::size_t offset = at + text_bytes.size();
        put16(text_bytes, static_cast<std::uint32_t>(s.size()));
        for (char16_t c : s) put16(text_bytes, c);
        return offset;
    };
    std::vector<std::size_t> type_texts, name_texts;
    for (std::size_t t = 0; t < types.size(); ++t) {
        const resource& r = *sorted[types[t].first];
        type_texts.push_back(r.type.text.empty() ? 0 : text_offset(r.type.text));
        for (range n : names[t]) {
            const resource& m = *sorted[n.first];
            name_texts.push_back(m.name.text.empty() ? 0 : text_offset(m.name.text));
        }
    }
    at += text_bytes.size();
    at = (at + 7) & ~std::size_t{7};
    std::vector<std::size_t> data_at;
    for (const resource* r : sorted) {
        data_at.push_back(at);
        at += (r->data.size() + 7) & ~std::size_t{7};
    }
    if (at > 0x7FFFFFFFu || rva > 0xFFFFFFFFu - at) throw bad_image("the resources are too large");

    std::vector<std::uint8_t> out;
    out.reserve(at);
    auto directory = [&](std::size_t named, std::size_t numbered) {
        for (int i = 0; i < 12; ++i) out.push_back(0);
        put16(out, static_cast<std::uint32_t>(named));
        put16(out, static_cast<std::uint32_t>(numbered));
    };
    auto key_field = [](const resource_key& k, std::size_t text) {
        return k.text.empty() ? std::uint32_t{k.id} : static_cast<std::uint32_t>(text) | high_bit;
    };
    auto named_count = [&](const std::vector<range>& parts, auto key) {
        std::size_t n = 0;
        for (range p : parts) n += !key(*sorted[p.first]).text.empty();
        return n;
    };
    directory(named_count(types, [](const resource& r) -> const resource_key& { return r.type; }),
              types.size() - named_count(types, [](const resource& r) -> const resource_key& { return r.type; }));
    for (std::size_t t = 0; t < types.size(); ++t) {
        put32(out, key_field(sorted[types[t].first]->type, type_texts[t]));
        put32(out, static_cast<std::uint32_t>(type_dirs[t]) | high_bit);
    }
    std::size_t name_index = 0;
    for (std::size_t t = 0; t < types.size(); ++t) {
        const std::size_t named = named_count(names[t], [](const resource& r) -> const resource_key& { return r.name; });
        directory(named, names[t].size() - named);
        for (std::size_t n = 0; n < names[t].size(); ++n) {
            put32(out, key_field(sorted[names[t][n].first]->name, name_texts[name_index + n]));
            put32(out, static_cast<std::uint32_t>(name_dirs[name_index + n]) | high_bit);
        }
        name_index += names[t].size();
    }
    for (std::size_t t = 0; t < types.size(); ++t)
        for (range n : names[t]) {
            directory(0, n.last - n.first);
            for (std::size_t i = n.first; i < n.last; ++i) {
                put32(out, sorted[i]->language);
                put32(out, static_cast<std::uint32_t>(data_entries + i * data_entry_size));
            }
        }
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        put32(out, static_cast<std::uint32_t>(rva + data_at[i]));
        put32(out, static_cast<std::uint32_t>(sorted[i]->data.size()));
        put32(out, sorted[i]->code_page);
        put32(out, 0);
    }
    out.insert(out.end(), text_bytes.begin(), text_bytes.end());
    pad_to(out, 8);
    for (const resource* r : sorted) {
        out.insert(out.end(), r->data.begin(), r->data.end());
        pad_to(out, 8);
    }
    return out;
}

}  // namespace velk::pe
