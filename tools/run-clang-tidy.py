#!/usr/bin/env python3
"""clang-tidy over the project's own C++ sources, as .clang-tidy says, with a cache.

    tools/run-clang-tidy.py [--build DIR] [--jobs N] [--no-cache] [FILE ...]

Runs on every tracked .cpp file that DIR's compile_commands.json compiles (default build/release;
configure a preset first), or on the FILEs given. A file found clean is remembered under
$XDG_CACHE_HOME/zorvia-clang-tidy by a hash of what clang-tidy would see: its preprocessed text
(the project's headers and the system's included), its compile flags, .clang-tidy and the
clang-tidy version. A later run, in this clone or another, checks again only what changed, so
the whole tree stays checked at the cost of the changed files. Exits 1 when a file has findings.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIDY_ARGS = ["--quiet", "--extra-arg=-Wno-unknown-warning-option"]


def preprocess_command(entry):
    """The compile command turned into one that writes the preprocessed text to stdout."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        out.append(arg)
    return out + ["-E", "-P", "-o", "-"]


def key_of(entry, common):
    text = subprocess.run(preprocess_command(entry), cwd=entry["directory"], capture_output=True)
    if text.returncode != 0:
        return None  # let clang-tidy report what is wrong
    # The clone's own folder (in the compile flags, and in the text through __FILE__) is left
    # out, so that clones in other folders share what was found clean.
    root = ROOT.encode()
    command = entry.get("command", " ".join(entry.get("arguments", []))).encode()
    digest = hashlib.sha256(common)
    digest.update(command.replace(root, b"<root>"))
    digest.update(text.stdout.replace(root, b"<root>"))
    return digest.hexdigest()


def check(entry, build, common, cache):
    key = key_of(entry, common) if cache else None
    if key and os.path.exists(os.path.join(cache, key)):
        return entry["file"], True, "", True
    run = subprocess.run(["clang-tidy", "-p", build] + TIDY_ARGS + [entry["file"]],
                         cwd=ROOT, capture_output=True, text=True)
    clean = run.returncode == 0
    if clean and key:
        open(os.path.join(cache, key), "w").close()
    return entry["file"], clean, run.stdout + run.stderr, False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--no-cache", action="store_true")
    parser.add_argument("files", nargs="*")
    options = parser.parse_args()

    database = os.path.join(options.build, "compile_commands.json")
    if not os.path.exists(database):
        sys.exit(f"no {database}: configure a build first (cmake --preset release)")
    tracked = subprocess.run(["git", "ls-files", "*.cpp"], cwd=ROOT, capture_output=True,
                             text=True, check=True).stdout.split()
    wanted = {os.path.join(ROOT, f) for f in (options.files or tracked)}
    wanted = {os.path.realpath(f) for f in wanted}
    entries, seen = [], set()
    for entry in json.load(open(database)):
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path in wanted and path not in seen:
            seen.add(path)
            entries.append(dict(entry, file=path))
    if not entries:
        sys.exit("no file to check in " + database)

    cache = None
    if not options.no_cache:
        cache = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                             "zorvia-clang-tidy")
        os.makedirs(cache, exist_ok=True)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True).stdout
    common = version + open(os.path.join(ROOT, ".clang-tidy"), "rb").read()

    failed, reused = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        jobs = [pool.submit(check, e, options.build, common, cache) for e in entries]
        for job in concurrent.futures.as_completed(jobs):
            path, clean, output, cached = job.result()
            reused += cached
            if not clean:
                failed.append(path)
                print(output, flush=True)
    print(f"clang-tidy: {len(entries)} files, {reused} unchanged since a clean check, "
          f"{len(failed)} with findings")
    for path in sorted(failed):
        print("  " + os.path.relpath(path, ROOT))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
