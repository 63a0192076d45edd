#!/usr/bin/env python3
"""Copies of the sources and faults made in them, for the mutation runs and
the planted-fault fuzz run alike: a copy is brought to the sources by
content (a file is written only when its bytes differ, so that a build tree
of the copy rebuilds what changed and only that), and a fault is one text
changed in one file of the copy, put back afterwards.

As a command, for scripts:
  patching.py copy DEST          DEST holds the committed sources
  patching.py apply DEST FILE TEXT FAULT
                                 TEXT (exactly once in FILE) becomes FAULT
  patching.py restore DEST FILE  FILE as committed
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def sync_tree(source, copy):
    """Makes copy hold what source holds, writing only the files whose bytes
    differ: those get a new time, so that the build tree of the copy rebuilds
    what changed and only that (an object built from a fault's text is never
    taken for one of the text as it stands)."""
    wanted = set()
    for folder, dirs, files in os.walk(source):
        rel = os.path.relpath(folder, source)
        dirs[:] = [d for d in dirs if d != ".git" and not (rel == "." and d.startswith("BUILD"))]
        os.makedirs(os.path.join(copy, rel), exist_ok=True)
        for name in files:
            if rel == "." and name.startswith("BUILD"):
                continue  # a build's log
            path = os.path.normpath(os.path.join(rel, name))
            wanted.add(path)
            with open(os.path.join(source, path), "rb") as f:
                data = f.read()
            target = os.path.join(copy, path)
            if os.path.exists(target):
                with open(target, "rb") as f:
                    if f.read() == data:
                        continue
            with open(target, "wb") as f:
                f.write(data)
            shutil.copymode(os.path.join(source, path), target)
    for folder, _, files in os.walk(copy):
        for name in files:
            path = os.path.normpath(os.path.relpath(os.path.join(folder, name), copy))
            if path not in wanted:
                os.remove(os.path.join(copy, path))


def working_copy(copy):
    """copy holds the sources as they stand in the work tree."""
    sync_tree(TOP, copy)


def committed_copy(copy):
    """copy holds the sources as last committed: what is being worked on stays out."""
    with tempfile.TemporaryDirectory() as committed:
        archive = subprocess.run(["git", "-C", TOP, "archive", "HEAD"], stdout=subprocess.PIPE, check=True)
        subprocess.run(["tar", "-x", "-C", committed], input=archive.stdout, check=True)
        sync_tree(committed, copy)


def replace_once(text, before, after, where):
    """text with before, which must stand in it exactly once, made after."""
    if text.count(before) != 1:
        raise ValueError(f"{where}: the text to change is not there exactly once: {before!r}")
    return text.replace(before, after)


@contextlib.contextmanager
def changed(copy, path, change):
    """While it lasts, the file path of copy holds change(its text)."""
    target = os.path.join(copy, path)
    with open(target) as f:
        text = f.read()
    with open(target, "w") as f:
        f.write(change(text))
    try:
        yield
    finally:
        with open(target, "w") as f:
            f.write(text)


def patched(copy, path, before, after):
    """While it lasts, before (exactly once in path) reads after."""
    return changed(copy, path, lambda text: replace_once(text, before, after, path))


def main(args):
    if args[:1] == ["copy"] and len(args) == 2:
        committed_copy(args[1])
    elif args[:1] == ["apply"] and len(args) == 5:
        target = os.path.join(args[1], args[2])
        with open(target) as f:
            text = f.read()
        with open(target, "w") as f:
            f.write(replace_once(text, args[3], args[4], args[2]))
    elif args[:1] == ["restore"] and len(args) == 3:
        text = subprocess.run(["git", "-C", TOP, "show", f"HEAD:{args[2]}"], stdout=subprocess.PIPE,
                              check=True).stdout
        with open(os.path.join(args[1], args[2]), "wb") as f:
            f.write(text)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
