#include "staged_output.h"

#include <cstdio>
#include <random>

#include "any/string.h"
#include "io/exception.h"
#include "io/file_system.h"
#include "tool.h"

namespace velk {

namespace {

io::path temporary_name(const io::path& final_path) {
    std::random_device random;
    char tag[16];
    // Eight hex digits, so "a.velk" may become ".a.velk.0012ab3f.partial". Just the last component
    // changes, which keeps the later rename within one folder.
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
    io::path partial = final_path;
    partial.last() = any::string(u".") + final_path.last() + any::string::from_narrow(std::string(".") + tag + ".partial");
    return partial;
}

}  // namespace

staged_output::staged_output(io::path final_path)
    : final_(std::move(final_path)), file_(temporary_name(final_)) {
    try {
        file_.data().create(false);
    } catch (const io::exception& e) {
        done_ = true;
        throw io::exception(with_final_name(e.what()), e.where(), e.code(), e.operation(), e.subject(),
                            final_.text());
    }
}

staged_output::~staged_output() {
    if (!done_) discard();
}

void staged_output::discard() noexcept {
    // Set first, so that the destructor does not try again after a failed commit().
    done_ = true;
    try {
        file_.data().close(false);
        io::remove_tree(file_.path());
    } catch (...) {
    }
}

void staged_output::commit() {
    try {
        // The rename comes last: the data must be flushed and the file closed before the final
        // name can point to it.
        file_.data().flush(true);
        file_.data().close(true);
        io::rename(file_.path(), final_);
        done_ = true;
    } catch (...) {
        discard();
        throw;
    }
}

std::string staged_output::with_final_name(std::string message) const {
    const std::string temporary = any::message_text(file_.path().text());
    const std::string wanted = display(final_);
    for (std::size_t at = 0; (at = message.find(temporary, at)) != std::string::npos; at += wanted.size())
        message.replace(at, temporary.size(), wanted);
    return message;
}

}  // namespace velk
