// The whole extraction of an archive, sequential and random-access, into a
// scratch folder: every outcome is either success or an error of the
// system's family, and nothing appears outside the destination nor changes
// the archive file beside it.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "any/string.h"
#include "format/velk/archive.h"
#include "format/velk/client.h"
#include "fuzz_support.h"
#include "io/item.h"
#include "io/path.h"
#include "seeds.h"
#include "un/exception.h"

namespace {

namespace fs = std::filesystem;
using velmora::fuzz::fail;

io::path to_path(const fs::path& p) { return io::path(any::string::from_narrow(p.string()), true); }

// Answers every passphrase question with the seeds' passphrase, so that a
// loop that asks again must end on its own.
class answering_client : public format::velk::client {
public:
    using client::client;
    void request_passphrase(std::string& passphrase) override {
        if (++questions > 10000) fail("the reader asks for a passphrase without end");
        passphrase = velmora::fuzz::seed_passphrase;
    }
    int questions = 0;
};

void extract(const fs::path& archive, const fs::path& destination, bool sequential) {
    io::file source(to_path(archive));
    source.data().open();
    try {
        answering_client reader(source);
        io::directory target(to_path(destination));
        reader.reader().extract(target, sequential);
    } catch (const un::exception&) {
        // A damaged archive ends with a clear error: that is the outcome wanted.
    } catch (const std::exception& e) {
        fail(std::string("an error outside the family: ") + e.what());
    }
    source.data().close(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The destination stands three folders down, so that a way out of it
    // lands where the check below sees it.
    const fs::path& root = velmora::fuzz::scratch_folder();
    const fs::path archive = root / "archive.velk";
    const fs::path destination = root / "a" / "b" / "c" / "out";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (bool sequential : {true, false}) {
        fs::remove_all(root / "a");
        fs::create_directories(destination);
        velmora::fuzz::write_file(archive, bytes);
        extract(archive, destination, sequential);
        for (const auto& [name, contents] : velmora::fuzz::snapshot(root)) {
            if (name == "archive.velk") {
                if (contents != bytes) fail("the archive file was changed");
            } else if (name != "a" && name != "a/b" && name != "a/b/c" && name != "a/b/c/out" &&
                       name.rfind("a/b/c/out/", 0) != 0) {
                fail("written outside the destination: " + name);
            }
        }
    }
    fs::remove_all(root / "a");
    return 0;
}
