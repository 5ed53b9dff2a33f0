// An output filter that runs a branch converter over the bytes written
// through it: the writer's way to apply a filter in front of a compressor
// (with an encoding converter, x86_converter(true)). Up to lookahead() bytes
// wait in the filter until the bytes after them are known; finish() marks the
// end of the data and passes the bytes still waiting on unconverted, as a
// reader expects. flush() passes on only what is converted, so it never
// changes the result.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "algorithm/branch_converter.h"
#include "algorithm/detail/byte_filter_output.h"

namespace algorithm {

class converter_output : public byte_filter_output {
public:
    // Writes to `target` (not owned); owns `converter`, which must not be null.
    converter_output(stream::output* target, std::unique_ptr<branch_converter> converter);
    // Finishes the data (errors are discarded): nothing written is lost when
    // finish() was not called.
    ~converter_output() override;

    // The end of the data: whatever is waiting goes to the target. Bytes
    // written afterwards continue the converter's stream positions.
    void finish() override;

    // Bytes accepted so far, waiting ones included.
    std::uint64_t position() override;
    void flush() override;

    branch_converter& converter() noexcept { return *converter_; }

protected:
    void pass(const std::uint8_t* data, std::uint32_t count) override;

private:
    void pass_converted();

    std::vector<std::uint8_t> waiting_;
    std::unique_ptr<branch_converter> converter_;
};

}  // namespace algorithm
