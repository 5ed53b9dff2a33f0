// Folders held open by handle, and everything extraction does inside them.
//
// A path is looked up anew at every use, and a component of it can be
// swapped for a link between a check and the use. A handle cannot: every
// operation here names one entry by one name relative to an open folder,
// and no folder below the first one is ever entered through a link
// (O_DIRECTORY | O_NOFOLLOW and the *at calls on POSIX; handles opened with
// backup semantics and without reparse points followed, and creations
// relative to the parent's handle, on Windows). So whatever another
// process does meanwhile, nothing outside the first folder is created,
// written, changed or removed through these calls: an entry swapped at the
// wrong moment makes that one operation fail, with an error naming it.
//
// Every failure raises io::exception with where "io::folder", the entry's
// path (the folder's path joined with the name, for messages only) and the
// system's error, as the forks do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "any/string.h"
#include "io/file_system.h"
#include "io/metadata.h"
#include "io/path.h"

namespace io {

class fork;
class exception;

// What a folder holds under one name, looked at without following a link.
struct entry_status {
    entry_kind kind = entry_kind::missing;
    std::uint64_t size = 0;      // a file's bytes
    file_time modified = 0;      // 0 when missing
    std::uint64_t device = 0;    // device and entry together tell an
    std::uint64_t entry = 0;     // existing entry from every other one
    std::uint32_t mode = 0;      // POSIX permission bits (0 on Windows)
};

class folder {
public:
    folder() noexcept = default;  // closed
    folder(folder&& other) noexcept;
    folder& operator=(folder&& other) noexcept;
    folder(const folder&) = delete;
    folder& operator=(const folder&) = delete;
    ~folder();

    // The folder that `p` names, following links on the way and at the end:
    // it is a place the user or the program chose, and everything below it
    // is then reached through this handle only. Raises when it names no
    // folder.
    static folder open(const io::path& p);

    bool is_open() const noexcept { return handle_ != closed; }
    // What it was opened as, with the names below: for messages only.
    const io::path& path() const noexcept { return path_; }
    // The path of `name` in this folder, for messages.
    io::path path_of(const any::string& name) const;

    // Every operation below takes one name: a single component that holds
    // no separator and is not "." or ".." (anything else raises "unsafe
    // item name" before any system call).

    // The entry `name`, without following a link; kind missing when there
    // is none.
    entry_status status(const any::string& name) const;
    // The folder `name`, never through a link: a link raises "<path> is a
    // link; not followed", anything else but a folder "<path> is not a
    // folder".
    folder open_folder(const any::string& name) const;
    // Makes the folder `name` (private: only its owner may enter it) and
    // opens it as open_folder does. A folder there already is opened;
    // `made` tells which happened.
    folder make_folder(const any::string& name, bool& made, bool private_folder = false) const;
    // Creates the file `name` for reading and writing, which must not exist
    // (nothing is emptied, replaced or followed), and hands its handle to
    // `f`, which must be closed; f's name() is what its messages say.
    void create_file(const any::string& name, io::fork& f) const;
    // Creates a file of a fresh hidden name in this folder as create_file
    // does (".velk-<tag>.part", short enough for every system) and returns
    // the name.
    any::string create_temporary_file(io::fork& f) const;
    // Gives the entry `from` of this folder the name `to` in `target`
    // (this folder or another one on the same volume). With `replace` a
    // file or link called `to` is replaced in one step (its other names
    // keep their contents: only the name changes); a folder never is.
    // Without it, an existing `to` makes it return false and change
    // nothing.
    bool rename(const any::string& from, const folder& target, const any::string& to, bool replace) const;
    // Removes the file or link `name` (a link itself, never its target).
    void remove_file(const any::string& name) const;
    // Removes the empty folder `name`.
    void remove_folder(const any::string& name) const;
    // Removes `name` and, for a folder, everything below it, through
    // handles and never through a link; read-only entries too. Nothing to
    // do when it is missing. Depth costs no more handles than a bounded
    // number. On Windows a folder that another handle still holds (a
    // folder_tree's, say) goes only when that handle closes: it is moved
    // aside into this folder under a hidden name (".velk-<tag>.gone")
    // meanwhile, so that everything above it goes now.
    void remove_tree(const any::string& name) const;
    // Opens the file `name` for reading, never through a link, and hands
    // its handle to `f`, which must be closed.
    void open_file(const any::string& name, io::fork& f) const;
    // Makes the symbolic link `name` whose text is `target`, exactly as
    // given (nothing follows it here); raises when the name is taken, and
    // on Windows, which makes none ("links are not made on this system").
    void make_link(const any::string& name, const any::string& target) const;
    // Gives the file `from` of `source` (on the same volume) the further
    // name `name` here; a link is linked itself, never followed (on
    // Windows only a file is linked). Raises when the name is taken or the
    // file system links nothing.
    void make_hard_link(const folder& source, const any::string& from, const any::string& name) const;
    // Puts the modification time on the entry `name` itself, a link
    // included; never raises.
    void set_entry_time(const any::string& name, file_time modified) const noexcept;
    // Gives the entry `name` itself (a link included) that owner and
    // group, where the process may; never raises (nothing on Windows).
    void set_entry_owner(const any::string& name, std::uint32_t user, std::uint32_t group) const noexcept;
    // The names in this folder, without "." and "..", in no order.
    std::vector<any::string> list() const;
    // Puts the modification time, attributes and permissions on this
    // folder itself (as item::store_metadata does for a path); never raises.
    void store_metadata(const item_metadata& m) const;

private:
    folder(std::intptr_t handle, io::path p) noexcept : handle_(handle), path_(std::move(p)) {}
    // Closes a handle of a folder (per platform).
    static void release(std::intptr_t handle) noexcept;
    // Raises "unsafe item name" for a name that is not one component.
    void check_name(const any::string& name) const;

    static constexpr std::intptr_t closed = -1;
    std::intptr_t handle_ = closed;  // the platform's handle as an opaque number
    io::path path_;
};

// Whether the failure is a file held open by another program (a sharing
// violation on Windows; never on POSIX).
bool in_use(const io::exception& e) noexcept;

// Folders below one anchor folder, as a walk makes and enters them: each
// node keeps its parent and its own name, and only a bounded number of
// nodes keep a handle open. A node's handle is opened from the nearest
// ancestor that holds one, so that a file a thousand folders deep costs
// what one at the top costs, and no limit on open handles is reached.
class folder_tree {
public:
    using node = std::size_t;
    static constexpr node top = 0;  // the anchor

    explicit folder_tree(folder anchor, std::size_t open_limit = 64);

    // A folder known to exist below `parent` under `name`; nothing opens.
    node add(node parent, any::string name);
    // The same node, with the folder it names already open.
    node add(node parent, any::string name, folder opened);
    node parent(node n) const { return nodes_[n].parent; }
    const any::string& name(node n) const { return nodes_[n].name; }
    // The node's folder, opened without following links from the nearest
    // ancestor that is open. Valid until the next call of handle() or add().
    const folder& handle(node n);
    // The anchor's path with the names down to the node: for messages.
    io::path path(node n) const;
    // The path of `name` in the node's folder: for messages.
    io::path path_of(node n, const any::string& name) const;

private:
    struct record {
        node parent;
        any::string name;
        folder opened;                      // may be closed
        std::list<node>::iterator in_use;   // its place in recent_, when open
    };
    void keep(node n, folder opened);

    std::vector<record> nodes_;
    std::list<node> recent_;  // open nodes but the top, most recent first
    std::size_t open_limit_;
};

}  // namespace io
