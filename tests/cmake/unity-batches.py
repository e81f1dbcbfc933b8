#!/usr/bin/env python3
"""Puts the test files of one family into batches, each compiled as one
translation unit (a unity build), so that no two files of a batch share a name
at file level: helpers and fixtures of their unnamed namespaces, constants,
macros and aliases would clash there. Names are read from the lines that start
in the first column, as this tree writes them (raw strings left out); a name
taken for one it is not only makes one batch more.

  unity-batches.py <files per batch> <target>=<test file>...
prints "<target> <batch> <test file>" for each file, first fit in the order
given, the files of each target (its family) batched apart from the others.
"""
import re
import sys

SKIP = re.compile(r"^(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_|namespace\b|using namespace\b|extern\b|}|//|/\*|\*|#include|#if|#endif|#else|#elif|#pragma|template\b|$)")
TYPE = re.compile(r"^(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)")
ALIAS = re.compile(r"^using\s+(\w+)\s*=")
MACRO = re.compile(r"^#\s*define\s+(\w+)")
FUNC_OR_VAR = re.compile(r"(\w+)\s*(?:\(|=|\{|;|\[)")


RAW_OPEN = re.compile(r'R"([^(\s]*)\(')


def names(path):
    found = set()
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
                found.add(m.group(1))
                continue
            if SKIP.match(line):
                continue
            m = TYPE.match(line) or ALIAS.match(line)
            if m:
                found.add(m.group(1))
                continue
            head = re.sub(r"\boperator\s*\S+", "", line)
            m = FUNC_OR_VAR.search(head)
            if m and m.group(1) not in ("const", "static", "inline", "constexpr"):
                found.add(m.group(1))
    return found


def main(batch, args):
    families = {}  # target: the groups of its batches, each [names, files]
    for arg in args:
        target, path = arg.split("=", 1)
        groups = families.setdefault(target, [])
        own = names(path)
        for index, group in enumerate(groups):
            if group[1] < batch and not own & group[0]:
                group[0] |= own
                group[1] += 1
                break
        else:
            index = len(groups)
            groups.append([set(own), 1])
        print(f"{target} {index} {path}")


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2:])
