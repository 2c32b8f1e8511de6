#!/usr/bin/env python3
"""Where the DLL loads the card reader from, under Wine.

A POS program in one folder, started from another (its working directory)
that holds a library named like the card reader, with the real reader in a
folder on PATH. Each case runs one setup and reads the call's trace:

- the search finds the real reader on PATH, and the planted library's
  DllMain never runs;
- CardReaderLibrary naming a full path loads that file and nothing else
  (the planted library by full path shows that its DllMain would leave its
  mark, so the first case proves something);
- a relative CardReaderLibrary is refused: a notice, result -1, nothing
  loaded.

No host listens: each setup that gets past the reader ends at the
connection (-3), which does not matter here.
"""
import argparse
import glob
import os
import shutil
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_wine_suite  # noqa: E402
from run_wine_suite import fresh_directory, run, windows_path  # noqa: E402

MARKER = "planted-reader-ran"
READER = "QorMSR32.dll"
DRIVER = "qorcat_reader_search_driver.exe"
READER_FAILED = -1
SETUP_EXCHANGE_FAILED = -3


def lay_out(args):
    """The POS program's folder, the working directory with the planted
    library, and a folder the installation names the real reader in."""
    work = fresh_directory(args.work)
    folders = {name: os.path.join(work, name)
               for name in ("pos", "downloads", "installed", "trace")}
    for folder in folders.values():
        os.makedirs(folder)
    for name in ("QorCatSSL.dll", "GZIPToolKit.dll", DRIVER):
        shutil.copy(os.path.join(args.windows_bin, name), folders["pos"])
    shutil.copy(os.path.join(args.planted_dir, READER), folders["downloads"])
    shutil.copy(os.path.join(args.reader_dir, READER), folders["installed"])
    return work, folders


def setup(args, work, folders, card_reader_library):
    """Runs one setup; (result, its output, the trace's text)."""
    for old in glob.glob(os.path.join(folders["trace"], "*")):
        os.remove(old)
    marker = os.path.join(folders["downloads"], MARKER)
    if os.path.exists(marker):
        os.remove(marker)
    env = run_wine_suite.wine_environment(args)
    env.update({
        "WINEPATH": windows_path(args.reader_dir),
        "QORCATSSL_PROFILE": windows_path(os.path.join(work, "QorCatSSL.INI")),
        "QORCAT_TRACE_DIR": windows_path(folders["trace"]),
        "QORMSR32_STATE": windows_path(os.path.join(work, "QorMSR32.state")),
    })
    env.pop("QORCAT_CARD_READER_LIBRARY", None)
    if card_reader_library is not None:
        env["QORCAT_CARD_READER_LIBRARY"] = card_reader_library
    command = [run_wine_suite.wine_loader(args),
               os.path.join(folders["pos"], DRIVER)]
    code, output = run(command, env, cwd=folders["downloads"])
    result = None
    for line in output.splitlines():
        if line.startswith("result "):
            result = int(line.split()[1])
    trace = ""
    for path in glob.glob(os.path.join(folders["trace"], "*.log")):
        with open(path, encoding="utf-8", errors="replace") as f:
            trace += f.read()
    return result, output, trace, os.path.exists(marker)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-bin", required=True)
    parser.add_argument("--reader-dir", required=True)
    parser.add_argument("--planted-dir", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    args.wine_prefix = os.path.join(os.path.dirname(args.windows_bin),
                                    "wineprefix")
    run_wine_suite.prepare_wine(args)
    work, folders = lay_out(args)

    real_on_path = windows_path(os.path.join(args.reader_dir, READER))
    installed = windows_path(os.path.join(folders["installed"], READER))
    planted = windows_path(os.path.join(folders["downloads"], READER))
    # (what the case shows, CardReaderLibrary, result, what the trace must
    # say, whether the planted library's DllMain runs)
    cases = [
        ("the search passes over the working directory", None,
         SETUP_EXCHANGE_FAILED, "card reader: loaded " + real_on_path, False),
        ("a full path is loaded as it is", installed,
         SETUP_EXCHANGE_FAILED, "card reader: loaded " + installed, False),
        # It has no MsrGetInfo: the setup stops there.
        ("the planted library by full path runs its DllMain", planted,
         READER_FAILED, "card reader: loaded " + planted, True),
        ("a relative path is refused", READER, READER_FAILED,
         "notice: CardReaderLibrary must be a full path", False),
    ]
    failures = 0
    for what, setting, expected, traced, marked in cases:
        result, output, trace, marker = setup(args, work, folders, setting)
        problems = []
        if result != expected:
            problems.append(f"result {result}, not {expected}")
        if traced.lower() not in trace.lower():
            problems.append(f"the trace does not say {traced!r}")
        if marker != marked:
            problems.append("the planted DllMain ran" if marker else
                            "the planted DllMain did not run")
        if setting == READER and "card reader: loaded" in trace:
            problems.append("something was loaded")
        print(("ok   " if not problems else "FAIL ") + what)
        for problem in problems:
            print("     " + problem)
        if problems:
            print(output)
            print(trace)
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
