// File system items: a plain item (for queries), a file stored as up to
// three forks, and a folder. Names the system refuses are repaired and
// names already taken are numbered here.
#pragma once

#include <cstdint>

#include "io/fork.h"
#include "io/metadata.h"
#include "io/path.h"

namespace io {

class item {
public:
    item() = default;
    explicit item(const io::path& p) : path_(p) {}
    item(const item&) = default;
    item& operator=(const item&) = default;
    virtual ~item();

    // A plain item cannot be created: raises "cannot be created generically".
    virtual bool create(bool replace);
    // Removes whatever the path names: a folder, or the file's data.
    virtual void remove(bool raise);

    bool exists() const;
    bool is_directory() const;
    // Creates the immediate parent folder if the item is missing, then the
    // item itself; true when either had to change its name.
    bool create_with_parent();
    // Replaces every character of the item's own name (the last component)
    // that a file name may not hold by "_", and makes a name that the
    // system reserves (on Windows: a device name, trailing dots or spaces)
    // one that it keeps; true when it changed any.
    bool repair_names();
    // Numbers the item's name (stem_N.ext) until it names nothing; false
    // when it already named nothing.
    bool resolve_name_conflict(unsigned limit);
    // Puts the time, attributes and permissions on disk; never raises.
    void store_metadata() const;

    const io::path& path() const noexcept { return path_; }
    io::path& path() noexcept { return path_; }

    // Whether the item's own name would make the system address another
    // place (a separator; on Windows a colon, which names a stream of
    // another file, a device name, trailing dots or spaces, which the
    // system drops), so that creation repairs it before its first attempt.
    // Such an item never exists. A drive designator alone is no such name.
    bool name_needs_early_repair() const;

    item_metadata metadata;

private:
    io::path path_;
};

class file : public item {
public:
    file() = default;
    explicit file(const io::path& p) : item(p) {}
    file(const file&) = delete;
    file& operator=(const file&) = delete;
    ~file() override;

    // The data fork's create.
    bool create(bool replace) override;
    // Deletes the data fork's file, ignoring errors.
    void remove(bool raise) override;
    // Whether the data, info or resource fork's file exists.
    bool any_fork_exists() const;

    io::fork& data() noexcept { return data_; }
    io::fork& info() noexcept { return info_; }
    io::fork& resource() noexcept { return resource_; }
    const io::fork& data() const noexcept { return data_; }
    const io::fork& info() const noexcept { return info_; }
    const io::fork& resource() const noexcept { return resource_; }

private:
    data_fork data_{*this};
    info_fork info_{*this};
    resource_fork resource_{*this};
};

class directory : public item {
public:
    directory() = default;
    explicit directory(const io::path& p) : item(p) {}

    // Creates the folder unless something of that name exists (`replace`
    // does not apply: an existing folder is left as it is); true when its
    // name had to be repaired.
    bool create(bool replace = false) override;
    // Removes the empty folder; raises "cannot delete <path>" when asked.
    void remove(bool raise) override;
};

}  // namespace io
