#include "create_options.h"

namespace velk {

const option_rule create_option_table[] = {
    {"help", 0, false},
    {"dereference", 'h', false},
    {"owner", 0, true},
    {"group", 0, true},
    {"numeric-owner", 0, false},
    {"no-recursion", 0, false},
    {"xattrs", 0, false},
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
    {"mtime", 0, true},
    {"clamp-mtime", 0, false},
};

const std::span<const option_rule> create_options(create_option_table);

const char* const create_usage = "usage: velk create [options] ARCHIVE PATH...\n       velk sfx [options] OUTPUT PATH...\n";
const char* const sfx_usage = "usage: velk sfx [options] OUTPUT PATH...\n       velk create --sfx [options] OUTPUT PATH...\n";
const char* const create_help =
    "\n"
    "Packs files, folders and links (recursively) with their modification\n"
    "times, attributes, permission bits and owners. sfx (or create --sfx)\n"
    "writes the archive behind a self-extractor stub. An ARCHIVE (OUTPUT) of\n"
    "- is standard output, which must not be a terminal.\n"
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
    "      --solid-size=SIZE a new block before SIZE bytes of files (default: 8M\n"
    "                        for sort, 4M for context; 0: one block). 8M costs\n"
    "                        -0.8% against one block on the benchmark corpus,\n"
    "                        -0.1% on /usr/share/doc; a file never spans blocks\n"
    "  -j, --threads=N       pack on N threads (default: the processors, fewer when\n"
    "                        half the memory would not hold their work). Each thread\n"
    "                        takes twice 32M (or twice the solid size when larger)\n"
    "                        and about 7 times the block size for sort (92M at the\n"
    "                        defaults) or the model memory for context (128M).\n"
    "                        Any N makes the same archive\n"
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
    "      --no-recursion    store the folders named without what they hold\n"
    "      --exclude=PATTERN leave out what PATTERN matches: without '/' any\n"
    "                        name, with '/' the stored path ('*' stays in a\n"
    "                        folder, '**' crosses folders); may be repeated\n"
    "      --mtime=DATE      store DATE as every time: @SECONDS, or\n"
    "                        YYYY-MM-DD[ HH:MM[:SS]] in UTC or with Z or an\n"
    "                        offset such as +02:00 after it\n"
    "      --clamp-mtime     with --mtime: only the times after DATE become DATE;\n"
    "                        SOURCE_DATE_EPOCH (seconds), when set and no --mtime\n"
    "                        is given, clamps the times so\n"
    "  -f, --force           replace an existing output without asking\n"
    "      --strict          stop at the first entry that cannot be archived\n"
    "  -h, --dereference     follow symbolic links: store what they lead to\n"
    "      --owner=NAME[:ID] store NAME (and ID, else its number here, or a bare\n"
    "                        number) as every entry's owner\n"
    "      --group=NAME[:ID] the same for the group\n"
    "      --numeric-owner   store owners and groups by number only\n"
    "      --xattrs          store extended attributes (the user namespace and\n"
    "                        POSIX ACLs; extract --xattrs gives them back)\n"
    "\n"
    "Symbolic links are stored as links, with their text as it is (a link\n"
    "named itself, to nothing or leading outside too; LINK/ stands for the\n"
    "contents of the folder it leads to); with -h the archive holds their\n"
    "targets' contents instead, and links to folders are skipped. A file\n"
    "with several names is stored once: its other names are hard links to\n"
    "the first. Readers that know no links (older ones) leave them out.\n"
    "On Windows links are followed. FIFOs, sockets and devices are skipped\n"
    "with a message. An entry that cannot be archived (a missing path, a\n"
    "file or folder that cannot be read) is skipped with a message naming\n"
    "it; the archive is finished, its last line says how many entries it\n"
    "lacks, and velk exits with 1 (--strict: nothing is written). A file that\n"
    "changes while it is read is stored at the size it had when examined,\n"
    "cut there or padded with zeros, with a warning; one of size 0 then (as\n"
    "the files of /proc say) is stored empty. A name that cannot be stored\n"
    "as it is (a backslash on POSIX) is stored repaired, with a warning.\n"
    "Paths are stored as given, relative: a leading / and what comes up to a\n"
    ".. are dropped, with a warning (once); DIR/ and . stand for the\n"
    "folder's contents. A path named again (itself, or inside a folder also\n"
    "named, as find lists them) is stored once, with one note for all.\n"
    "\n"
    "  -q, --quiet           no progress, no summary\n"
    "  -v, --verbose         name every file\n"
    "      --help            this text\n";

}  // namespace velk
