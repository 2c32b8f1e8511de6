"""What the binding tests share: the simulator started around a test run,
and the environment that points the library at a fresh profile and the
substitute card reader.

  binding_host.py --host EXE --rules DIR --reader-dir DIR --work DIR -- CMD...
      runs CMD with the simulator listening on 127.0.0.1:6002 and :17003,
      and with QORCAT_TEST_WORK, QORCAT_TEST_BITMAP set; its exit code is
      this script's.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
from wire_recording import Host, fresh_directory  # noqa: E402

RUN_TIMEOUT_S = 300


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--rules", required=True)
    parser.add_argument("--bitmap", required=True)
    parser.add_argument("--library-dir", required=True)
    parser.add_argument("--reader-dir", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    work = fresh_directory(args.work)
    signatures = fresh_directory(os.path.join(work, "signatures"))
    env = dict(os.environ)
    env.update({
        "QORCATSSL_PROFILE": os.path.join(work, "QorCatSSL.INI"),
        "QORMSR32_STATE": os.path.join(work, "QorMSR32.state"),
        "QORCAT_TEST_WORK": work,
        "QORCAT_TEST_BITMAP": args.bitmap,
        "QORCATSSL_LIBRARY": os.path.join(args.library_dir,
                                          "libQorCatSSL.so.1"),
        "LD_LIBRARY_PATH": os.pathsep.join(
            [args.reader_dir, args.library_dir,
             env.get("LD_LIBRARY_PATH", "")]),
    })
    with Host(args.host, signatures, args.rules) as host:
        try:
            completed = subprocess.run(args.command, env=env,
                                       timeout=RUN_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            print("binding test timed out")
            return 1
    if completed.returncode != 0:
        print("host log:\n" + "".join(host.log))
    return completed.returncode


if __name__ == "__main__":
    sys.exit(main())
