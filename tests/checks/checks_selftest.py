#!/usr/bin/env python3
"""The include-direction and function-length checks on small trees made in a temporary
folder. Usage: checks_selftest.py [IncludeDirectionTest | FunctionLengthTest]"""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import function_length  # noqa: E402


def make_tree(files):
    root = tempfile.mkdtemp(prefix="qelmo-checks-")
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text).lstrip("\n"))
    return root


def run_check(script, root):
    """(exit code, printed lines) of a check run on root, as CTest runs it."""
    p = subprocess.run([sys.executable, os.path.join(HERE, script), root], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, universal_newlines=True)
    return p.returncode, p.stdout.splitlines()


# A tree that follows the layers: each folder includes its own and lower levels only;
# includes in comments and strings, and <system> includes, are not includes of ours.
LAYERED = {
    "base/handles.h": "#pragma once\n#include <windows.h>\n",
    "resources/resource_ids.h": "#pragma once\n",
    "http/http_client.h": '#pragma once\n#include "base/handles.h"\n',
    "ui/kit.h": '#pragma once\n#include "base/handles.h"\n#include "resources/resource_ids.h"\n',
    "engine/download_engine.h": '#pragma once\n#include "http/http_client.h"\n',
    "engine/xldl/transfer.cpp": """
        #include "transfer.h"
        #include "engine/download_engine.h"
        #include "http/http_client.h"
        """,
    "engine/xldl/transfer.h": "#pragma once\n",
    "state/app_state.h": '#pragma once\n#include "engine/download_engine.h"\n',
    "deploy/deployment.cpp": """
        #include "deploy/deployment.h"
        #include "state/app_state.h"
        // #include "app/main_window.h" was here before the callback
        /* #include "catalogue/catalogue.h"
        #include "app/navigation.h" */
        const char* kNote = "#include \\"app/main_window.h\\"";
        """,
    "deploy/deployment.h": "#pragma once\n",
    "catalogue/catalogue.h": '#pragma once\n#include "state/app_state.h"\n#include "ui/kit.h"\n',
    "backup/file_walk.c": '#include "base/handles.h"\n',
    "app/main.cpp": """
        #include "app/main_window.h"
        #include "backup/file_walk.h"
        #include "catalogue/catalogue.h"
        #include "deploy/deployment.h"
        #include "resources/resource_ids.h"
        """,
    "app/main_window.h": "#pragma once\n",
    "tests/unit/any_test.cpp": '#include "app/main_window.h"\n#include "tests/support/x.h"\n',
    "scripts/tool.c": '#include "app/main.h"\n',
}


class IncludeDirectionTest(unittest.TestCase):
    def check(self, extra):
        files = dict(LAYERED)
        files.update(extra)
        root = make_tree(files)
        self.addCleanup(shutil.rmtree, root)
        return run_check("include_direction.py", root)

    def test_a_tree_that_follows_the_layers_passes(self):
        code, lines = self.check({})
        self.assertEqual(code, 0, "\n".join(lines))

    def test_each_include_against_the_layers_fails_naming_file_and_line(self):
        cases = [
            ("wrong way", {"deploy/x.cpp": '#include "deploy/deployment.h"\n\n#include "app/y.h"\n'},
             'deploy/x.cpp:3: #include "app/y.h": deploy (level 5) may not include app (level 6)'),
            ("wrong way, from below", {"base/platform.cpp": '#include "base/handles.h"\n#include "ui/kit.h"\n'},
             'base/platform.cpp:2: #include "ui/kit.h": base (level 1) may not include ui (level 2)'),
            ("same level", {"catalogue/main_road.cpp": '#include "catalogue/catalogue.h"\n#include "deploy/d.h"\n'},
             'catalogue/main_road.cpp:2: #include "deploy/d.h": catalogue and deploy are of one level (5)'),
            ("wrong way, lowest", {"resources/ids.h": '#pragma once\n  #  include "base/handles.h"\n'},
             'resources/ids.h:2: #include "base/handles.h": resources (level 0) may not include base (level 1)'),
            ("same level, below the subsystems", {"http/x.cpp": '#include "ui/kit.h"\n'},
             'http/x.cpp:1: #include "ui/kit.h": http and ui are of one level (2)'),
            ("unknown folder included", {"app/tray.cpp": '// tray\n\n\n#include "net/socket.h"\n'},
             'app/tray.cpp:4: #include "net/socket.h": the folder "net" is not in the table'),
            ("a test's file included", {"ui/kit.cpp": '#include "tests/support/x.h"\n'},
             'ui/kit.cpp:1: #include "tests/support/x.h": the folder "tests" is not in the table'),
            ("file in an unknown folder", {"net/socket.cpp": '#include "base/handles.h"\n'},
             'net/socket.cpp:1: the folder "net" is not in the table'),
            ("file at the top", {"loose.cpp": "int x;\n"}, 'loose.cpp:1: the folder "." is not in the table'),
        ]
        for name, extra, expected in cases:
            with self.subTest(name):
                code, lines = self.check(extra)
                self.assertEqual(code, 1, "\n".join(lines))
                found = [l for l in lines if ": " in l and not l[0].isdigit()]
                self.assertEqual(len(found), 1, "\n".join(lines))
                self.assertTrue(found[0].startswith(expected), found[0])


def function_of(name, lines, indent=""):
    """A function `name` of exactly `lines` lines."""
    assert lines >= 2
    return (indent + "int %s(int a) {\n" % name + (indent + "    a += 1;\n") * (lines - 2) + indent + "}\n")


class FunctionLengthTest(unittest.TestCase):
    def test_finds_each_function_with_its_lines(self):
        source = textwrap.dedent("""
            // A comment with { braces } and "quotes".
            #include "x.h"
            #define OPEN {
            #define TABLE(x) { x, \\
                               x }
            namespace outer {
            namespace {

            /* } a brace in a block comment */
            const char* kText = "}}} {";
            const char kBrace = '{';
            const int kTable[] = {
                1, 2,
            };

            template <typename T>
            T twice(T v) {
                auto add = [&](T w) { return w + v; };
                struct Local { int f() { return 1; } };
                return add(v) + Local().f();
            }

            }  // namespace

            class Widget : public Base {
            public:
                Widget(int a) : a_{a}, b_(a) {
                    OPEN
                }
                int size() const { return a_; }
                struct Inner {
                    void grow() {
                        ++n;
                    }
                    int n{0};
                };

            private:
                int a_, b_;
            };

            LRESULT CALLBACK Widget::proc(HWND h) {
                const char* raw = R"x(} { ")x";
                return 0;
            }
            }  // namespace outer

            extern "C" {
            int __stdcall XL_Init(void) {
                return 1;
            }
            }

            extern "C" int exported(void) { return 0; }

            const auto on_click = [](int id) {
                return id;
            };
            """).lstrip("\n")
        got = function_length.functions(source)
        self.assertEqual(got, [
            ("twice", 16, 21),
            ("Widget::Widget", 27, 29),
            ("Widget::size", 30, 30),
            ("Widget::Inner::grow", 32, 34),
            ("Widget::proc", 42, 45),
            ("XL_Init", 49, 51),
            ("exported", 54, 54),
            ("on_click (lambda)", 56, 58),
        ])

    def check(self, files):
        root = make_tree(files)
        self.addCleanup(shutil.rmtree, root)
        return run_check("function_length.py", root)

    def test_eighty_lines_pass_and_eighty_one_fail_naming_file_and_line(self):
        code, lines = self.check({"http/a.cpp": "namespace {\n\n" + function_of("ok", 80) + "}\n"})
        self.assertEqual(code, 0, "\n".join(lines))
        code, lines = self.check({
            "http/a.cpp": "namespace {\n\n" + function_of("ok", 80) + "}\n",
            "deploy/b.cpp": "// b\n" + function_of("too_long", 81),
            "ui/c.h": "struct C {\n" + function_of("member", 90, "    ") + "};\n",
        })
        self.assertEqual(code, 1, "\n".join(lines))
        self.assertEqual(lines[:2], ["deploy/b.cpp:2: too_long is 81 lines (at most 80)",
                                     "ui/c.h:2: C::member is 90 lines (at most 80)"])

    def test_a_table_of_data_is_no_function(self):
        rows = "".join('    {"row", %d},\n' % i for i in range(100))
        code, lines = self.check({"catalogue/t.cpp": "const Row kRows[] = {\n" + rows + "};\n"})
        self.assertEqual(code, 0, "\n".join(lines))

    def test_only_the_allowed_table_of_controls_may_be_longer(self):
        root = make_tree({
            "app/main_window.cpp": function_of("build", 150) + function_of("wire", 81),
            "app/other.cpp": function_of("build", 81),
        })
        self.addCleanup(shutil.rmtree, root)
        table = {("app/main_window.cpp", "build"): "a table of controls"}
        with mock.patch.dict(function_length.TABLES_OF_CONTROLS, table, clear=True):
            failures = function_length.long_functions(root)
        self.assertEqual(failures, ["app/main_window.cpp:151: wire is 81 lines (at most 80)",
                                    "app/other.cpp:1: build is 81 lines (at most 80)"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv, verbosity=2)
