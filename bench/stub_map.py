#!/usr/bin/env python3
"""Where a stub's bytes come from, read from the map its link writes.

Usage: bench/stub_map.py MAP [N]
       bench/stub_map.py --ours MAP    (prints only our code's bytes)

Sums the input sections that take room in the file (not .bss, not debug
sections) by library, and splits them into our code (the velmora libraries
and the stub's own objects) and the runtime (C and C++ runtime, import
stubs, resources). Prints the N largest libraries (default 15).
"""
import collections
import re
import sys

ENTRY = re.compile(r'^ (\.\S+|COMMON)\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S.*)$')
NAME_ONLY = re.compile(r'^ (\.\S+|COMMON)\s*$')
CONTINUED = re.compile(r'^\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S.*)$')
NOT_IN_FILE = ('.bss', '.tbss', 'COMMON', '.debug', '.comment', '.note.stapsdt')


def sections(path):
    started = False
    pending = None
    for line in open(path, errors='replace'):
        line = line.rstrip('\n')
        if line.startswith('Linker script and memory map'):
            started = True
            continue
        if not started:
            continue
        m = NAME_ONLY.match(line)
        if m:
            pending = m.group(1)
            continue
        m = ENTRY.match(line)
        if m:
            name, address, size, source = m.groups()
            pending = None
        elif pending:
            m = CONTINUED.match(line)
            name, pending = pending, None
            if not m:
                continue
            address, size, source = m.groups()
        else:
            continue
        size = int(size, 16)
        if size and int(address, 16) and not name.startswith(NOT_IN_FILE):
            yield name, size, source


def main():
    args = sys.argv[1:]
    only_ours = args[:1] == ['--ours']
    if only_ours:
        args = args[1:]
    path = args[0]
    top = int(args[1]) if len(args) > 1 else 15
    by_library = collections.Counter()
    by_side = collections.Counter()
    for name, size, source in sections(path):
        library = re.sub(r'\(.*\)$', '', source).split('/')[-1]
        own_object = 'velk-sfx.dir' in source and not library.endswith('.res')
        if own_object:
            library = 'the stub\'s own objects'
        ours = own_object or 'velmora' in library
        by_library[library] += size
        by_side['ours' if ours else 'runtime'] += size
    if only_ours:
        print(by_side['ours'])
        return
    total = sum(by_side.values())
    print(f'{path}: {total:,} bytes of sections in the file')
    for side in ('ours', 'runtime'):
        print(f'  {side:8s} {by_side[side]:>10,}')
    print('  largest libraries:')
    for library, size in by_library.most_common(top):
        print(f'  {size:>10,}  {library}')


if __name__ == '__main__':
    main()
