#!/usr/bin/env python3
"""The folder layering of the sources, checked on the include lines.

  scripts/check-layering.py [--root DIR]   check a tree (default: this repository)
  scripts/check-layering.py --self-test    check the checker on its fixture trees, and
                                           the link rules of cmake/orvel.cmake on theirs

Every #include of a repository header ("platform/engine/time.h") is checked
against the layering:

  - platform never includes kavrin, veyla, servers, testing, tools or tests;
    inside platform a folder includes only folders before it in PLATFORM_ORDER
    (files, then the engine from its math up, then the device interfaces);
  - kavrin and veyla never include each other; the one exception is the
    shared AR flag, SHARED_FLAG, which kavrin may include;
  - a server includes only platform and its own folder: the reference peers
    do not depend on client code (their tests may drive the real clients);
  - testing includes only platform; tools include only platform and their
    own folder;
  - only tests, test support, executables and simulated implementations
    include the simulated handset (platform/sim) or a simulated
    implementation (a source of an orvel_sim_library target, or a header
    named sim_*); the apps' libraries and the platform interfaces see only
    the interfaces;
  - code that is not test code never includes test support.

The link side (cmake/orvel.cmake, orvel_check_links) fails the configuration
when a library links a simulated implementation or test support, or when the
link graph crosses the same folder rules; --self-test checks both.

A file's role comes from the CMakeLists.txt of its folder: sources of
orvel_test, orvel_test_library and orvel_bench are test code, sources of
orvel_executable are executables, sources of orvel_sim_library simulated
implementations, everything else library code. A header has the role of the
source of the same name; a header without one is test code when its name says
so (*_test*, test_*, *_fixture*, fake_*), a simulated implementation when it
is named sim_*, library code otherwise. tests/, bench/ and fuzz/ may include
anything.

Exit status 0 when the tree is clean, 1 with one line per violation.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

TOP = ("platform", "kavrin", "veyla", "servers", "testing", "tests", "tools", "bench", "fuzz")
EXTENSIONS = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp")

# Lower layers first. Folders of one rank (the engine's render, physics and
# input) do not include each other.
PLATFORM_ORDER = [
    ["files"],
    ["engine/math"],
    ["engine"],
    ["engine/render", "engine/physics", "engine/input"],
    ["engine/ui"],
    ["engine/tween"],
    ["net"],
    ["android"],
    ["rtc"],
    ["ar"],
    ["camera"],
    ["webview"],
    ["gallery"],
    ["location"],
    ["poseplugin"],
    ["sim"],
    ["cli"],
]
PLATFORM_RANK = {name: rank for rank, names in enumerate(PLATFORM_ORDER) for name in names}

SHARED_FLAG = "veyla/ar/hwar_flag.h"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
TEST_NAME = re.compile(r"(_test\b|_test_|^test_|_fixture\b|^fake_)")
ROLE_OF_KIND = {
    "orvel_library": "lib",
    "orvel_sim_library": "sim",
    "orvel_executable": "exe",
    "orvel_test": "test",
    "orvel_test_library": "test",
    "orvel_bench": "test",
}
# When a source is listed by several targets, the strictest role holds.
ROLE_STRICTNESS = ["lib", "sim", "exe", "test"]
CALL = re.compile(r"\b(orvel_(?:sim_library|test_library|library|executable|test|bench))\s*\(([^()]*)\)")


def module_of(path):
    """The layering unit of a repository path: platform/engine/render, kavrin/core, testing, ..."""
    parts = path.split("/")
    top = parts[0]
    if top == "platform" and len(parts) > 2:
        if parts[1] == "engine" and len(parts) > 3:
            return "platform/engine/" + parts[2]
        return "platform/" + parts[1]
    if top in ("kavrin", "veyla", "servers", "tools") and len(parts) > 2:
        return top + "/" + parts[1]
    return top


class Tree:
    def __init__(self, root):
        self.root = root
        self.listed = {}  # repository path of a source -> role
        self.files = []
        for top in TOP:
            base = os.path.join(root, top)
            for folder, dirs, names in os.walk(base):
                dirs.sort()
                if "CMakeLists.txt" in names:
                    self._read_cmake(folder)
                for name in sorted(names):
                    if name.endswith(EXTENSIONS):
                        self.files.append(os.path.relpath(os.path.join(folder, name), root))

    def _read_cmake(self, folder):
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        here = os.path.relpath(folder, self.root)
        for match in CALL.finditer(text):
            role = ROLE_OF_KIND[match.group(1)]
            words = match.group(2).split()
            section = None
            for word in words[1:]:
                if word.isupper() and word.replace("_", "").isalpha():
                    section = word
                    continue
                if section != "SOURCES":
                    continue
                if word.startswith("${PROJECT_SOURCE_DIR}/"):
                    path = word[len("${PROJECT_SOURCE_DIR}/"):]
                elif word.startswith("${CMAKE_CURRENT_SOURCE_DIR}/"):
                    path = os.path.join(here, word[len("${CMAKE_CURRENT_SOURCE_DIR}/"):])
                elif "$" in word:
                    continue
                else:
                    path = os.path.join(here, word)
                path = os.path.normpath(path)
                old = self.listed.get(path)
                if old is None or ROLE_STRICTNESS.index(role) < ROLE_STRICTNESS.index(old):
                    self.listed[path] = role

    def listed_role(self, path):
        if path in self.listed:
            return self.listed[path]
        stem, ext = os.path.splitext(path)
        if ext in (".h", ".hpp", ".inl"):
            for source_ext in (".cpp", ".cc", ".c"):
                if stem + source_ext in self.listed:
                    return self.listed[stem + source_ext]
        return None

    def role_of(self, path):
        listed = self.listed_role(path)
        if listed == "test":
            return listed
        # The simulated handset and the sim_* files are simulated
        # implementations whatever target builds them (check() refuses them
        # in a library).
        if is_simulated(path):
            return "sim"
        if listed:
            return listed
        if TEST_NAME.search(os.path.basename(os.path.splitext(path)[0])):
            return "test"
        return "lib"

    def exists(self, path):
        return os.path.isfile(os.path.join(self.root, path))


def is_simulated(path):
    return module_of(path) == "platform/sim" or os.path.basename(path).startswith("sim_")


def platform_name(module):
    return module[len("platform/"):]


def violation(tree, source, target):
    """Why `source` may not include `target` (repository paths), or None."""
    src_module, dst_module = module_of(source), module_of(target)
    src_top, dst_top = src_module.split("/")[0], dst_module.split("/")[0]
    role, dst_role = tree.role_of(source), tree.role_of(target)
    if src_top in ("tests", "bench", "fuzz"):
        return None

    if dst_role == "test" and role != "test":
        return "test support is included only by tests"
    if dst_role == "sim" and role not in ("sim", "exe", "test"):
        return ("the simulated devices are included only by executables, tests and other "
                "simulated implementations; use the platform interface")

    if src_top == "platform":
        if dst_top == "testing" and role == "test":
            return None
        if dst_top != "platform":
            return f"platform never includes {dst_top}"
        if role in ("sim", "test", "exe"):
            return None
        mine, theirs = platform_name(src_module), platform_name(dst_module)
        if mine == theirs:
            return None
        if mine not in PLATFORM_RANK:
            return f"platform/{mine} is not in the platform order (scripts/check-layering.py)"
        if theirs not in PLATFORM_RANK:
            return f"platform/{theirs} is not in the platform order (scripts/check-layering.py)"
        if PLATFORM_RANK[theirs] >= PLATFORM_RANK[mine]:
            return f"platform/{mine} may include only the platform folders below it, not platform/{theirs}"
        return None

    if src_top in ("kavrin", "veyla"):
        other = "veyla" if src_top == "kavrin" else "kavrin"
        if dst_top == "platform" or dst_top == src_top:
            if (role == "lib" and dst_module == src_top + "/app" and src_module != dst_module):
                return f"{src_top}/app assembles the app; the folders below it do not include it"
            return None
        if dst_top == other:
            if src_top == "kavrin" and target == SHARED_FLAG:
                return None
            return (f"{src_top} and {other} know nothing of each other "
                    f"(the one shared flag is {SHARED_FLAG})")
        if role == "test" and dst_top in ("testing", "servers"):
            return None
        return f"{src_top} does not include {dst_top}"

    if src_top == "servers":
        if dst_top == "platform" or dst_module == src_module:
            return None
        if role == "test" and dst_top in ("testing", "servers", "kavrin", "veyla"):
            return None
        if dst_top in ("kavrin", "veyla"):
            return "the reference peers do not depend on client code"
        return f"{src_module} does not include {dst_module}"

    if src_top == "testing":
        if dst_top in ("platform", "testing"):
            return None
        return f"testing includes only platform, not {dst_top}"

    if src_top == "tools":
        if dst_top == "platform" or dst_module == src_module:
            return None
        if role == "test" and dst_top == "testing":
            return None
        return f"{src_module} includes only platform, not {dst_module}"

    return None


def check(root):
    tree = Tree(root)
    problems = []
    for source in tree.files:
        if (source.endswith((".c", ".cc", ".cpp")) and tree.listed_role(source) == "lib" and
                is_simulated(source)):
            problems.append(f"{source}: a simulated implementation built into a library "
                            "(give it an orvel_sim_library target)")
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(2)
            if not target.startswith(tuple(t + "/" for t in TOP)):
                if match.group(1) == "<":
                    continue
                local = os.path.normpath(os.path.join(os.path.dirname(source), target))
                if not tree.exists(local):
                    continue
                target = local
            why = violation(tree, source, target)
            if why:
                problems.append(f'{source}:{number}: includes "{match.group(2)}": {why}')
    return problems


def self_test():
    """The fixture tree `good` must pass; `good` with `bad` laid over it must
    fail with exactly the violations that bad/EXPECTED lists."""
    here = os.path.dirname(os.path.abspath(__file__))
    fixtures = os.path.join(here, "check-layering-fixtures")
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        tree = os.path.join(scratch, "tree")
        shutil.copytree(os.path.join(fixtures, "good"), tree)
        problems = check(tree)
        if problems:
            failures.append("the clean fixture tree was refused:\n  " + "\n  ".join(problems))
        bad = os.path.join(fixtures, "bad")
        with open(os.path.join(bad, "EXPECTED"), encoding="utf-8") as f:
            expected = sorted(l.strip() for l in f if l.strip() and not l.startswith("#"))
        shutil.copytree(bad, tree, dirs_exist_ok=True, ignore=shutil.ignore_patterns("EXPECTED"))
        found = sorted(check(tree))
        # Each expected line is "file:line: include" (or "file: built into a
        # library"): the reasons may change wording.
        def short(problem):
            if ': includes "' in problem:
                where, rest = problem.split(': includes "', 1)
                return where + ": " + rest.split('"')[0]
            return problem.split(": ")[0] + ": built into a library"
        got = sorted(short(p) for p in found)
        if got != expected:
            failures.append("the fixture tree with violations gave\n  " + "\n  ".join(found) +
                            "\nexpected\n  " + "\n  ".join(expected))
        # And the command line fails on it.
        run = subprocess.run([sys.executable, os.path.abspath(__file__), "--root", tree],
                             capture_output=True, text=True)
        if run.returncode != 1:
            failures.append(f"the check exited {run.returncode} on violations, not 1")
    failures += link_self_test(os.path.join(fixtures, "links"))
    if failures:
        print("check-layering self-test FAILED:\n" + "\n".join(failures), file=sys.stderr)
        return 1
    print("check-layering self-test: ok")
    return 0


def link_self_test(fixture):
    """The link rules of cmake/orvel.cmake on the fixture project: clean as it
    stands, and naming exactly the links bad/EXPECTED lists with
    ORVEL_FIXTURE_BAD."""
    if shutil.which("cmake") is None:
        return ["cmake is not installed: the link rules were not checked"]
    with open(os.path.join(fixture, "EXPECTED"), encoding="utf-8") as f:
        expected = sorted(l.strip() for l in f if l.strip() and not l.startswith("#"))
    failures = []
    for bad in (False, True):
        with tempfile.TemporaryDirectory() as scratch:
            run = subprocess.run(["cmake", "-S", fixture, "-B", scratch,
                                  "-DORVEL_FIXTURE_BAD=" + ("ON" if bad else "OFF")],
                                 capture_output=True, text=True)
        output = run.stdout + run.stderr
        passed = "the links passed the check" in output
        found = sorted(re.findall(r"^\s*(\S+ links \S+):", output, re.M))
        if not bad and (not passed or found):
            failures.append("the clean link fixture was refused:\n" + output)
        if bad and (passed or found != expected):
            failures.append("the link fixture with forbidden links gave\n  " + "\n  ".join(found) +
                            "\nexpected\n  " + "\n  ".join(expected))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    problems = check(args.root)
    if problems:
        print("layering: %d forbidden include(s):" % len(problems), file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        return 1
    print("layering: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
