// Cuts a data block's decoded bytes into the forks of its files and writes
// each into its file on disk: the data fork (the file itself) or the
// resource fork (the name with ".rsrc" appended).
//
// Pieces are taken back to back, each as long as its record says, in the
// order of the records' offsets. A file is announced to the client, created
// (emptied when it exists), written, closed and given its properties.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/fork_stream.h"
#include "io/item.h"
#include "stream/counting_output.h"
#include "stream/multi_output.h"

namespace format::velk {

class file_element;
class tree;

struct fork_record {
    file_element* file;
    std::uint64_t offset;
    std::uint64_t size;
};

class block_output : public stream::multi_output {
public:
    // Raises "unknown fork type" for types other than data and resource.
    block_output(tree& owner, std::uint32_t fork_type);
    ~block_output() override;

    using stream::multi_output::write;

    void add(const fork_record& record) { records_.push_back(record); }
    // Orders the records. The first file is opened when the first byte
    // arrives, so a decoding that fails at its start touches no file.
    void start() override;
    void next_file() override;
    // Completes the piece being written and creates the empty files of the
    // records of size 0 that follow it. Raises when the data ended before
    // every piece was full, after the file that was short has been closed.
    void finish() override;
    // The block failed: the file being written keeps what reaches it, and
    // no further file is announced or created (a write-behind buffer still
    // empties itself into this output while the failure travels).
    void abandon() noexcept { done_ = true; }

private:
    void open(std::size_t index);
    void complete();
    io::fork& selected() { return fork_type_ == 0 ? file_.data() : file_.resource(); }

    std::vector<fork_record> records_;
    tree& tree_;
    std::uint32_t fork_type_;
    std::size_t index_ = 0;  // the record whose piece is open or next
    bool open_ = false;      // a piece is being written
    bool done_ = false;
    io::file file_;
    stream::random::fork_output fork_stream_;
    stream::counting_output sink_;
};

}  // namespace format::velk
