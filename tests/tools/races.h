// What another process does to a destination while the tool works in it:
// entries that trade names, files held open.
#pragma once

#include <string>

namespace velmora::test {

// Two entries of one folder trading names in one step, as a racing
// process does it: at every moment each name is one of the two, never
// missing. False when the system cannot (or either entry is gone).
bool exchange_entries(const std::string& a, const std::string& b);

// A file held open as another program holds it: on Windows without
// sharing its deletion, so that it can be neither replaced nor removed.
class held_file {
public:
    explicit held_file(const std::string& path);
    held_file(const held_file&) = delete;
    held_file& operator=(const held_file&) = delete;
    ~held_file();
    bool held() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

}  // namespace velmora::test
