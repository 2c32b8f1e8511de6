#!/usr/bin/env python3
"""qorcat-host --web in a real browser (Debian's chromium, headless, through
chromium-driver and python3-selenium), against the library's qorcat tool on
loopback:

- an approval with a signature appears in the list within 2 s without a
  reload; opened, it shows the annotated request with the account masked
  and the signature at the size of the sent bitmap;
- "break off the next approval": the list shows the break-off and the
  reversal, and qorcat exits 1 (result 99);
- "break off the reversal too": the approval ends 98, the page shows the
  reversal owed, and qorcat reversals send then shows its delivery;
- a decline set until changed holds for two approvals and ends when
  approve is clicked;
- a POST without the page's token (or with a wrong one) is refused and
  changes nothing, and a request naming another host name is refused;
- the page logs no console errors; screenshots of the list and of an
  opened conversation are kept in WORK_DIR;
- the host stops cleanly with the page still connected.

  check_web_console.py QORCAT_HOST QORCAT SOURCE_DIR WORK_DIR"""
import http.client
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.support.ui import WebDriverWait

ACCOUNT = "9410000000001234"
READY_TIMEOUT_S = 20
RUN_TIMEOUT_S = 60
STOP_TIMEOUT_S = 10
# How soon a conversation must show in the list.
LIVE_WITHIN_S = 2
PAGE_WAIT_S = 10
CONSOLE_LINE = re.compile(r"console on http://127\.0\.0\.1:(\d+)/")


class Host:
    """qorcat-host on 6002 and 17003 with the console on a free port."""

    def __init__(self, program, rules):
        self.log = []
        self.url = None
        self.ready = threading.Event()
        self.process = subprocess.Popen(
            [program, "--port", "6002", "--port", "17003", "--rules", rules,
             "--web", "0"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.ready.wait(READY_TIMEOUT_S) or not self.url:
            self.stop()
            raise RuntimeError("host did not get ready:\n" + "".join(self.log))

    def _read(self):
        for line in self.process.stdout:
            self.log.append(line)
            found = CONSOLE_LINE.search(line)
            if found:
                self.url = f"http://127.0.0.1:{found.group(1)}/"
            if line.strip() == "ready":
                self.ready.set()

    def stop(self):
        """Stops the host; its exit status and how long it took."""
        started = time.monotonic()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(STOP_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(STOP_TIMEOUT_S)
        return self.process.returncode, time.monotonic() - started


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu",
                 "--disable-quic", "--no-first-run",
                 "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--window-size=1400,1000", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingOptions", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                            options=options)


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, condition, text):
        if not condition:
            self.failures.append(text)
        return condition


def bitmap_size(path):
    with open(path, "rb") as f:
        header = f.read(26)
    return struct.unpack("<ii", header[18:26])


def rows(driver):
    """The list's rows, newest first: {column: text}. Read in one script,
    so that a list redrawn meanwhile cannot leave a stale row."""
    cells = driver.execute_script(
        "return [...document.querySelectorAll('#conversations tbody tr')]"
        ".map(row => [...row.cells].map(cell => cell.textContent));")
    return [dict(zip(("number", "time", "port", "terminal", "code", "serial",
                      "host", "reversal", "took"), row)) for row in cells]


def wait_for_rows(driver, predicate, seconds=PAGE_WAIT_S):
    """The rows once predicate(rows) holds, or None after seconds."""
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.05).until(
            lambda d: (lambda r: r if predicate(r) else False)(rows(d)))
    except TimeoutException:
        return None


def click(driver, element_id):
    driver.find_element(By.ID, element_id).click()


def wait_for_behaviour(driver, words):
    WebDriverWait(driver, PAGE_WAIT_S).until(
        lambda d: words in d.find_element(By.ID, "behaviour-now").text)


def post(url, body, token=None, content_type="application/json"):
    headers = {"Content-Type": content_type}
    if token is not None:
        headers["X-Console-Token"] = token
    request = urllib.request.Request(url + "api/behaviour", data=body,
                                     headers=headers, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status
    except urllib.error.HTTPError as refused:
        return refused.code


class Client:
    def __init__(self, program, source, work):
        self.program, self.source = program, source
        self.env = dict(os.environ)
        self.env["QORCATSSL_PROFILE"] = os.path.join(work, "state",
                                                     "QorCatSSL.INI")
        self.env["QORCAT_OWED_REVERSALS"] = "1"
        self.env.pop("QORCAT_OWED_REVERSAL_KEY", None)
        self.work = work

    def run(self, *args):
        return subprocess.run([self.program, *args], env=self.env,
                              cwd=self.work, capture_output=True, text=True,
                              errors="replace", timeout=RUN_TIMEOUT_S)

    def approve(self, *args):
        return self.run("approve", "--account", ACCOUNT, *args)


def check_approval_with_signature(driver, client, source, work, check):
    bitmap = os.path.join(source, "tools", "samples", "signature.bmp")
    done = client.approve("--signature-bmp", bitmap)
    returned = time.monotonic()
    check(done.returncode == 0, f"approve exited {done.returncode}:\n"
          f"{done.stdout}{done.stderr}")
    listed = wait_for_rows(driver, lambda r: len(r) == 1 and
                           r[0]["host"] == "approved", LIVE_WITHIN_S)
    shown_after = time.monotonic() - returned
    check(listed, f"the approval is not in the list within {LIVE_WITHIN_S} s")
    print(f"approval listed {shown_after * 1000:.0f} ms after qorcat ended")
    driver.save_screenshot(os.path.join(work, "console-list.png"))
    if not listed:
        return
    driver.find_element(By.CSS_SELECTOR, "#conversations tbody tr").click()
    WebDriverWait(driver, PAGE_WAIT_S).until(
        lambda d: "account, masked" in d.find_element(
            By.ID, "detail-received").text)
    received = driver.find_element(By.ID, "detail-received").text
    check("************1234" in received and ACCOUNT[1:] not in received,
          "the opened request does not show the account masked:\n" + received)
    check("serial            \"0001\"" in received,
          "the opened request is not annotated field by field")
    WebDriverWait(driver, PAGE_WAIT_S).until(lambda d: d.execute_script(
        "const i = document.getElementById('signature-image');"
        "return i.complete && i.naturalWidth > 0;"))
    natural = driver.execute_script(
        "const i = document.getElementById('signature-image');"
        "return [i.naturalWidth, i.naturalHeight, i.clientWidth,"
        " i.clientHeight];")
    width, height = bitmap_size(bitmap)
    check(natural == [width, abs(height), width, abs(height)],
          f"signature image {natural}, the bitmap is {width} x {height}")
    info = driver.find_element(By.ID, "signature-info").text
    check("type K" in info, "signature block type not shown: " + info)
    hex_text = driver.execute_async_script(
        "const done = arguments[0];"
        "fetch(document.getElementById('download-hex').href)"
        ".then(r => r.text()).then(done);")
    account_hex = ACCOUNT[1:].encode().hex().upper()
    check(hex_text.startswith("# conversation 1") and
          account_hex not in hex_text and "**" in hex_text,
          "the hex download is missing or shows the account")
    driver.save_screenshot(os.path.join(work, "console-conversation.png"))


def check_break_off(driver, client, check):
    click(driver, "do-break-off")
    wait_for_behaviour(driver, "break-off")
    done = client.approve()
    check(done.returncode == 1 and "result 99" in done.stdout,
          f"break-off: approve exited {done.returncode}:\n{done.stdout}")
    listed = wait_for_rows(driver, lambda r: len(r) == 3 and
                           r[0]["code"] == "R2" and
                           r[0]["host"] == "reversed" and
                           r[1]["host"] == "broke off" and
                           r[1]["reversal"] == "delivered")
    check(listed, f"the list does not show the break-off and its reversal: "
          f"{rows(driver)}")
    check("approve" == driver.find_element(By.ID, "behaviour-now").text,
          "the break-off was not used up by one approval")


def check_reversal_owed(driver, client, check):
    click(driver, "do-break-off-reversal")
    wait_for_behaviour(driver, "break-off-reversal")
    done = client.approve()
    check(done.returncode == 4 and "result 98" in done.stdout,
          f"reversal too: approve exited {done.returncode}:\n{done.stdout}")
    listed = wait_for_rows(driver, lambda r: len(r) == 5 and
                           r[1]["host"] == "broke off" and
                           r[1]["reversal"] == "owed")
    check(listed, f"the page does not show the reversal owed: {rows(driver)}")
    sent = client.run("reversals", "send")
    check(sent.returncode == 0 and "still owed: 0" in sent.stdout,
          f"reversals send:\n{sent.stdout}{sent.stderr}")
    listed = wait_for_rows(driver, lambda r: len(r) == 6 and
                           r[0]["host"] == "reversed" and
                           r[2]["reversal"] == "owed, delivered later")
    check(listed, f"the page does not show the delivery: {rows(driver)}")


def check_until_changed(driver, client, check):
    click(driver, "until-changed")
    code = driver.find_element(By.ID, "reply-code")
    code.clear()
    code.send_keys("0051")
    click(driver, "do-decline")
    wait_for_behaviour(driver, "until changed")
    for _ in range(2):
        done = client.approve()
        check(done.returncode == 0 and "0051" in done.stdout,
              f"decline: approve exited {done.returncode}:\n{done.stdout}")
    click(driver, "do-approve")
    wait_for_behaviour(driver, "approve")
    done = client.approve()
    check(done.returncode == 0, "approve after the declines failed")
    listed = wait_for_rows(driver, lambda r: len(r) == 9 and
                           [x["host"] for x in r[:3]] ==
                           ["approved", "declined 0051", "declined 0051"])
    check(listed, f"the declines are not listed: {rows(driver)}")
    click(driver, "for-next")


def check_token(driver, url, check):
    token = driver.find_element(
        By.CSS_SELECTOR, 'meta[name="console-token"]').get_attribute("content")
    body = json.dumps({"action": "break-off", "untilChanged": True}).encode()
    check(post(url, body) == 403, "a POST without the token was not refused")
    check(post(url, body, "0" * len(token)) == 403,
          "a POST with a wrong token was not refused")
    check(post(url, b"action=break-off", None,
               "application/x-www-form-urlencoded") == 403,
          "a form POST without the token was not refused")
    time.sleep(0.5)  # a change would have reached the page by now
    check(driver.find_element(By.ID, "behaviour-now").text == "approve",
          "a refused POST changed the behaviour")
    check(post(url, json.dumps({"action": "nonsense"}).encode(), token) == 400,
          "an unknown action was not refused")
    # A page of another name that resolves to this machine must not read
    # the token: requests naming a host other than an address are refused.
    port = urllib.parse.urlsplit(url).port
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("GET", "/", headers={"Host": f"rebound.example:{port}"})
    answer = connection.getresponse()
    check(answer.status == 421 and b"console-token" not in answer.read(),
          f"a request for another host name was answered ({answer.status})")
    connection.close()


def check_rules_and_setup(driver, client, work, check):
    done = client.run("rules", os.path.join(work, "rules-out"))
    check(done.returncode == 0, f"rules exited {done.returncode}")
    try:
        WebDriverWait(driver, PAGE_WAIT_S).until(
            lambda d: "3 of 3 blocks taken" in d.find_element(
                By.ID, "rule-downloads").text)
    except TimeoutException:
        check(False, "the rule download is not shown")
    offered = driver.find_element(By.ID, "rules-offered").text
    check("BIN_RANGES.DAT" in offered, "offered rules not shown: " + offered)
    fields = driver.find_element(By.ID, "setup-fields").text
    check("field 3: 0123456789ABCDEF" in fields and "field 5: 001" in fields,
          "the setup answers are not shown: " + fields)


def main():
    host_program, client_program, source, work = map(os.path.abspath,
                                                     sys.argv[1:5])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    check = Checks()
    host = Host(host_program,
                os.path.join(source, "tools", "host-sim", "sample-rules"))
    driver = None
    try:
        with tempfile.TemporaryDirectory(prefix="qorcat-web-") as scratch:
            driver = browser(os.path.join(scratch, "profile"))
            client = Client(client_program, source, scratch)
            driver.get(host.url)
            WebDriverWait(driver, PAGE_WAIT_S).until(
                lambda d: d.find_element(By.ID, "stream-state").text == "live")
            check_approval_with_signature(driver, client, source, work, check)
            check_break_off(driver, client, check)
            check_reversal_owed(driver, client, check)
            check_token(driver, host.url, check)
            check_until_changed(driver, client, check)
            check_rules_and_setup(driver, client, work, check)
            driver.save_screenshot(os.path.join(work, "console-final.png"))
            errors = [entry for entry in driver.get_log("browser")
                      if entry["level"] in ("SEVERE", "WARNING")]
            check(not errors, f"the browser logged: {errors}")
            # Stopped with the page still connected to its event stream.
            status, took = host.stop()
            check(status == 0, f"the host exited {status}")
            print(f"host stopped in {took * 1000:.0f} ms with the page open")
            check(took < STOP_TIMEOUT_S, "the host did not stop in time")
    finally:
        if driver is not None:
            driver.quit()
        host.stop()
    log = "".join(host.log)
    check(ACCOUNT[1:] not in log, "the host's log shows the account")
    for failure in check.failures:
        print("FAILED:", failure)
    if check.failures:
        print(log[-4000:])
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
