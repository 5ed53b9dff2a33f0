#include "app/command_line.h"

namespace velmora::self {

namespace {

bool is(const any::string& word, std::u16string_view text) { return word.wide() == text; }

std::string shown(const any::string& word) { return word.narrow(); }

}  // namespace

command_line parse_command_line(const std::vector<any::string>& words, bool windows) {
    command_line c;
    bool help = false, list = false, check = false;
    auto fail = [&c](std::string why) {
        if (c.error.empty()) c.error = std::move(why);
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const any::string& w = words[i];
        const std::u16string& text = w.wide();
        if (is(w, u"--")) {
            c.has_arguments = true;
            c.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            break;
        }
        if (is(w, u"-q")) {
            c.quiet = true;
        } else if (is(w, u"-y")) {
            c.yes = true;
        } else if (is(w, u"--noexec")) {
            c.no_exec = true;
        } else if (is(w, u"--list")) {
            list = true;
        } else if (is(w, u"--check")) {
            check = true;
        } else if (is(w, u"--help") || is(w, u"-h") || (windows && is(w, u"/?"))) {
            help = true;
        } else if (is(w, u"--target") || text.rfind(u"--target=", 0) == 0) {
            any::string folder;
            if (text.size() > 8) {
                folder = any::string(text.substr(9));
            } else if (i + 1 < words.size()) {
                folder = words[++i];
            }
            if (c.has_target) fail("--target is given twice");
            if (folder.wide().empty()) fail("--target needs a folder");
            c.has_target = true;
            c.target = std::move(folder);
        } else {
            fail((!text.empty() && text[0] == u'-' ? "unknown option " : "unexpected argument ") + shown(w));
        }
    }
    if (list && check) fail("--list and --check go alone");
    if ((list || check) && (c.yes || c.no_exec || c.has_target || c.has_arguments))
        fail(std::string(list ? "--list" : "--check") + " takes no other option but -q");
    if (help)
        c.what = command_line::action::help;
    else if (list)
        c.what = command_line::action::list;
    else if (check)
        c.what = command_line::action::check;
    return c;
}

std::u16string_view windows_tail(std::u16string_view line) {
    std::size_t i = 0;
    if (!line.empty() && line[0] == u'"') {
        const std::size_t close = line.find(u'"', 1);
        i = close == std::u16string_view::npos ? line.size() : close + 1;
    }
    while (i < line.size() && line[i] != u' ' && line[i] != u'\t') ++i;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    return line.substr(i);
}

std::vector<any::string> split_windows_tail(std::u16string_view tail) {
    std::vector<any::string> words;
    std::size_t i = 0;
    for (;;) {
        while (i < tail.size() && (tail[i] == u' ' || tail[i] == u'\t')) ++i;
        if (i == tail.size()) return words;
        std::u16string word;
        bool quoted = false;
        while (i < tail.size() && (quoted || (tail[i] != u' ' && tail[i] != u'\t'))) {
            std::size_t slashes = 0;
            while (i < tail.size() && tail[i] == u'\\') {
                ++slashes;
                ++i;
            }
            if (i < tail.size() && tail[i] == u'"') {
                word.append(slashes / 2, u'\\');
                if (slashes % 2 == 1) {
                    word += u'"';
                } else if (quoted && i + 1 < tail.size() && tail[i + 1] == u'"') {
                    word += u'"';  // "" inside quotes
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                word.append(slashes, u'\\');
                if (slashes == 0) word += tail[i++];
            }
        }
        words.emplace_back(word);
    }
}

std::u16string quote_windows_word(const std::u16string& word) {
    if (!word.empty() && word.find_first_of(u" \t\n\v\"") == std::u16string::npos) return word;
    std::u16string out = u"\"";
    std::size_t slashes = 0;
    for (char16_t c : word) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == u'"' ? slashes * 2 + 1 : slashes, u'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, u'\\');  // before the closing quote
    return out + u"\"";
}

std::string usage_lines(const std::string& program) {
    return "usage: " + program + " [-q] [-y] [--target DIR] [--noexec] [-- ARGS...]\n" + "       " + program +
           " --list | --check | --help\n";
}

std::string usage_text(const std::string& program) {
    return usage_lines(program) +
           "\n"
           "Extracts the archive inside this program: asks where to, shows the\n"
           "progress, asks before it overwrites a file.\n"
           "\n"
           "  -q            no destination question and no progress: extract into\n"
           "                DIR of --target, else the installer's folder, else the\n"
           "                current folder (the other questions still come)\n"
           "  -y            answer Yes to every overwrite question and to the\n"
           "                installer's message\n"
           "  --target DIR  extract into DIR (made when missing); without -q the\n"
           "                destination question offers it\n"
           "  --noexec      an installer extracts and does not run its command; one\n"
           "                that uses a temporary folder then extracts as any other\n"
           "  -- ARGS...    pass ARGS on to the installer's command\n"
           "  --list        list the folders and files (with -q: names only)\n"
           "  --check       decode everything and check every CRC, writing nothing\n"
           "  --help        this text (also -h, and /? on Windows)\n"
           "\n"
           "An installer that runs its command in a temporary folder takes --target\n"
           "only with --noexec; -- ARGS needs an installer that runs a command.\n"
           "Exit codes: 0 done, 1 cancelled, 2 error, 3 out of memory.\n";
}

}  // namespace velmora::self
