#include "end_to_end_posix.h"

#include <stdlib.h>
#include <sys/resource.h>

namespace velmora::test {

namespace fs = std::filesystem;

run_options with(std::vector<std::string> arguments, std::vector<exchange> script) {
    run_options o;
    o.arguments = std::move(arguments);
    o.script = std::move(script);
    return o;
}
run_options without_terminal(std::vector<std::string> arguments) {
    run_options o = with(std::move(arguments));
    o.terminal = false;
    return o;
}
run_options with_small_memory(std::vector<std::string> arguments) {
    run_options o = with(std::move(arguments));
    o.small_memory = true;
    return o;
}

namespace {

constexpr auto time_limit = std::chrono::seconds(60);

// In the child, before the exec.
void limit(const run_options& options) {
    if (options.file_size_limit != 0) {
        rlimit limit{options.file_size_limit, options.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.small_memory) {
#if !defined(__SANITIZE_ADDRESS__)
        rlimit limit{512u << 20, 512u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        ::setenv("ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=512:detect_leaks=0", 1);
    }
}

}  // namespace

run_result run(const fs::path& program, const fs::path& folder, const run_options& options) {
    child c({program, options.arguments, folder, options.terminal, false, [&options] { limit(options); }});
    EXPECT_TRUE(c.started());
    const auto deadline = child::clock::now() + time_limit;
    const auto left = [&] { return deadline - child::clock::now(); };
    std::size_t matched = 0;
    for (const exchange& step : options.script) {
        std::size_t at = std::string::npos;
        if (!c.wait_until([&] { return (at = c.output().find(step.expect, matched)) != std::string::npos; }, left())) {
            ADD_FAILURE() << "never saw \"" << step.expect << "\" in:\n" << c.output();
            break;
        }
        matched = at + step.expect.size();
        if (!step.answer.empty() && !c.type(step.answer)) break;
    }
    if (options.signal != 0) {
        if (c.wait_until([&] { return options.signal_when(c); }, left())) c.signal(options.signal);
        EXPECT_TRUE(c.signalled()) << "the run ended before its signal:\n" << c.output();
    }
    const child::end e = c.wait(left());
    if (!e.in_time) ADD_FAILURE() << "still running after " << time_limit.count() << " s:\n" << c.output();
    run_result result;
    result.code = e.code;
    result.output = c.output();
    result.after_signal = e.after_signal;
    return result;
}

std::vector<sfx_item> small_tree() {
    return {
        sfx_item::file("readme.txt", "Read me first.\n"),
        sfx_item::directory("docs"),
        sfx_item::file("docs/guide.txt", std::string(100000, 'g')),
        sfx_item::file("notes.txt", "last file\n"),
    };
}

}  // namespace velmora::test
