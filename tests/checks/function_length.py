#!/usr/bin/env python3
"""Fails on a function of the product longer than 80 lines.

Usage: function_length.py SOURCE_ROOT

A function's length counts its lines from the first line of its declaration (the line
with its return type, or its `template <...>` line) to the line of its closing brace,
both included. Comments, strings and preprocessor lines are blanked first, so braces in
them count for nothing; namespaces, extern "C" blocks and class bodies are looked into,
and a member function defined in its class counts as a function of its own. A lambda or
a local class inside a function is part of that function; a lambda at namespace scope
counts as a function. Braced initialisers (tables of data) are not functions.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_tree  # noqa: E402

MAX_LINES = 80

# Functions that are tables of controls: one creation call per control with its place,
# caption and look, and no decision in between, which splitting would scatter over
# several functions. (file, name) -> why. None today: the main window builds its
# controls page by page.
TABLES_OF_CONTROLS = {}

_NAMESPACE = re.compile(r"^(inline\s+)?namespace\b[\w\s:]*$")
_EXTERN_C = re.compile(r'^extern\s*"\s*"$')
_TYPE = re.compile(r"\b(class|struct|union|enum)\b")
_ACCESS = re.compile(r"^(?:(?:public|private|protected)\s*:(?!:)\s*)+")
# What may follow a function's parameter list before its body.
_QUALIFIERS = re.compile(r"(?:\s*(?:const|volatile|noexcept|override|final|mutable|try|&&|&))*\s*")
_INIT_LIST = re.compile(r"^\s*:(?!:)")
_TYPE_NAME = re.compile(r"\b(?:class|struct|union)\s+(?:\w+\s+)*?([^\W\d]\w*)\s*(?:final\s*)?(?::(?!:)|$)")
_NAME = re.compile(r"((?:[^\W\d]\w*\s*::\s*)*~?\s*(?:operator\s*(?:\(\s*\)|[^\s(]+)|[^\W\d]\w*))\s*$")
_LAMBDA_VARIABLE = re.compile(r"([^\W\d]\w*)\s*(?:=|\{|\()\s*\[[^\]]*\]\s*$")


def _matching(code, i, open_char, close_char):
    """The index of the bracket closing the one at i (len(code) when it never closes)."""
    depth = 0
    for j in range(i, len(code)):
        if code[j] == open_char:
            depth += 1
        elif code[j] == close_char:
            depth -= 1
            if depth == 0:
                return j
    return len(code)


def _opening_paren(header, close):
    depth = 0
    for j in range(close, -1, -1):
        if header[j] == ")":
            depth += 1
        elif header[j] == "(":
            depth -= 1
            if depth == 0:
                return j
    return -1


def _after_parameters(tail):
    """Whether `tail` may stand between a function's parameter list and its body."""
    arrow = tail.find("->")
    if arrow >= 0:
        tail = tail[:arrow]
    return _QUALIFIERS.fullmatch(tail) is not None


def _classify(header):
    """What a "{" after `header` opens, and its name: "namespace" (also extern "C"),
    "type", "function", "member_init" (a member's braces in a constructor's initialiser
    list: the body comes later) or "data" (a braced initialiser)."""
    h = _ACCESS.sub("", header.strip())
    flat = " ".join(h.split())
    if _NAMESPACE.match(flat) or _EXTERN_C.match(flat):
        return "namespace", None
    close = h.rfind(")")
    if close >= 0:
        tail = h[close + 1:]
        if _after_parameters(tail):
            return "function", _function_name(h, close)
        if _INIT_LIST.match(tail):
            if tail.rstrip().endswith("}"):
                return "function", _function_name(h, close)
            return "member_init", None
    if _TYPE.search(h) and "=" not in h:
        m = _TYPE_NAME.search(h)
        return "type", m.group(1) if m else None
    return "data", None


def _function_name(h, close):
    """The name of the function whose parameter list closes at h[close]."""
    # After a constructor's initialiser list, the parameter list is the first top-level
    # parentheses followed by ":".
    m = re.search(r"\)\s*:(?!:)", h)
    if m and m.start() < close:
        close = m.start()
    opening = _opening_paren(h, close)
    before = h[:opening] if opening >= 0 else h
    if before.rstrip().endswith("]"):
        v = _LAMBDA_VARIABLE.search(before)
        return (v.group(1) if v else "") + " (lambda)"
    n = _NAME.search(before)
    return re.sub(r"\s+", "", n.group(1)) if n else "?"


def functions(text):
    """(name, first line, last line) of every function of a C/C++ source."""
    code = source_tree.blank(text, strings=True, directives=True)
    found = []
    scopes = []  # names of the enclosing classes (None for a namespace)
    header_start = 0
    i = 0
    n = len(code)
    while i < n:
        c = code[i]
        if c == ";":
            header_start = i + 1
        elif c == "}":
            if scopes:
                scopes.pop()
            header_start = i + 1
        elif c == "{":
            header = code[header_start:i]
            kind, name = _classify(header)
            if kind in ("namespace", "type"):
                scopes.append(name if kind == "type" else None)
                header_start = i + 1
            elif kind == "member_init":
                i = _matching(code, i, "{", "}") + 1
                continue
            else:
                end = _matching(code, i, "{", "}")
                if kind == "function":
                    lead = len(header) - len(header.lstrip())
                    access = _ACCESS.match(header.lstrip())
                    start = header_start + lead + (access.end() if access else 0)
                    first = code.count("\n", 0, start) + 1
                    last = code.count("\n", 0, min(end, n)) + 1
                    classes = [s for s in scopes if s]
                    full = "::".join(classes + [name]) if classes and "::" not in name else name
                    found.append((full, first, last))
                i = end + 1
                header_start = i
                continue
        i += 1
    return found


def long_functions(root, limit=MAX_LINES, allowed=None):
    """Lines "file:line: name is N lines" for every function over the limit."""
    allowed = TABLES_OF_CONTROLS if allowed is None else allowed
    failures = []
    for rel in source_tree.product_files(root):
        for name, first, last in functions(source_tree.read_source(root, rel)):
            length = last - first + 1
            if length > limit and (rel, name) not in allowed:
                failures.append("%s:%d: %s is %d lines (at most %d)" % (rel, first, name, length, limit))
    return failures


def main(argv):
    if len(argv) != 2:
        print("usage: function_length.py SOURCE_ROOT", file=sys.stderr)
        return 2
    failures = long_functions(argv[1])
    for f in failures:
        print(f)
    if failures:
        print("%d function(s) longer than %d lines" % (len(failures), MAX_LINES))
        return 1
    excepted = ", ".join("%s %s" % k for k in sorted(TABLES_OF_CONTROLS))
    print("no function is longer than %d lines%s"
          % (MAX_LINES, " (tables of controls excepted: %s)" % excepted if excepted else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
