"""Serial numbers drawn by the Windows build under Wine, through
qorcat_serial_drawer (tests/windows/serial_drawer.cpp):

  kill_rounds     drawers killed with SIGKILL at random moments: no number
                  is repeated or skipped, and the profile always reads
  same_profiles   the same draws through the Linux and the Windows build,
                  from the same profiles: the files left are the same bytes

Every wait is bounded; every process started is ended on every path."""
import os
import random
import selectors
import signal
import subprocess
import time

# The settings section and the serial number key, in the CP949 bytes that
# Windows stores.
SECTION = b"\xC8\xAF\xB0\xE6\xBC\xB3\xC1\xA4"
SERIAL_KEY = b"\xB0\xC5\xB7\xA1\xC0\xCF\xB7\xC3\xB9\xF8\xC8\xA3"
LAST_SERIAL = 9998
LINE_TIMEOUT_S = 60
END_TIMEOUT_S = 30
LONGEST_RUN_S = 0.040
# How a round's failure shows an empty profile.
EMPTY_PROFILE = "the profile holds b''"
# Not a failure: the kill came while a new profile was being written, and
# the next draw removes the temporary file left behind.
CUT_MID_WRITE = "killed while writing"

# A POS program's own profile around the library's key: comments, other
# sections and keys, blank lines, and the key between two others.
PROFILE_AROUND_SERIAL = (
    b"; written by the POS program\r\n"
    b"[POS]\r\nStore=Seoul 1\r\nLane = 3\r\n\r\n" +
    b"[" + SECTION + b"]\r\nBefore=1\r\n" + SERIAL_KEY + b"=9990\r\n"
    b"After=\"two\"\r\n\r\n[Printer]\r\nPort=COM2\r\n")

# The profiles both builds start from for the byte comparison.
SAME_PROFILE_CASES = {
    "no-file": None,
    "other-sections-only": b"; POS\r\n[POS]\r\nStore=Seoul 1\r\n",
    "key-among-others": PROFILE_AROUND_SERIAL,
    "section-without-key": b"[" + SECTION + b"]\nBefore=1\n[Other]\nX=y",
}
SAME_PROFILE_DRAWS = 5


def successor(number):
    return 1 if number == LAST_SERIAL else number + 1


def stored_value(text):
    """The serial number key's value in the profile's bytes, or None."""
    in_section = False
    for line in text.split(b"\n"):
        line = line.rstrip(b"\r").strip(b" \t")
        if line.startswith(b"["):
            in_section = line == b"[" + SECTION + b"]"
        elif in_section and b"=" in line:
            key, value = line.split(b"=", 1)
            if key.strip(b" \t") == SERIAL_KEY:
                return value.strip(b" \t")
    return None


def next_draw(text):
    """The number the next draw takes from the profile's bytes (9999 gives
    1), or None when the key is not a number of one to four digits."""
    value = stored_value(text)
    if value is None or not value.isdigit() or not 1 <= len(value) <= 4:
        return None
    number = int(value)
    return 1 if number > LAST_SERIAL else number


def without_serial(text):
    """The profile's bytes with the serial number's line left out."""
    return b"\n".join(line for line in text.split(b"\n")
                      if not line.startswith(SERIAL_KEY + b"="))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class Drawer:
    """A drawer process whose output lines are read with a deadline."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, env=env,
                                        stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.process.stdout, selectors.EVENT_READ)
        self.buffer = b""
        self.closed = False

    def _read_some(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0 or not self.selector.select(left):
            raise RuntimeError("the drawer's output stalled")
        chunk = os.read(self.process.stdout.fileno(), 65536)
        self.closed = not chunk
        self.buffer += chunk

    def first_line(self):
        deadline = time.monotonic() + LINE_TIMEOUT_S
        while b"\n" not in self.buffer and not self.closed:
            self._read_some(deadline)

    def kill_and_read_all(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(END_TIMEOUT_S)
        deadline = time.monotonic() + END_TIMEOUT_S
        while not self.closed:
            self._read_some(deadline)
        return [int(line) for line in self.buffer.split(b"\n")
                if line.strip().isdigit()]

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(END_TIMEOUT_S)
        self.selector.close()
        self.process.stdout.close()


def leftover_temporaries(directory):
    return [name for name in os.listdir(directory) if ".tmp." in name]


def with_serial(number):
    """The profile the rounds start from, holding number."""
    return PROFILE_AROUND_SERIAL.replace(b"=9990", b"=%d" % number)


def one_kill_round(command, env, profile, chance):
    """One drawer killed at a random moment after its first number.
    Returns the numbers it reported, the number the profile should make
    the next draw take, and what went wrong."""
    text = read_bytes(profile)
    expected = next_draw(text)
    if expected is None:
        return [], None, [f"the profile reads {text!r}"]
    drawer = Drawer(command, env)
    try:
        drawer.first_line()
        time.sleep(chance.uniform(0, LONGEST_RUN_S))
        numbers = drawer.kill_and_read_all()
    finally:
        drawer.end()
    if not numbers:
        return [], expected, ["the drawer reported nothing"]
    problems = []
    for number in numbers:
        if number != expected:
            problems.append(f"drew {number} where {expected} was next "
                            f"({numbers})")
        expected = successor(number)
    text = read_bytes(profile)
    after = next_draw(text)
    if leftover_temporaries(os.path.dirname(profile)):
        problems.append(CUT_MID_WRITE)
    if after not in (expected, successor(expected)):
        problems.append(f"the profile holds {text!r} after {numbers[-1]} "
                        f"was reported")
    elif without_serial(text) != without_serial(PROFILE_AROUND_SERIAL):
        problems.append(f"the other lines changed: {text!r}")
    return numbers, after, problems


def kill_rounds(command, env, profile, rounds, seed=12345):
    """Starts a drawer `rounds` times and kills it at a random moment after
    its first number; the profile starts at 9990, so the rounds cross the
    wrap to 1. Every round runs, each from what the profile holds, or from
    a fresh profile after one that did not read. Returns the failures
    found (empty when none)."""
    with open(profile, "wb") as f:
        f.write(with_serial(9990))
    chance = random.Random(seed)
    reported, cut_mid_write, failures = 0, 0, []
    started = time.monotonic()
    for round_number in range(rounds):
        numbers, after, problems = one_kill_round(command, env, profile,
                                                  chance)
        reported += len(numbers)
        cut_mid_write += problems.count(CUT_MID_WRITE)
        failures += [f"round {round_number}: {p}" for p in problems
                     if p != CUT_MID_WRITE]
        if after is None:
            last = numbers[-1] if numbers else LAST_SERIAL
            with open(profile, "wb") as f:
                f.write(with_serial(successor(last)))
    seconds = time.monotonic() - started

    def rounds_with(words):
        return sum(words in failure for failure in failures)
    print(f"{rounds} rounds, {reported} numbers reported, {seconds:.1f} s; "
          f"rounds that left the profile wrong: "
          f"{rounds_with('the profile holds')} (empty: "
          f"{rounds_with(EMPTY_PROFILE)}), a number repeated or skipped: "
          f"{rounds_with('was next')}, the other lines changed: "
          f"{rounds_with('other lines')}; killed while writing (a "
          f"temporary file left for the next draw): {cut_mid_write}")
    leftovers = leftover_temporaries(os.path.dirname(profile))
    if len(leftovers) > 1:
        failures.append(f"temporary files left behind: {leftovers}")
    return failures


def draw(command, env, profile_variable, profile_value, count):
    env = dict(env)
    env[profile_variable] = profile_value
    completed = subprocess.run(command + [str(count)], env=env,
                               stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL,
                               timeout=LINE_TIMEOUT_S)
    if completed.returncode != 0:
        raise RuntimeError(f"{command[-1]} failed ({completed.returncode})")
    return completed.stdout.splitlines()[:-1]  # the numbers, not the time


def same_profiles(linux_command, linux_env, wine_command, wine_env,
                  windows_path, work):
    """Draws from each case's profile through both builds. Returns the
    failures found."""
    failures = []
    for name, seed in SAME_PROFILE_CASES.items():
        outputs, files = {}, {}
        for build, command, env, as_seen in (
                ("linux", linux_command, linux_env, lambda p: p),
                ("wine", wine_command, wine_env, windows_path)):
            path = os.path.join(work, f"{name}.{build}.INI")
            if seed is not None:
                with open(path, "wb") as f:
                    f.write(seed)
            outputs[build] = draw(command, env, "QORCATSSL_PROFILE",
                                  as_seen(path), SAME_PROFILE_DRAWS)
            files[build] = read_bytes(path)
        if outputs["linux"] != outputs["wine"]:
            failures.append(f"{name}: drew {outputs['linux']} on Linux, "
                            f"{outputs['wine']} under Wine")
        if files["linux"] != files["wine"]:
            failures.append(f"{name}: profiles differ:\n"
                            f"  linux {files['linux']!r}\n"
                            f"  wine  {files['wine']!r}")
        kept_key = seed is not None and stored_value(seed) is not None
        if kept_key and without_serial(files["linux"]) != without_serial(seed):
            failures.append(f"{name}: other lines changed: "
                            f"{files['linux']!r}")
    return failures
