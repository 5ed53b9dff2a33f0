#include "create_options.h"

namespace velk {

const option_rule create_option_table[] = {
    {"help", 'h', false},
    {"quiet", 'q', false},
    {"verbose", 'v', false},
    {"force", 'f', false},
    {"method", 'm', true},
    {"order", 0, true},
    {"memory", 0, true},
    {"block-size", 0, true},
    {"filter", 0, true},
    {"no-crc", 0, false},
    {"encrypt", 'e', false},
    {"encrypt-names", 0, false},
    {"passphrase-file", 0, true},
    {"passphrase-fd", 0, true},
    {"solid", 0, false},
    {"per-file", 0, false},
    {"solid-size", 0, true},
    {"threads", 'j', true},
    {"chunk-size", 0, true},
    {"resource-forks", 0, false},
    {"sfx", 0, false},
    {"target", 0, true},
    {"strict", 0, false},
    {"title", 0, true},
    {"message", 0, true},
    {"destination", 0, true},
    {"run", 0, true},
    {"temporary", 0, false},
    {"icon", 0, true},
    {"version-info", 0, true},
    {"admin", 0, false},
    {"exclude", 0, true},
    {"directory", 'C', true},
    {"files-from", 'T', true},
    {"null", 0, false},
};

const std::span<const option_rule> create_options(create_option_table);

const char* const create_usage = "usage: velk create [options] ARCHIVE PATH...\n       velk sfx [options] OUTPUT PATH...\n";
const char* const sfx_usage = "usage: velk sfx [options] OUTPUT PATH...\n       velk create --sfx [options] OUTPUT PATH...\n";
const char* const create_help =
    "\n"
    "Packs files and folders (recursively) with their modification times,\n"
    "attributes and permission bits. sfx (or create --sfx) writes the archive\n"
    "behind a self-extractor stub.\n"
    "\n"
    "  -m, --method=METHOD   sort (default: block sorting), context (the context\n"
    "                        model: smaller or larger, slower) or store\n"
    "      --block-size=SIZE block-sorting block size, a power of two from 1K to 1G\n"
    "                        (default 4M)\n"
    "      --order=N         context model order, 2 to 16 (default 6)\n"
    "      --memory=SIZE     context model memory, a power of two from 64K to 1G\n"
    "                        (default 64M)\n"
    "      --filter=FILTER   branch filter: auto (default: x86 or PowerPC for\n"
    "                        executables), x86, ppc or none\n"
    "      --no-crc          store no CRC-32 of the contents (not with encryption)\n"
    "  -e, --encrypt         encrypt the contents (the passphrase is asked twice\n"
    "                        on the terminal unless given by one of:)\n"
    "      --encrypt-names   encrypt the whole archive, names included\n"
    "      --passphrase-file=FILE   the first line of FILE is the passphrase\n"
    "      --passphrase-fd=N        read the passphrase from descriptor N\n"
    "      --solid           many files per block (default)\n"
    "      --per-file        one block per file\n"
    "      --solid-size=SIZE a new block before SIZE bytes of files (default: 4M\n"
    "                        for context, one block for the others; 0: one block)\n"
    "  -j, --threads=N       pack on N threads (default: the processors, fewer when\n"
    "                        half the memory would not hold their work). Each thread\n"
    "                        takes about 7 times the block size for sort (28M at the\n"
    "                        default), the model memory and twice 32M (or twice the\n"
    "                        solid size when larger) for context (128M at the\n"
    "                        defaults). Any N makes the same archive\n"
    "      --chunk-size=SIZE stored chunk size, 1 to 16M (default 64K)\n"
    "      --resource-forks  a file name.rsrc beside name becomes name's resource fork\n"
    "      --sfx             write a self-extractor\n"
    "      --target=SYSTEM   self-extractor for windows or linux (default: this system)\n"
    "      --title=TEXT      self-extractor: the dialogs' caption\n"
    "      --message=TEXT    self-extractor: shown first, with OK and Cancel\n"
    "      --destination=DIR self-extractor: the folder offered (default: the\n"
    "                        current one); ~ and %NAME% are expanded when it runs\n"
    "      --run=COMMAND     self-extractor: run COMMAND in the destination after\n"
    "                        extracting (/bin/sh -c on Linux, no shell on Windows);\n"
    "                        its exit code becomes the self-extractor's\n"
    "      --temporary       with --run: extract into a new private temporary\n"
    "                        folder, run there, then remove the folder\n"
    "      --icon=FILE       Windows self-extractor: the icon, every image of the\n"
    "                        .ico FILE\n"
    "      --version-info=KEY=VALUE  Windows self-extractor: a text of its\n"
    "                        version block; KEY is ProductName, CompanyName,\n"
    "                        FileDescription, FileVersion, ProductVersion (these\n"
    "                        two dotted numbers, 1.2.3.4), LegalCopyright,\n"
    "                        LegalTrademarks, InternalName, OriginalFilename or\n"
    "                        Comments; may be repeated\n"
    "      --admin           Windows self-extractor: asks for administrator rights\n"
    "  -C, --directory=DIR   find the paths that follow in DIR\n"
    "  -T, --files-from=FILE the paths in FILE (- for standard input), one a line\n"
    "      --null            with -T: the paths are separated by NUL characters\n"
    "      --exclude=PATTERN leave out what PATTERN matches: without '/' any\n"
    "                        name, with '/' the stored path ('*' stays in a\n"
    "                        folder, '**' crosses folders); may be repeated\n"
    "  -f, --force           replace an existing output without asking\n"
    "      --strict          stop at the first entry that cannot be archived\n"
    "\n"
    "Symbolic links to files are followed: the archive holds their targets'\n"
    "contents. Links to folders, FIFOs, sockets and devices are skipped with a\n"
    "message. An entry that cannot be archived (a link to nothing, a file that\n"
    "cannot be read) is skipped with a message naming it; the archive is\n"
    "finished and velk exits with 1. A name that cannot be stored as it is (a\n"
    "backslash on POSIX) is stored repaired, with a warning. Paths are stored\n"
    "as given, relative: a leading / and what comes up to a .. are dropped,\n"
    "with a warning; DIR/ and . stand for the folder's contents.\n"
    "\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -v, --verbose         name every file\n"
    "  -h, --help            this text\n";

}  // namespace velk
