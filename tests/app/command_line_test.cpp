#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/destination.h"
#include "io/path.h"
#include "support/temp_dir.h"

namespace velmora::self {
namespace {

std::vector<any::string> words(const std::vector<std::u16string>& texts) {
    std::vector<any::string> out;
    for (const auto& t : texts) out.emplace_back(t);
    return out;
}

std::vector<std::u16string> texts(const std::vector<any::string>& words) {
    std::vector<std::u16string> out;
    for (const auto& w : words) out.push_back(w.wide());
    return out;
}

using action = command_line::action;

TEST(command_line, every_option_and_what_is_refused) {
    struct {
        std::vector<std::u16string> words;
        bool windows;
        std::string error;  // the start of it; empty: understood
        action what;
        bool quiet, yes, no_exec;
        std::u16string target;  // empty: none
        std::vector<std::u16string> arguments;
    } cases[] = {
        {{}, false, "", action::extract, false, false, false, u"", {}},
        {{u"-q"}, false, "", action::extract, true, false, false, u"", {}},
        {{u"-y", u"--noexec"}, false, "", action::extract, false, true, true, u"", {}},
        {{u"--target", u"dir one", u"-q"}, false, "", action::extract, true, false, false, u"dir one", {}},
        {{u"--target=x/y"}, false, "", action::extract, false, false, false, u"x/y", {}},
        {{u"--", u"a", u"-q", u"--bogus"}, false, "", action::extract, false, false, false, u"", {u"a", u"-q", u"--bogus"}},
        {{u"--list"}, false, "", action::list, false, false, false, u"", {}},
        {{u"-q", u"--check"}, false, "", action::check, true, false, false, u"", {}},
        {{u"--help"}, false, "", action::help, false, false, false, u"", {}},
        {{u"-h", u"-q"}, false, "", action::help, true, false, false, u"", {}},
        {{u"/?"}, true, "", action::help, false, false, false, u"", {}},
        // Refused: nothing is extracted or run.
        {{u"/?"}, false, "unexpected argument /?", action::extract, false, false, false, u"", {}},
        {{u"-Q"}, false, "unknown option -Q", action::extract, false, false, false, u"", {}},
        {{u"-q", u"x"}, false, "unexpected argument x", action::extract, true, false, false, u"", {}},
        {{u"-q "}, false, "unknown option -q ", action::extract, false, false, false, u"", {}},
        {{u"--help", u"--bogus"}, false, "unknown option --bogus", action::help, false, false, false, u"", {}},
        {{u"--target"}, false, "--target needs a folder", action::extract, false, false, false, u"", {}},
        {{u"--target="}, false, "--target needs a folder", action::extract, false, false, false, u"", {}},
        {{u"--target", u"a", u"--target", u"b"}, false, "--target is given twice", action::extract, false, false,
         false, u"b", {}},
        {{u"--list", u"--check"}, false, "--list and --check go alone", action::list, false, false, false, u"", {}},
        {{u"--check", u"-y"}, false, "--check takes no other option but -q", action::check, false, true, false, u"",
         {}},
        {{u"--list", u"--", u"a"}, false, "--list takes no other option but -q", action::list, false, false, false,
         u"", {u"a"}},
    };
    for (const auto& c : cases) {
        const command_line l = parse_command_line(words(c.words), c.windows);
        std::string shown;
        for (const auto& w : c.words) shown += any::string(w).narrow() + std::string("|");
        EXPECT_EQ(l.error, c.error) << shown;
        if (!c.error.empty()) continue;
        EXPECT_EQ(l.what, c.what) << shown;
        EXPECT_EQ(l.quiet, c.quiet) << shown;
        EXPECT_EQ(l.yes, c.yes) << shown;
        EXPECT_EQ(l.no_exec, c.no_exec) << shown;
        EXPECT_EQ(l.has_target, !c.target.empty()) << shown;
        EXPECT_EQ(l.target.wide(), c.target) << shown;
        EXPECT_EQ(texts(l.arguments), c.arguments) << shown;
    }
}

// The C runtime's rules, both ways: what the tail splits into, and a word
// quoted that splits back into itself.
TEST(command_line, windows_words_split_and_quote_as_the_runtime_does) {
    struct {
        std::u16string tail;
        std::vector<std::u16string> words;
    } cases[] = {
        {u"", {}},
        {u"  -q  ", {u"-q"}},
        {u"--target \"C:\\Program Files\\Acme\" -q", {u"--target", u"C:\\Program Files\\Acme", u"-q"}},
        {u"a\\\\\\\"b \"c d\"e", {u"a\\\"b", u"c de"}},
        {u"\"a\\\\\" b", {u"a\\", u"b"}},
        {u"x\\y\\\\ \"\"", {u"x\\y\\\\", u""}},
        {u"\"a \"\"b\"\" c\"", {u"a \"b\" c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts(split_windows_tail(c.tail)), c.words) << any::string(c.tail).narrow();
    }
    EXPECT_EQ(windows_tail(u"\"C:\\a b\\setup.exe\"  --list -q"), u"--list -q");
    EXPECT_EQ(windows_tail(u"setup.exe --list"), u"--list");
    EXPECT_EQ(windows_tail(u"setup.exe"), u"");
    for (std::u16string word : {u"plain", u"", u"two words", u"tab\there", u"quote\"inside", u"end\\", u"a b\\",
                                u"\\\\server\\share\\", u"x\\\"y", u"C:\\Program Files\\"}) {
        const std::u16string quoted = quote_windows_word(word);
        EXPECT_EQ(texts(split_windows_tail(quoted)), std::vector<std::u16string>{word}) << any::string(quoted).narrow();
        EXPECT_EQ(texts(split_windows_tail(quoted + u" next")), (std::vector<std::u16string>{word, u"next"}));
    }
    EXPECT_EQ(quote_windows_word(u"plain"), u"plain");
}

constexpr bool windows = io::path::separator == u'\\';

// What a paste or a slip adds is removed before the folder is made: quotes
// ("Copy as path"), blanks around, and on Windows the trailing spaces and
// dots that the system would drop from each name.
TEST(destination, the_text_is_cleaned_before_use) {
    struct {
        std::u16string typed;
        std::u16string posix;
        std::u16string win32;
    } cases[] = {
        {u"", u"", u""},
        {u"  ", u"", u""},
        {u"\"\"", u"", u""},
        {u"\"C:\\Setup\\out\"", u"C:\\Setup\\out", u"C:\\Setup\\out"},
        {u"'/srv/a b'", u"/srv/a b", u"'/srv/a b'"},
        {u" \"/x\" ", u"/x", u"/x"},
        {u"\"half", u"\"half", u"\"half"},
        {u"C:\\t11\\Foo ", u"C:\\t11\\Foo", u"C:\\t11\\Foo"},
        {u"C:\\t11\\Foo .\\Files..", u"C:\\t11\\Foo .\\Files..", u"C:\\t11\\Foo\\Files"},
        {u"..\\x.\\.", u"..\\x.\\.", u"..\\x\\."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(destination::cleaned(any::string(c.typed)).wide(), windows ? c.win32 : c.posix)
            << any::string(c.typed).narrow();
    }
}

// A folder in the way names the reason, and the part of the chain that was
// made is taken away again; what was there before stays.
TEST(destination, a_chain_that_cannot_be_made_says_why_and_leaves_nothing) {
    test::temp_dir root;
    const io::path base = io::path::from_system(any::string(root.path().u16string()));
    io::path blocker = base;
    blocker.append(any::string(u"blocker"));
    io::path made = base;
    made.append(any::string(u"new"));
    {
        std::ofstream(root.path() / "blocker") << "a file";
    }
    destination::made_folders folders;
    io::path target = made;
    target.append(any::string(u"blocker"));
    EXPECT_EQ(destination::make(target.text(), folders), "");
    EXPECT_EQ(folders.paths.size(), 2u);
    io::path below = blocker;
    below.append(any::string(u"sub"));
    destination::made_folders none;
    EXPECT_EQ(destination::make(below.text(), none), std::string(blocker.text().narrow()) + " is a file, not a folder.");
    EXPECT_TRUE(none.paths.empty());
    folders.remove_empty();
    EXPECT_FALSE(std::filesystem::exists(root.path() / "new"));
    EXPECT_TRUE(std::filesystem::exists(root.path() / "blocker"));
    if (windows) {
        // A drive that does not exist (the tests' Wine has none past Z:
        // but the ones it maps; Q: is not among them by default).
        destination::made_folders on_drive;
        const std::string problem = destination::make(any::string(u"Q:\\Setup\\out"), on_drive);
        if (!std::filesystem::exists("Q:\\")) {
            EXPECT_EQ(problem, "The drive Q: does not exist.");
        }
    }
}

}  // namespace
}  // namespace velmora::self
