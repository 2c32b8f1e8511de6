"""QorCatSSL for Python, through ctypes.

    import qorcatssl
    lib = qorcatssl.load()                 # libQorCatSSL.so / QorCatSSL.dll
    request = lib.build_message("TERM0001", "D1", "D1", ["01", "1004"])
    result = lib.approve(request)          # -> qorcatssl.Result
    if result.code == qorcatssl.Code.OK:
        print(lib.message_field(result.response, 2))

The raw exports are on `lib.dll` under their own names, with argument and
result types set. Every buffer the library writes into is allocated here
with the documented size (RESPONSE_SIZE, COMPLETION_SIZE, TEXT_SIZE).

On Windows, load() takes the DLL of the interpreter's own bitness (by its
pointer size): x64\\QorCatSSL.dll for a 64-bit Python, x86\\QorCatSSL.dll
for a 32-bit one, in this module's directory or the one above it (the
package's layout), each folder with its GZIPToolKit.dll; without either,
QorCatSSL.dll from the DLL search path. QORCATSSL_LIBRARY names a file
instead.
"""
import ctypes
import ctypes.util
import enum
import os
import sys
from dataclasses import dataclass

RESPONSE_SIZE = 2048
COMPLETION_SIZE = 934
MAX_MESSAGE_SIZE = 9999
# Room for any text the helpers return: the version and result texts.
TEXT_SIZE = 256
# Rule download directory: at most this many characters.
MAX_DIRECTORY_LENGTH = 258


class Code(enum.IntEnum):
    OK = 0
    INCOMPLETE = 1
    SIGNATURE_FAILED = 2
    INCOMPLETE_NOT_REVERSED = 97
    REVERSAL_INCOMPLETE = 98
    REVERSED = 99
    # The rule download's 99: an internal failure ended it.
    DOWNLOAD_BROKEN_OFF = 99
    READER_FAILED = -1
    SIGNATURE_FILE_MISSING = -2
    SETUP_EXCHANGE_FAILED = -3
    READER_UPDATE_FAILED = -4
    NO_READY_SIGNAL = -11
    NO_CONNECTION = -22
    TIMEOUTS_NOT_SET = -23
    BAD_REQUEST = -30
    INTERNAL_FAILURE = -31
    SIGNATURE_TOO_LONG = -40
    SIGNATURE_PATH_TOO_LONG = -41
    SIGNATURE_FILE_TOO_SHORT = -42
    SIGNATURE_IMAGE_TOO_SHORT = -43
    BAD_ARGUMENT = -50
    DOES_NOT_FIT = -51
    MALFORMED_MESSAGE = -52
    NO_SUCH_FIELD = -53


def code_of(value):
    """The Code for value, or the plain int when the library is newer."""
    try:
        return Code(value)
    except ValueError:
        return value


class QorCatError(Exception):
    def __init__(self, code, text):
        super().__init__(f"{text} ({int(code)})")
        self.code = code


@dataclass
class Result:
    code: object          # a Code (or int for a result this module lacks)
    request: bytes        # the request as sent: serial number and CRC
    response: bytes       # the reply, its own length (empty without one)


NOTICE_HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_void_p)

_P = ctypes.c_void_p  # buffers are passed as ctypes arrays
_INT = ctypes.c_int
_STR = ctypes.c_char_p
# name: (argument types); every export returns int but the notice setter.
_SIGNATURES = {
    "Qor_Approval": (_P, _INT, _STR, _P, _INT, _P),
    "H2_Qor_Approval": (_P, _INT, _STR, _P, _INT, _P),
    "H2_Secure_Setup": (_STR, _STR, _STR),
    "Qor_RuleDownload": (_P, _INT, _STR, _P),
    "QorCat_SendOwedReversals": (ctypes.POINTER(_INT),),
    "QorCat_Version": (_P, _INT),
    "QorCat_ResultText": (_INT, _P, _INT),
    "QorCat_BuildMessage": (_STR, _STR, _STR, _STR, _P, _INT),
    "QorCat_MessageField": (_P, _INT, _INT, _P, _INT),
}


def windows_folder(pointer_size=None):
    """"x64" for a 64-bit process, "x86" for a 32-bit one."""
    size = pointer_size or ctypes.sizeof(ctypes.c_void_p)
    return "x64" if size == 8 else "x86"


def windows_candidates(directory, pointer_size=None):
    """The paths a Windows process of that pointer size tries, in order:
    the build's folder in directory, then in the directory above it."""
    folder = windows_folder(pointer_size)
    return [os.path.join(directory, folder, "QorCatSSL.dll"),
            os.path.join(os.path.dirname(directory), folder, "QorCatSSL.dll")]


def _default_name():
    if sys.platform != "win32":
        return "libQorCatSSL.so.1"
    here = os.path.dirname(os.path.abspath(__file__))
    for path in windows_candidates(here):
        if os.path.isfile(path):
            return path
    return "QorCatSSL.dll"


def _text(value):
    if value is None:
        return None
    return value.encode() if isinstance(value, str) else bytes(value)


def _field_bytes(field):
    """A data field as the library takes it: str in CP949, bytes as is."""
    return field.encode("cp949") if isinstance(field, str) else bytes(field)


def message_length(message):
    """The length a host message declares in its BCD digits at 1-2."""
    digits = f"{message[1]:02x}{message[2]:02x}"
    return int(digits) if digits.isdigit() else 0


class Library:
    def __init__(self, path=None):
        path = path or os.environ.get("QORCATSSL_LIBRARY") or _default_name()
        self.dll = ctypes.CDLL(path)
        stdcall = getattr(ctypes, "WinDLL", None)
        # The VB_ twins: stdcall on 32-bit Windows (WinDLL), the same
        # convention as the plain names everywhere else, x64 included.
        self.vb = (stdcall(path) if stdcall and ctypes.sizeof(_P) == 4
                   else self.dll)
        for name, arguments in _SIGNATURES.items():
            for table, export in ((self.dll, name), (self.vb, "VB_" + name)):
                function = getattr(table, export)
                function.argtypes = arguments
                function.restype = _INT
        self.dll.QorCat_SetNoticeHandler.argtypes = (NOTICE_HANDLER, _P)
        self.dll.QorCat_SetNoticeHandler.restype = None
        self._handler = None  # kept alive while the library may call it

    # Notices -------------------------------------------------------------
    def set_notice_handler(self, handler):
        """handler(text: str), or None for the library's default."""
        if handler is None:
            self.dll.QorCat_SetNoticeHandler(NOTICE_HANDLER(), None)
            self._handler = None
            return
        callback = NOTICE_HANDLER(
            lambda text, _context: handler(text.decode("utf-8", "replace")))
        self.dll.QorCat_SetNoticeHandler(callback, None)
        self._handler = callback

    # Helpers -------------------------------------------------------------
    def _checked_text(self, result, out):
        if result < 0:
            raise QorCatError(code_of(result), self.result_text(result))
        return out.raw[:result].decode("utf-8")

    def version(self):
        out = ctypes.create_string_buffer(TEXT_SIZE)
        return self._checked_text(self.dll.QorCat_Version(out, TEXT_SIZE), out)

    def result_text(self, code):
        out = ctypes.create_string_buffer(TEXT_SIZE)
        length = self.dll.QorCat_ResultText(int(code), out, TEXT_SIZE)
        return out.raw[:max(length, 0)].decode("utf-8")

    def build_message(self, terminal_id, transaction_code, short_code,
                      fields=()):
        """A host message (bytes) holding the data fields.

        fields: a list whose items are bytes or str, or one bytes or str
        with FS (0x1C) between the fields. A str is encoded as CP949, the
        library's text encoding (not UTF-8); bytes go as they are. Raises
        QorCatError when the library refuses (a text too long for its
        place, a message past 9999 bytes)."""
        if isinstance(fields, (str, bytes)):
            data = _field_bytes(fields)
        else:
            data = b"\x1c".join(_field_bytes(field) for field in fields)
        out = ctypes.create_string_buffer(MAX_MESSAGE_SIZE)
        length = self.dll.QorCat_BuildMessage(
            _text(terminal_id), _text(transaction_code), _text(short_code),
            data, out, MAX_MESSAGE_SIZE)
        if length < 0:
            raise QorCatError(code_of(length), self.result_text(length))
        return out.raw[:length]

    def message_field(self, message, index):
        """Data field index (1 = first) of a host message, as text."""
        buffer = ctypes.create_string_buffer(bytes(message), len(message))
        out = ctypes.create_string_buffer(MAX_MESSAGE_SIZE)
        return self._checked_text(
            self.dll.QorCat_MessageField(buffer, len(message), index, out,
                                         MAX_MESSAGE_SIZE), out)

    # Conversations -------------------------------------------------------
    def approve(self, request, signature=None, secure_module=False):
        """One approval. signature: None, or (type, data) with type one of
        "P", "K", "B", "C" and data bytes (for "B" the file's path)."""
        export = (self.dll.H2_Qor_Approval if secure_module
                  else self.dll.Qor_Approval)
        buffer = ctypes.create_string_buffer(bytes(request), len(request))
        response = ctypes.create_string_buffer(RESPONSE_SIZE)
        kind, data = None, None
        if signature is not None:
            kind, data = _text(signature[0]), _text(signature[1])
        signature_buffer = (ctypes.create_string_buffer(data, len(data))
                            if data else None)
        code = export(buffer, len(request), kind, signature_buffer,
                      len(data) if data else 0, response)
        reply = response.raw
        return Result(code_of(code), buffer.raw,
                      reply[:min(message_length(reply), RESPONSE_SIZE)])

    def secure_setup(self, first_id, second_id):
        return code_of(self.dll.H2_Secure_Setup(_text(first_id),
                                                _text(second_id), None))

    def rule_download(self, request, directory):
        """Qor_RuleDownload: downloads the rule files into directory.

        Returns (code, completion): code is a Code (OK; INCOMPLETE: the
        download did not complete; DOWNLOAD_BROKEN_OFF (99, the value of
        REVERSED): an internal failure ended it; a negative code: nothing
        was sent or the library refused), or the plain int for a code this
        binding does not know; completion is the 934-byte completion
        message (COMPLETION_SIZE) as bytes."""
        directory = _text(os.fspath(directory))
        if len(directory) > MAX_DIRECTORY_LENGTH:
            raise QorCatError(Code.BAD_REQUEST, "directory too long")
        buffer = ctypes.create_string_buffer(bytes(request), len(request))
        completion = ctypes.create_string_buffer(COMPLETION_SIZE)
        code = self.dll.Qor_RuleDownload(buffer, len(request), directory,
                                         completion)
        return code_of(code), completion.raw

    def send_owed_reversals(self):
        """QorCat_SendOwedReversals: delivers the owed reversals, oldest
        first.

        Returns (code, still_owed): code is a Code (OK: nothing is owed any
        more; INCOMPLETE: something is still owed; a negative code: the
        host was not reached or the journal cannot be read), still_owed
        the number of reversals the journal still holds, or -1 when it
        could not be read."""
        still_owed = _INT(0)
        code = self.dll.QorCat_SendOwedReversals(ctypes.byref(still_owed))
        return code_of(code), still_owed.value


def load(path=None):
    return Library(path)
