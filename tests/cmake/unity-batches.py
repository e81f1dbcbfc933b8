#!/usr/bin/env python3
"""Puts the source files of one target into batches, each compiled as one
translation unit (a unity build), so that no two files of a batch share a name
at file level: helpers and fixtures of their unnamed namespaces, constants,
macros and aliases would clash there. Names are read from the lines that start
in the first column, as this tree writes them (raw strings left out); a name
taken for one it is not only makes one batch more. A qualified definition
(`void TFoo::Bar()`) names a member or a namespace's function declared in a
header, never a file's own name. Two files may share a name they both bring in
by the same using-declaration. A file-level `using namespace` changes how every
later file of a batch reads its names, so a batch holds only files with the
same such directives.

  unity-batches.py <files per batch> <target>=<source file>...
prints "<target> <batch> <source file>" for each file, first fit in the order
given, the files of each target batched apart from the others.
"""
import re
import sys

SKIP = re.compile(r"^(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_|namespace\b|extern\b|}|//|/\*|\*|#include|#if|#endif|#else|#elif|#pragma|template\b|$)")
TYPE = re.compile(r"^(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)")
ALIAS = re.compile(r"^using\s+(\w+)\s*=")
USING_DECL = re.compile(r"^using\s+((?:typename\s+)?[\w:]*::(\w+))\s*;")
DIRECTIVE = re.compile(r"^using\s+namespace\s+([\w:]+)\s*;")
MACRO = re.compile(r"^#\s*define\s+(\w+)")
FUNC_OR_VAR = re.compile(r"(\w+)\s*(?:\(|=|\{|;|\[)")


RAW_OPEN = re.compile(r'R"([^(\s]*)\(')

# The origin of a name the file defines itself.
OWN = ""


def names(path):
    """The file's names at file level, each with where it comes from (OWN or
    the target of a using-declaration), and its using-directives."""
    found = {}
    directives = set()

    def add(name, origin=OWN):
        if found.get(name, origin) != origin:
            origin = OWN
        found[name] = origin

    raw_end = None  # the end of the raw string the line is inside, if any
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if raw_end is not None:
                if raw_end not in line:
                    continue
                line = line.split(raw_end, 1)[1]
                raw_end = None
            for m in RAW_OPEN.finditer(line):
                end = ")" + m.group(1) + '"'
                if end not in line[m.end():]:
                    raw_end = end
            if not line or line[0] in " \t\n":
                continue
            m = MACRO.match(line)
            if m:
                add(m.group(1))
                continue
            m = DIRECTIVE.match(line)
            if m:
                directives.add(m.group(1).lstrip(":"))
                continue
            m = USING_DECL.match(line)
            if m:
                add(m.group(2), m.group(1).replace("typename", "").strip().lstrip(":"))
                continue
            if SKIP.match(line):
                continue
            m = TYPE.match(line) or ALIAS.match(line)
            if m:
                add(m.group(1))
                continue
            head = re.sub(r"\boperator\s*\S+", "", line)
            m = FUNC_OR_VAR.search(head)
            if m and m.group(1) not in ("const", "static", "inline", "constexpr"):
                if head[: m.start()].rstrip().endswith("::"):
                    continue
                add(m.group(1))
    return found, frozenset(directives)


def clash(a, b):
    """Whether two name tables hold a name that would mean two things."""
    if len(b) < len(a):
        a, b = b, a
    for name, origin in a.items():
        other = b.get(name)
        if other is not None and (origin == OWN or other != origin):
            return True
    return False


def main(batch, args):
    families = {}  # target: its batches, each [names, directives, file count]
    for arg in args:
        target, path = arg.split("=", 1)
        groups = families.setdefault(target, [])
        own, directives = names(path)
        for index, group in enumerate(groups):
            if group[2] < batch and group[1] == directives and not clash(own, group[0]):
                group[0].update(own)
                group[2] += 1
                break
        else:
            index = len(groups)
            groups.append([dict(own), directives, 1])
        print(f"{target} {index} {path}")


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2:])
