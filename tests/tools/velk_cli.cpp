#include "velk_cli.h"

#include <algorithm>
#include <cstdlib>

#include "support/snapshot.h"

namespace velmora::test {

namespace fs = std::filesystem;

std::string native(std::string p) {
    if (windows) {
        if (!p.empty() && p[0] == '/') p = "Z:" + p;
        for (char& c : p)
            if (c == '/') c = '\\';
    }
    return p;
}

std::string velk_path() { return native(std::string(VELMORA_BUILD_DIR) + "/tools/velk/velk" + (windows ? ".exe" : "")); }

std::string quoted(const std::string& word) {
    if (windows) return "\"" + word + "\"";
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

result run(const fs::path& cwd, const std::string& program, const std::vector<std::string>& words,
           const std::string& input, const std::string& environment) {
    fs::path in = cwd.parent_path() / "stdin.txt", out = cwd.parent_path() / "stdout.txt",
             err = cwd.parent_path() / "stderr.txt";
    write_file(in, input);
    std::string command = windows ? "\"cd /d " : "cd ";
    command += quoted(native(cwd.string()));
    command += " && ";
    if (!windows && !environment.empty()) command += environment + ' ';
    command += quoted(program);
    for (const std::string& w : words) {
        command += ' ';
        command += quoted(w);
    }
    command += " < ";
    command += quoted(native(in.string()));
    command += " > ";
    command += quoted(native(out.string()));
    command += " 2> ";
    command += quoted(native(err.string()));
    if (windows) command += '"';  // cmd /c takes the whole line in one pair of quotes
    int status = std::system(command.c_str());
    // Under Wine on a loaded machine the shell now and then fails to start
    // (-1) or to start the program (9009, "not recognized"): nothing ran,
    // so running it again tests the same thing. velk never exits so.
    for (int again = 0; windows && (status == -1 || status == 9009) && again < 3; ++again)
        status = std::system(command.c_str());
    int code = windows ? status : (status >> 8) & 0xFF;
    auto text = [](std::string t) {  // Windows text mode writes \r\n
        std::erase(t, '\r');
        return t;
    };
    return {code, text(read_file(out)), text(read_file(err))};
}

const fs::file_time_type year_2001 = std::chrono::time_point_cast<fs::file_time_type::duration>(
    clock_type::from_sys(std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2001} / 1 / 1}}));

std::map<std::string, std::string> archived_state(const fs::path& root) {
    return snapshot(root, [](const fs::directory_entry& e) {
        std::string what = summary(contents_of(e), 40);
        // An archive keeps one time per file: a resource fork has none of its
        // own. (The C++ library cannot set a folder's time on Windows, so the
        // fixture's folders have none to compare there.)
        if (e.path().extension() != ".rsrc" && !(windows && e.is_directory()))
            what += " @" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                              fs::last_write_time(e.path()) - year_2001)
                                              .count());
        if (!windows) what += " " + std::to_string(static_cast<int>(e.status().permissions()));
        return what;
    });
}

velk_cli::velk_cli() {
    fs::create_directories(work());
    fs::path src = work() / "src";
    fs::create_directories(src / "docs" / "deep");
    fs::create_directories(src / "empty");
    write_file(src / "docs" / "deep" / "note.txt", "a note\n");
    write_file(src / "docs" / "zero", "");
    write_file(src / "app", "data fork of app");
    write_file(src / "app.rsrc", "resource fork of app");
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of a compressible text\n";
    write_file(src / "text.txt", text);
    write_file(src / "tool.sh", "#!/bin/sh\necho hi\n");
    if (!windows) {
        fs::permissions(src / "tool.sh", fs::perms(0755));
        fs::permissions(src / "docs" / "zero", fs::perms(0600));
    }
    int minute = 0;
    for (const auto& e : std::vector<fs::path>{src / "docs" / "deep" / "note.txt", src / "docs" / "zero", src / "app",
                                               src / "app.rsrc", src / "text.txt", src / "tool.sh",
                                               src / "docs" / "deep", src / "docs", src / "empty", src}) {
        ++minute;
        if (!windows || !fs::is_directory(e)) fs::last_write_time(e, year_2001 + std::chrono::minutes(minute));
    }
}

}  // namespace velmora::test
