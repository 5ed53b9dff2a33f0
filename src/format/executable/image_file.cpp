// Examining a file by its path, apart from examining an open fork: the
// self-extractor examines its own open fork and links only that.
#include "format/executable/image.h"

#include "io/fork.h"
#include "io/item.h"

namespace format::executable {

image examine(const io::path& file) {
    io::file f(file);
    f.data().open();
    struct closer {
        io::fork& fork;
        ~closer() { fork.close(false); }
    } close{f.data()};
    return examine(f.data());
}

}  // namespace format::executable
