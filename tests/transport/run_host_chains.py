#!/usr/bin/env python3
"""Host certificate chains against the CA file check, in the spirit of the
public "bad TLS" test sites: for each chain of the table, the simulator
serves it (leaf and the intermediates it sends, with the leaf's key) and
the chain driver makes one approval exchange with a CA file and a TLS 1.2
minimum (one driver run for the whole table, every host on a port of its
own). A good chain must be approved; any other must end in -11 with not
one byte of the request at the host.

The certificates are made when the test runs (openssl command line), with
validity relative to now. The reason the handshake gives for a refusal
(the trace's) must be the table's. Under Wine the driver also judges each
chain on its own, as after a renegotiation (which Wine cannot do), and
must come to the same verdict.

  run_host_chains.py --host QORCAT_HOST --work DIR
                     (--linux-driver EXE | --windows-bin DIR)
"""
import argparse
import collections
import contextlib
import datetime
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "windows"))
from wire_recording import Host, fresh_directory, recordings, run  # noqa: E402

APPROVED = 0
REFUSED = -11
TLS_MINIMUM = "12"
OPENSSL_TIMEOUT_S = 60
# "N label: value", the driver's line for case N.
DRIVER_LINE = re.compile(r"^(\d+) (result|refused|check): (.*?)\r?$",
                         re.MULTILINE)

CA_CONFIG = """\
[ca]
default_ca = ca_default
[ca_default]
database = {work}/index.txt
new_certs_dir = {work}/issued
serial = {work}/serial
policy = any_name
unique_subject = no
copy_extensions = none
email_in_dn = no
[any_name]
commonName = supplied
"""

CA_EXTENSIONS = """\
basicConstraints = critical, CA:TRUE{pathlen}
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

LEAF_EXTENSIONS = """\
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = {usage}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
{names}
"""

KEY_OPTIONS = {
    "ec": ["-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"],
    "rsa2048": ["-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"],
    "rsa1024": ["-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"],
}


def openssl(*arguments):
    completed = subprocess.run(["openssl", *arguments],
                               stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True,
                               timeout=OPENSSL_TIMEOUT_S)
    if completed.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(arguments)}:\n"
                           f"{completed.stdout}")


def asn1_time(days_from_now):
    moment = (datetime.datetime.now(datetime.timezone.utc) +
              datetime.timedelta(days=days_from_now))
    return moment.strftime("%Y%m%d%H%M%SZ")


class Pki:
    """Keys and certificates made with the openssl command line, each a
    (certificate path, key path) pair."""

    def __init__(self, work):
        self.work = fresh_directory(work)
        os.makedirs(os.path.join(self.work, "issued"))
        open(os.path.join(self.work, "index.txt"), "w").close()
        with open(os.path.join(self.work, "serial"), "w") as f:
            f.write("1000\n")
        self.config = self.path("ca.cnf")
        with open(self.config, "w") as f:
            f.write(CA_CONFIG.format(work=self.work))
        self.keys = {}

    def path(self, name):
        return os.path.join(self.work, name)

    def key(self, kind):
        """A fresh key of this kind; keys are made once per kind and name
        of the certificate that uses it."""
        path = self.path(f"key-{len(self.keys)}-{kind}.pem")
        openssl("genpkey", *KEY_OPTIONS[kind], "-out", path)
        self.keys[path] = kind
        return path

    def issue(self, name, issuer=None, key_kind="ec", extensions=None,
              valid=(-1, 30), digest="sha256", key=None, subject=None):
        """A certificate (in the file name.pem) for CN=subject or CN=name,
        for a new key (or key), issued by issuer or self-signed, valid from
        valid[0] to valid[1] days from now."""
        key = key or self.key(key_kind)
        request = self.path(f"{name}.csr")
        certificate = self.path(f"{name}.pem")
        extension_file = self.path(f"{name}.ext")
        with open(extension_file, "w") as f:
            f.write("[extensions]\n" + (extensions or leaf_extensions()))
        openssl("req", "-new", "-key", key, "-subj", f"/CN={subject or name}",
                "-out", request)
        signer = (["-selfsign", "-keyfile", key] if issuer is None else
                  ["-cert", issuer[0], "-keyfile", issuer[1]])
        openssl("ca", "-config", self.config, "-batch", "-notext",
                "-in", request, "-out", certificate, *signer,
                "-startdate", asn1_time(valid[0]),
                "-enddate", asn1_time(valid[1]), "-md", digest,
                "-extfile", extension_file, "-extensions", "extensions")
        return certificate, key


def ca_extensions(pathlen=None):
    return CA_EXTENSIONS.format(
        pathlen="" if pathlen is None else f", pathlen:{pathlen}")


def leaf_extensions(names="IP:127.0.0.1", usage="serverAuth"):
    return LEAF_EXTENSIONS.format(
        usage=usage, names=f"subjectAltName = {names}" if names else "")


def make_cases(pki):
    """[(name, CA file, leaf, sent intermediates, expected result, why the
    chain is refused: the handshake's reason and, under Wine, the verdict
    of the check alone)] for the whole table."""
    root_name = "QorCat Test Root"
    root = pki.issue("root", key_kind="rsa2048", extensions=ca_extensions(),
                     valid=(-2, 60), subject=root_name)
    intermediate = pki.issue("intermediate", root, extensions=ca_extensions())
    expired_intermediate = pki.issue("expired-intermediate", root,
                                     extensions=ca_extensions(),
                                     valid=(-30, -1))
    expired_root = pki.issue("expired-root", extensions=ca_extensions(),
                             valid=(-30, -1))
    other_root = pki.issue("other-root", extensions=ca_extensions())
    # The root's name, another key.
    impostor = pki.issue("impostor-root", extensions=ca_extensions(),
                         subject=root_name)
    not_a_ca = pki.issue("leaf-as-issuer", root)
    last_ca = pki.issue("path-length-zero", root,
                        extensions=ca_extensions(pathlen=0))
    beyond_last = pki.issue("below-path-length-zero", last_ca,
                            extensions=ca_extensions())

    def leaf(name, issuer=root, **options):
        return pki.issue(name, issuer, **options)

    root_file = root[0]
    return [
        ("leaf issued by the CA file's root", root_file,
         leaf("good-ec"), [], APPROVED, "trusted"),
        ("the same with an RSA-2048 key", root_file,
         leaf("good-rsa", key_kind="rsa2048"), [], APPROVED, "trusted"),
        ("leaf issued by an intermediate, the host sending both", root_file,
         leaf("good-intermediate", intermediate), [intermediate], APPROVED,
         "trusted"),
        ("leaf issued by an intermediate the host does not send", root_file,
         leaf("unsent-intermediate", intermediate), [], REFUSED,
         "unknown issuer"),
        ("expired", root_file, leaf("expired", valid=(-30, -1)), [], REFUSED,
         "expired"),
        ("not yet valid", root_file, leaf("not-yet-valid", valid=(1, 30)), [],
         REFUSED, "not yet valid"),
        ("expired intermediate", root_file,
         leaf("below-expired-intermediate", expired_intermediate),
         [expired_intermediate], REFUSED, "expired"),
        ("the CA file's root expired", expired_root[0],
         leaf("below-expired-root", expired_root), [], REFUSED, "expired"),
        ("another address in subjectAltName", root_file,
         leaf("other-address",
              extensions=leaf_extensions(names="IP:127.0.0.2")), [], REFUSED,
         "name"),
        ("the address only in the common name", root_file,
         leaf("127.0.0.1", extensions=leaf_extensions(names=None)), [],
         REFUSED, "name"),
        ("only a DNS name", root_file,
         leaf("dns-only", extensions=leaf_extensions(names="DNS:localhost")),
         [], REFUSED, "name"),
        ("self-signed", root_file, pki.issue("self-signed"), [], REFUSED,
         "unknown issuer"),
        ("another root", root_file, leaf("below-other-root", other_root), [],
         REFUSED, "unknown issuer"),
        ("the root's name as issuer, signed by another key", root_file,
         leaf("below-impostor", impostor), [], REFUSED, "unknown issuer"),
        ("signed by a leaf (CA:FALSE)", root_file,
         leaf("below-leaf", not_a_ca), [not_a_ca], REFUSED, "unknown issuer"),
        ("a second CA under a pathlen 0 intermediate", root_file,
         leaf("below-path-length", beyond_last), [beyond_last, last_ca],
         REFUSED, "unknown issuer"),
        ("extended key usage clientAuth only", root_file,
         leaf("client-only", extensions=leaf_extensions(usage="clientAuth")),
         [], REFUSED, "usage"),
        ("RSA-1024 leaf", root_file, leaf("rsa-1024", key_kind="rsa1024"), [],
         REFUSED, "weak key"),
        ("leaf signed with SHA-1", root_file, leaf("sha1", digest="sha1"), [],
         REFUSED, "weak signature"),
        ("leaf signed with MD5", root_file, leaf("md5", digest="md5"), [],
         REFUSED, "weak signature"),
    ]


def write_served_chain(path, leaf, sent):
    with open(path, "w") as out:
        for certificate, _ in [leaf, *sent]:
            with open(certificate) as f:
                out.write(f.read())


class Driver:
    """The chain driver, run once for every case of the table (under Wine,
    one Wine start)."""

    def __init__(self, args):
        self.args = args
        self.wine = None
        if args.windows_bin:
            import run_wine_suite
            self.wine = run_wine_suite
            args.wine_prefix = os.path.join(os.path.dirname(args.windows_bin),
                                            "wineprefix")
            run_wine_suite.prepare_wine(args)

    def path(self, path):
        return self.wine.windows_path(path) if self.wine else path

    def run(self, cases_file):
        """{case number: {"result": [..], "refused": reason, "check":
        verdict or None}} of one run over the cases file."""
        if self.wine:
            command = self.wine.wine_program(
                self.args, "qorcat_chain_driver.exe", TLS_MINIMUM,
                self.path(cases_file))
            env = self.wine.wine_environment(self.args)
        else:
            command = [self.args.linux_driver, TLS_MINIMUM, cases_file]
            env = dict(os.environ)
        code, output = run(command, env)
        if code != 0:
            raise RuntimeError(f"driver failed ({code}):\n{output}")
        outcomes = collections.defaultdict(
            lambda: {"result": [], "check": None, "refused": "trusted"})
        for number, label, value in DRIVER_LINE.findall(output):
            outcome = outcomes[int(number)]
            if label == "result":
                outcome["result"].append(int(value))
            elif label in ("check", "refused"):
                outcome[label] = value
        return outcomes


def listening_port(host):
    for line in host.log:
        match = re.match(r"listening on 127\.0\.0\.1:(\d+)$", line.strip())
        if match:
            return int(match.group(1))
    raise RuntimeError("the host named no port:\n" + "".join(host.log))


def start_host(stack, driver, number, case, work):
    """The case's host, started on a free port and stopped when the stack
    closes: (driver's case line, record directory)."""
    _, ca_file, leaf, sent, _, _ = case
    case_dir = fresh_directory(os.path.join(work, f"case-{number:02d}"))
    served = os.path.join(case_dir, "served.pem")
    write_served_chain(served, leaf, sent)
    record = fresh_directory(os.path.join(case_dir, "wire"))
    empty = fresh_directory(os.path.join(case_dir, "empty"))
    host = stack.enter_context(
        Host(driver.args.host, empty, empty, record, ports=("0",),
             options=["--certificate", served, "--private-key", leaf[1]]))
    fields = [str(listening_port(host)), driver.path(ca_file),
              driver.path(leaf[0]), driver.path(served)]
    return "\t".join(fields), record


def check_case(case, outcome, record, wine):
    _, _, _, _, expected, verdict = case
    conversations = recordings(record)
    received = sum(map(len, conversations))
    failures = []
    if outcome["result"] != [expected]:
        failures.append(f"gave {outcome['result']}, not {expected}")
    # A refused host is contacted once and receives nothing.
    if expected == REFUSED and (received or len(conversations) != 1):
        failures.append(f"the host received {received} bytes in "
                        f"{len(conversations)} conversations")
    if expected == APPROVED and not received:
        failures.append("the host received no request")
    if outcome["refused"] != verdict:
        failures.append(f"refused as {outcome['refused']}, not {verdict}")
    if wine and outcome["check"] != verdict:
        failures.append(f"checked alone: {outcome['check']}, not {verdict}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--linux-driver")
    parser.add_argument("--windows-bin")
    args = parser.parse_args()
    if bool(args.linux_driver) == bool(args.windows_bin):
        parser.error("one of --linux-driver and --windows-bin")
    work = fresh_directory(args.work)
    cases = make_cases(Pki(os.path.join(work, "pki")))
    driver = Driver(args)
    cases_file = os.path.join(work, "cases.txt")
    # Every case's host at once, each on its own port, for one driver run.
    with contextlib.ExitStack() as hosts:
        started = [start_host(hosts, driver, number, case, work)
                   for number, case in enumerate(cases, 1)]
        with open(cases_file, "w") as f:
            f.writelines(line + "\n" for line, _ in started)
        outcomes = driver.run(cases_file)
    failed = 0
    for number, (case, (_, record)) in enumerate(zip(cases, started), 1):
        outcome = outcomes[number]
        failures = check_case(case, outcome, record, driver.wine)
        check = f", alone: {outcome['check']}" if driver.wine else ""
        print(f"{'FAIL' if failures else 'ok  '} {case[0]}: "
              f"{outcome['result']} {outcome['refused']}{check}")
        for failure in failures:
            print(f"     {failure}")
        failed += bool(failures)
    print(f"{len(cases) - failed}/{len(cases)} chains as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
