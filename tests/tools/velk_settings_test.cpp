// A self-extractor's installer settings as velk reads them: every command
// refuses what the stub refuses, with the same error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "format/velk/fixtures.h"
#include "format/velk/settings.h"
#include "format/velk/writer/settings_writer.h"
#include "stream/output.h"
#include "support/temp_dir.h"
#include "velk_cli.h"

namespace {

namespace fs = std::filesystem;
namespace fv = format::velk;
using velmora::test::read_file;
using velmora::test::write_file;

using velmora::test::native;
using velmora::test::quoted;
using velmora::test::result;
using velmora::test::run;
using velmora::test::velk_path;
using velmora::test::windows;

std::string build_file(const std::string& name) {
    return native(std::string(VELMORA_BUILD_DIR) + "/" + name + (windows ? ".exe" : ""));
}

fv::installer_settings acme() {
    fv::installer_settings s;
    s.title = "Acme Setup";
    return s;
}

// A self-extractor of one file, a.txt, whose settings element, right after
// the head, holds `data` as it is.
std::string installer(const std::vector<std::uint8_t>& data) {
    using namespace fv;
    return read_file(build_file("src/app/velk-sfx")) + test::plain_archive([&](writer& w) {
               w.begin_data(element_plan(kind::settings).coded({codec::crc32()}))
                   .write(data.data(), static_cast<std::uint32_t>(data.size()));
               w.end_data();
               w.element(test::file_el(1, 0, 0));
               test::fork_el(w, 1, 1, 0, 5);
               test::write_catalog(w, 1, {test::named("a.txt")});
               test::write_block(w, 1, "hello");
           });
}

// velk test, list and extract give the stub's verdict on its settings:
// where the stub (exit 2) refuses them, they say the same and exit as for
// damage (3), and nothing is extracted.
TEST(velk_settings, every_command_refuses_what_the_stub_refuses) {
    std::string damaged = installer(fv::settings_bytes(acme()));
    const std::size_t title = damaged.rfind("Acme Setup");
    ASSERT_NE(title, std::string::npos);
    damaged[title + 9] = 'q';  // still a good title: only the CRC tells
    const struct {
        const char* name;
        std::string program;
        std::string where, what;  // empty: accepted
    } cases[] = {
        {"good", installer(fv::settings_bytes(acme())), "", ""},
        {"bad CRC", damaged, "format::velk::reader_plumbing", "CRC mismatch, data is invalid"},
        {"control character",
         installer(fv::property_block().unknown(fv::settings_tag::title, "a\x01" "b").bytes()),
         "format::velk::settings", "bad installer settings: the title holds a control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::temp_dir dir;
        fs::create_directories(dir / "work");
        const fs::path program = dir / "work" / (windows ? "setup.exe" : "setup");
        write_file(program, c.program);
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        const bool refused = !c.what.empty();
        for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
                 {"test"}, {"list"}, {"list", "-v"}, {"extract", "-q", "-o", "out"}}) {
            std::vector<std::string> line = words;
            line.insert(line.begin() + 1, program.filename().string());
            const result r = run(dir / "work", build_file("tools/velk/velk"), line);
            EXPECT_EQ(r.code, refused ? 3 : 0) << words[0] << ": " << r.err;
            if (refused) {
                EXPECT_NE(r.err.find(program.filename().string() + ": damaged archive: " + c.what), std::string::npos) << r.err;
            } else if (words.back() == "-v") {
                EXPECT_NE(r.out.find("Installer settings:\n  title: Acme Setup\n"), std::string::npos) << r.out;
            }
        }
        EXPECT_EQ(fs::exists(dir / "work" / "out" / "a.txt"), !refused);
        if (refused) {
            EXPECT_TRUE(!fs::exists(dir / "work" / "out") || fs::is_empty(dir / "work" / "out"));
        }

        // On Windows the stub's verdict is a message box, which would wait.
        if (windows) continue;
        fs::create_directories(dir / "run");
        const result s = run(dir / "run", native(program.string()), {"-q"});
        EXPECT_EQ(s.code, refused ? 2 : 0) << s.err;
        if (refused) {
            EXPECT_NE(s.err.find("The archive is damaged.\n" + c.where + " exception: " + c.what + "."),
                      std::string::npos)
                << s.err;
        }
        EXPECT_EQ(fs::exists(dir / "run" / "a.txt"), !refused);
        if (refused) {
            EXPECT_TRUE(fs::is_empty(dir / "run"));
        }
    }
}

}  // namespace
