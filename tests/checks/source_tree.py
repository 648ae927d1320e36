"""The product's source files and a small C/C++ lexer, shared by the host-side checks
(include_direction.py, function_length.py).

Product sources are every .h, .c and .cpp file of the source tree outside the folders
below; each belongs to the top folder it lies in.
"""

import os

SOURCE_SUFFIXES = (".h", ".c", ".cpp")
# Folders of the tree that are not the product: tests, tools and build output (build/,
# and build-* folders beside it); hidden folders neither.
NOT_PRODUCT = {"tests", "scripts", "build"}


def product_files(root):
    """Paths (relative to root, with "/") of the product's sources, sorted."""
    found = []
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in NOT_PRODUCT and not d.startswith(".")
                       and not d.startswith("build-")]
            rel = ""
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                found.append(rel + "/" + name if rel else name)
    return sorted(found)


def top_folder(rel_path):
    """The top folder of a path relative to the root ("" for a file at the top)."""
    parts = rel_path.split("/")
    return parts[0] if len(parts) > 1 else ""


def read_source(root, rel_path):
    with open(os.path.join(root, rel_path), encoding="utf-8", errors="replace") as f:
        return f.read()


def _raw_string_start(text, i):
    """At a '"' at i: the length of a raw-string prefix before it (R, u8R, LR...), or 0."""
    if i == 0 or text[i - 1] != "R":
        return 0
    j = i - 1
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] == "_"):
        j -= 1
    return i - j if text[j:i] in ("R", "u8R", "uR", "UR", "LR") else 0


def _digit_separator(text, i):
    """A "'" at i that separates digits of a number (1'000) rather than opening a char."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] in "_.'"):
        j -= 1
    return j < i and text[j].isdigit()


def blank(text, strings=True, directives=False):
    """The text with every comment replaced by spaces; with `strings`, the insides of
    string and character literals too (their quotes stay); with `directives`, every
    preprocessor line (and its continuation lines). Newlines stay where they are, so
    line numbers and columns hold."""
    out = list(text)
    n = len(text)
    i = 0
    line_start = True  # only spaces since the last newline

    def wipe(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if line_start and c == "#" and directives:
            j = i
            while j < n and text[j] != "\n":
                if text[j] == "\\" and j + 1 < n and text[j + 1] == "\n":
                    j += 2
                    continue
                if text.startswith("/*", j):  # a comment inside the directive may span lines
                    end = text.find("*/", j + 2)
                    j = n if end < 0 else end + 2
                    continue
                j += 1
            wipe(i, j)
            i = j
            continue
        if not c.isspace():
            line_start = False
        if text.startswith("//", i):
            j = i
            while j < n and text[j] != "\n":
                if text[j] == "\\" and j + 1 < n and text[j + 1] == "\n":
                    j += 2
                    continue
                j += 1
            wipe(i, j)
            i = j
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            j = n if end < 0 else end + 2
            wipe(i, j)
            i = j
            continue
        if c == '"' and _raw_string_start(text, i):
            close = text.find("(", i)
            delim = text[i + 1:close] if close >= 0 else ""
            end = text.find(")" + delim + '"', close + 1) if close >= 0 else -1
            j = n if end < 0 else end + len(delim) + 2
            if strings:
                wipe(i + 1, j - 1)
            i = j
            continue
        if c == '"' or (c == "'" and not _digit_separator(text, i)):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j, n - 1)
            if strings:
                wipe(i + 1, j)
            i = j + 1
            continue
        i += 1
    return "".join(out)
