#!/usr/bin/env python3
"""Fails on an #include of the product that runs against the direction of the layers.

Usage: include_direction.py SOURCE_ROOT

Every `#include "..."` of every product source (see source_tree.py) is read; the
included file's folder is the top folder of its path (a name found beside the including
file belongs to that file's folder). A folder may include its own folder and folders of
lower levels only; folders of one level never include each other. A product file in a
folder that is not in the table, or an include of such a folder, fails too: a new folder
is placed in the table first. Each failure is printed as file:line and the include.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_tree  # noqa: E402

# The layers, lowest first. resources holds only ids and data; base holds the platform
# pieces every other folder uses and includes nothing of ours but resource ids. http and
# ui build on base; the download engine (engine/xldl with it) on http; state is the
# program's state record; the three subsystems use the state; app (the main window, its
# handlers, navigation, tray, start-up) sits on top of everything.
LEVELS = {
    "resources": 0,
    "base": 1,
    "http": 2,
    "ui": 2,
    "engine": 3,
    "state": 4,
    "catalogue": 5,
    "deploy": 5,
    "backup": 5,
    "app": 6,
}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]*)"', re.MULTILINE)


def included_folder(root, including, target):
    """The top folder of the file an `#include "target"` in `including` names."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target)).replace(os.sep, "/")
    if not beside.startswith("../") and os.path.isfile(os.path.join(root, beside)):
        return source_tree.top_folder(beside)
    return source_tree.top_folder(os.path.normpath(target).replace(os.sep, "/"))


def wrong_way_includes(root):
    """Lines "file:line: message" for every include against the table."""
    failures = []
    for rel in source_tree.product_files(root):
        folder = source_tree.top_folder(rel)
        if folder not in LEVELS:
            failures.append("%s:1: the folder \"%s\" is not in the table of layers" % (rel, folder or "."))
            continue
        text = source_tree.blank(source_tree.read_source(root, rel), strings=False)
        for m in INCLUDE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            target = m.group(1)
            other = included_folder(root, rel, target)
            where = '%s:%d: #include "%s": ' % (rel, line, target)
            if other == folder:
                continue
            if other not in LEVELS:
                failures.append(where + "the folder \"%s\" is not in the table of layers" % (other or "."))
            elif LEVELS[other] == LEVELS[folder]:
                failures.append(where + "%s and %s are of one level (%d) and never include each other"
                                % (folder, other, LEVELS[folder]))
            elif LEVELS[other] > LEVELS[folder]:
                failures.append(where + "%s (level %d) may not include %s (level %d), a level above it"
                                % (folder, LEVELS[folder], other, LEVELS[other]))
    return failures


def main(argv):
    if len(argv) != 2:
        print("usage: include_direction.py SOURCE_ROOT", file=sys.stderr)
        return 2
    root = argv[1]
    failures = wrong_way_includes(root)
    for f in failures:
        print(f)
    checked = len(source_tree.product_files(root))
    if failures:
        print("%d include(s) against the direction of the layers in %d files" % (len(failures), checked))
        return 1
    print("every include of %d files follows the layers" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
