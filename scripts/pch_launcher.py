#!/usr/bin/env python3
"""Compiler launcher of the targets that make a precompiled header.

pch_launcher.py LAUNCHER... COMPILER ARGS...

Runs the compile as given (through the compiler cache); when the compile made a precompiled header,
writes NAME.pch.sum beside it: a digest of what the header holds (the compiler's options, its
predefined macros and the preprocessed text), the same in every clone of the project. The compiler
cache hashes that file instead of the header (CCACHE_PCH_EXTSUM), which holds the paths of its
build folder: without it, every new clone would miss the cache for every unit that uses the header.
"""
import hashlib
import os
import subprocess
import sys

# Options that name the compile's output files, with the argument that follows them.
OUTPUT_OPTIONS = {"-o", "-MT", "-MF", "-MQ"}


def main(argv):
    status = subprocess.call(argv)
    if status != 0:
        return status
    if "-emit-pch" not in argv or "-o" not in argv:
        return 0
    output = argv[argv.index("-o") + 1]
    preprocess = []
    skip = False
    for i, arg in enumerate(argv):
        if skip:
            skip = False
        elif arg in OUTPUT_OPTIONS:
            skip = True
        elif arg in ("-c", "-MD", "-MMD"):
            pass
        elif arg == "-Xclang" and i + 1 < len(argv) and argv[i + 1] == "-emit-pch":
            skip = True
        else:
            preprocess.append(arg)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.getcwd()
    digest = hashlib.sha256()
    # The options without the folders of this clone (the build folder may lie inside the source).
    for arg in preprocess:
        digest.update(arg.replace(build, "<build>").replace(source, "<source>").encode() + b"\0")
    for extra in (["-E", "-dM"], ["-E", "-P"]):
        text = subprocess.run(preprocess + extra + ["-o", "-"], stdout=subprocess.PIPE, check=True).stdout
        digest.update(text.replace(build.encode(), b"<build>").replace(source.encode(), b"<source>"))
    with open(output + ".sum.tmp", "w") as f:
        f.write(digest.hexdigest() + "\n")
    os.replace(output + ".sum.tmp", output + ".sum")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
