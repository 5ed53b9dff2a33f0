#include "app/outcome.h"

#include <new>

#include "any/visible.h"
#include "app/evacuation.h"
#include "un/cancel.h"

namespace velmora::self {

std::string error_message(const un::exception& e) {
    // The texts carry names from the archive: escaped, none can add a line
    // or drive the terminal.
    std::string text = e.where();
    text += " exception: ";
    text += any::visible(e.what());
    text += '.';
    if (!e.consequence().empty()) {
        text += '\n';
        text += any::visible(e.consequence());
    }
    return text;
}

outcome run_guarded(const std::function<void()>& body) noexcept {
    try {
        body();
        return {exit_success, std::nullopt};
    } catch (const evacuation&) {
        return {exit_cancelled, std::nullopt};
    } catch (const un::cancelled&) {
        return {exit_cancelled, std::nullopt};
    } catch (const std::bad_alloc&) {
        return {exit_unexpected, std::string(out_of_memory)};
    } catch (const un::exception& e) {
        try {
            return {exit_failure, error_message(e)};
        } catch (...) {
            return {exit_failure, std::nullopt};
        }
    } catch (...) {
        return {exit_unexpected, std::nullopt};
    }
}

}  // namespace velmora::self
