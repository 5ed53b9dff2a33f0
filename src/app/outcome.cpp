#include "app/outcome.h"

#include "app/evacuation.h"

namespace velmora::self {

std::string error_message(const un::exception& e) {
    std::string text = e.where() + " exception: " + e.what() + ".";
    if (!e.consequence().empty()) text += "\n" + e.consequence();
    return text;
}

outcome run_guarded(const std::function<void()>& body) noexcept {
    try {
        body();
        return {exit_success, std::nullopt};
    } catch (const evacuation&) {
        return {exit_cancelled, std::nullopt};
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
