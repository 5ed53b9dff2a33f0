// What io::folder does the same on every system: moving handles, checking
// names, fresh temporary names, and the bounded tree of open folders. The
// system calls are in folder_posix.cpp and folder_win32.cpp.
#include "io/folder.h"

#include <atomic>
#include <utility>

#include "io/exception.h"
#include "io/fork.h"
#include "io/platform_internal.h"

namespace io {

folder::folder(folder&& other) noexcept
    : handle_(std::exchange(other.handle_, closed)), path_(std::move(other.path_)) {}

folder& folder::operator=(folder&& other) noexcept {
    if (this != &other) {
        if (is_open()) release(handle_);
        handle_ = std::exchange(other.handle_, closed);
        path_ = std::move(other.path_);
    }
    return *this;
}

folder::~folder() {
    if (is_open()) release(handle_);
}

io::path folder::path_of(const any::string& name) const { return io::path(path_).append(name); }

void folder::check_name(const any::string& name) const {
    const std::u16string& w = name.wide();
    bool bad = w.empty() || w == u"." || w == u"..";
    for (char16_t unit : w)
        if (platform::addresses_elsewhere(unit)) bad = true;
    if (bad) throw io::exception("unsafe item name", "io::folder", 0);
}

any::string folder::create_temporary_file(io::fork& f) const {
    // A tag that another run (or another thread) does not draw at the same
    // moment; a name taken anyway is simply skipped.
    static std::atomic<std::uint32_t> counter{0};
    const std::uint64_t seed = platform::fresh_seed();
    for (int attempt = 0;; ++attempt) {
        std::uint64_t tag = seed * 0x9E3779B97F4A7C15ull + counter.fetch_add(1, std::memory_order_relaxed);
        char text[32];
        static constexpr char digits[] = "0123456789abcdef";
        std::size_t n = 0;
        for (const char* c = ".velk-"; *c; ++c) text[n++] = *c;
        for (int i = 0; i < 12; ++i) text[n++] = digits[(tag >> (4 * i)) & 0xF];
        for (const char* c = ".part"; *c; ++c) text[n++] = *c;
        text[n] = 0;
        any::string name = any::string::from_narrow(text);
        if (status(name).kind != entry_kind::missing) continue;
        try {
            create_file(name, f);
            return name;
        } catch (const io::exception&) {
            // Taken between the look and the creation: draw again, a few
            // times; any other failure is the one to report.
            if (attempt > 16 || status(name).kind == entry_kind::missing) throw;
        }
    }
}

folder_tree::folder_tree(folder anchor, std::size_t open_limit) : open_limit_(open_limit < 2 ? 2 : open_limit) {
    nodes_.push_back(record{top, any::string(), std::move(anchor), recent_.end()});
}

folder_tree::node folder_tree::add(node parent, any::string name) {
    nodes_.push_back(record{parent, std::move(name), folder(), recent_.end()});
    return nodes_.size() - 1;
}

folder_tree::node folder_tree::add(node parent, any::string name, folder opened) {
    node n = add(parent, std::move(name));
    keep(n, std::move(opened));
    return n;
}

void folder_tree::keep(node n, folder opened) {
    record& r = nodes_[n];
    if (r.opened.is_open()) recent_.erase(r.in_use);
    r.opened = std::move(opened);
    recent_.push_front(n);
    r.in_use = recent_.begin();
    while (recent_.size() > open_limit_) {
        // The least recently used one, never the one just kept.
        record& old = nodes_[recent_.back()];
        old.opened = folder();
        old.in_use = recent_.end();
        recent_.pop_back();
    }
}

const folder& folder_tree::handle(node n) {
    if (n == top) return nodes_[top].opened;
    record& r = nodes_[n];
    if (r.opened.is_open()) {
        recent_.splice(recent_.begin(), recent_, r.in_use);
        return r.opened;
    }
    // Down from the nearest open ancestor, without recursion: a chain may
    // be deep.
    std::vector<node> chain;
    for (node at = n; at != top && !nodes_[at].opened.is_open(); at = nodes_[at].parent) chain.push_back(at);
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        const folder& above = handle(nodes_[*at].parent);
        folder opened = above.open_folder(nodes_[*at].name);
        keep(*at, std::move(opened));
    }
    return nodes_[n].opened;
}

io::path folder_tree::path(node n) const {
    std::size_t depth = 0;
    for (node at = n; at != top; at = nodes_[at].parent) ++depth;
    io::path p = nodes_[top].opened.path();
    auto& components = p.components();
    components.resize(components.size() + depth);
    std::size_t i = components.size();
    for (node at = n; at != top; at = nodes_[at].parent) components[--i] = nodes_[at].name;
    return p;
}

io::path folder_tree::path_of(node n, const any::string& name) const { return path(n).append(name); }

}  // namespace io
