"""The Python binding against the host simulator (run by binding_host.py).

Every buffer the library writes into is passed with its documented size
and followed by guard bytes that must come back untouched."""
import ctypes
import datetime
import os
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1))  # the bindings directory
import qorcatssl  # noqa: E402
from qorcatssl import Code  # noqa: E402

GUARD = b"\xa5" * 32
WORK = os.environ["QORCAT_TEST_WORK"]
BITMAP = os.environ["QORCAT_TEST_BITMAP"]


class Guarded:
    """size writable bytes followed by GUARD."""

    def __init__(self, size, content=b""):
        self.size = size
        self.buffer = ctypes.create_string_buffer(
            content + b"\0" * (size - len(content)) + GUARD, size + len(GUARD))

    def check(self, test):
        test.assertEqual(self.buffer.raw[self.size:], GUARD,
                         "the library wrote past the buffer's end")

    @property
    def data(self):
        return self.buffer.raw[:self.size]


def approval_request(lib, terminal):
    return lib.build_message(terminal, "D1", "D1",
                             ["01", "0000", "9410000000001234=2512", "00",
                              "1004", "0"])


def bitmap():
    with open(BITMAP, "rb") as f:
        return f.read()


class BindingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = qorcatssl.load()
        cls.notices = []
        cls.lib.set_notice_handler(cls.notices.append)

    def setUp(self):
        self.notices.clear()

    def test_windows_takes_the_dll_of_its_pointer_size(self):
        package = os.path.join(os.sep + "pos", "bindings")
        for size, folder in ((4, "x86"), (8, "x64")):
            self.assertEqual(qorcatssl.windows_candidates(package, size), [
                os.path.join(package, folder, "QorCatSSL.dll"),
                os.path.join(os.sep + "pos", folder, "QorCatSSL.dll")])
        own = "x64" if ctypes.sizeof(ctypes.c_void_p) == 8 else "x86"
        self.assertEqual(qorcatssl.windows_folder(), own)

    def test_helpers_fill_bounded_buffers(self):
        lib = self.lib
        self.assertEqual(lib.version(), "1.3.0.1")
        # Every result has its own text; an unknown value has the fallback.
        texts = {code: lib.result_text(code) for code in Code}
        self.assertNotIn("unknown result", texts.values())
        self.assertEqual(len(set(texts.values())), len(Code))
        self.assertEqual(lib.result_text(12345), "unknown result")
        # The example message, and a field of it.
        message = lib.build_message("TERM0001", "D1", "D1", ["01", "1004"])
        self.assertEqual(len(message), 55)
        self.assertEqual(message[-2:], b"\x36\xdc")
        self.assertEqual(lib.message_field(message, 2), "1004")
        # Fields as bytes, or as str encoded in CP949 (not UTF-8).
        self.assertEqual(
            lib.build_message("TERM0001", "D1", "D1", [b"01", b"1004"]),
            message)
        korean = lib.build_message("TERM0001", "D1", "D1", ["01", "가"])
        self.assertEqual(korean[47:50], b"\x1c" + "가".encode("cp949"))
        with self.assertRaises(qorcatssl.QorCatError) as caught:
            lib.message_field(message, 3)
        self.assertEqual(caught.exception.code, Code.NO_SUCH_FIELD)

        # The raw exports, and their VB_ twins, with guarded outputs too
        # small and just large enough.
        for table, prefix in ((lib.dll, ""), (lib.vb, "VB_")):
            with self.subTest(prefix=prefix):
                for size, expected in ((4, Code.DOES_NOT_FIT), (8, 7)):
                    out = Guarded(size)
                    self.assertEqual(
                        getattr(table, prefix + "QorCat_Version")(
                            out.buffer, size), expected)
                    out.check(self)
                out = Guarded(5)
                self.assertEqual(getattr(table, prefix + "QorCat_ResultText")(
                    0, out.buffer, 5), Code.DOES_NOT_FIT)
                out.check(self)
                for size, expected in ((54, Code.DOES_NOT_FIT), (55, 55)):
                    out = Guarded(size)
                    self.assertEqual(
                        getattr(table, prefix + "QorCat_BuildMessage")(
                            b"TERM0001", b"D1", b"D1", b"01\x1c1004",
                            out.buffer, size), expected)
                    out.check(self)
                field = Guarded(4)
                self.assertEqual(getattr(table, prefix + "QorCat_MessageField")(
                    message, len(message), 2, field.buffer, 4),
                    Code.DOES_NOT_FIT)
                field.check(self)

    def test_approval_with_in_memory_bitmap_signature(self):
        result = self.lib.approve(approval_request(self.lib, "TERM0001"),
                                  signature=("C", bitmap()))
        self.assertEqual(result.code, Code.OK, self.notices)
        self.assertEqual(result.response[0], 0x02)
        self.assertTrue(self.lib.message_field(result.response, 1))
        self.assertNotEqual(result.request[28:32], b"0000")  # stamped

    def test_raw_approvals_stay_inside_the_response_buffer(self):
        for name in ("Qor_Approval", "VB_Qor_Approval", "H2_Qor_Approval",
                     "VB_H2_Qor_Approval"):
            with self.subTest(name):
                table = self.lib.vb if name.startswith("VB_") else self.lib.dll
                request = approval_request(self.lib, "TERM0001")
                sent = Guarded(len(request), request)
                response = Guarded(qorcatssl.RESPONSE_SIZE)
                code = getattr(table, name)(sent.buffer, len(request), None,
                                            None, 0, response.buffer)
                self.assertEqual(code, Code.OK, self.notices)
                sent.check(self)
                response.check(self)

    def test_broken_off_approval_is_reversed(self):
        result = self.lib.approve(approval_request(self.lib, "BREAK001"))
        self.assertEqual(result.code, Code.REVERSED, self.notices)
        self.assertEqual(result.response[0], 0x02)  # the reversal's reply

    def test_missing_bitmap_file_is_a_notice_and_nothing_sent(self):
        result = self.lib.approve(approval_request(self.lib, "TERM0001"),
                                  signature=("B", b"/nonexistent.bmp"))
        self.assertEqual(result.code, Code.SIGNATURE_FAILED)
        self.assertTrue(self.notices)

    def test_secure_setup(self):
        self.assertEqual(self.lib.secure_setup("TERM0001", "SECOND"),
                         Code.OK, self.notices)

    def test_rule_download_stores_records(self):
        directory = os.path.join(WORK, "python-rules")
        os.makedirs(directory, exist_ok=True)
        today = datetime.date.today().strftime("%Y%m%d")
        request = self.lib.build_message("TERM0001", "RULE", "RU",
                                         ["S1", today, "0"])
        code, completion = self.lib.rule_download(request, directory)
        self.assertEqual(code, Code.OK, self.notices)
        self.assertEqual(completion[:3], b"\x02\x09\x34")
        self.assertTrue(os.listdir(directory))
        # Raw, into a guarded completion buffer.
        completion = Guarded(qorcatssl.COMPLETION_SIZE)
        self.assertEqual(self.lib.vb.VB_Qor_RuleDownload(
            request, len(request), directory.encode(), completion.buffer),
            Code.OK)
        completion.check(self)

    def test_nothing_owed(self):
        self.assertEqual(self.lib.send_owed_reversals(), (Code.OK, 0))


if __name__ == "__main__":
    unittest.main(verbosity=2)
