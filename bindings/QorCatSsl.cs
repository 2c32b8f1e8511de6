// QorCatSSL for C# / .NET through P/Invoke.
//
//   byte[] request = new byte[QorCatSsl.MaxMessageSize];
//   int length = QorCatSsl.BuildMessage("TERM0001", "D1", "D1",
//       string.Join("\x1c", "01", "1004"), request, request.Length);
//   byte[] response = new byte[QorCatSsl.ResponseSize];
//   QorCatResult result = QorCatSsl.Approval(request, length, null, null, 0,
//                                            response);
//
// On 32-bit Windows the calls go to the VB_ twins (stdcall, the platform's
// own convention); everywhere else to the plain names, where the twins are
// identical. Every buffer the library writes into is a byte[] of at least
// the size named here; the wrappers refuse smaller ones before calling.
//
// On Windows the binding loads x86\QorCatSSL.dll or x64\QorCatSSL.dll
// from the program's directory, as the process is 32-bit or 64-bit (a .NET
// program built "Any CPU" runs 64-bit on 64-bit Windows): through a
// DllImport resolver on .NET Core 3.0 and later, by loading it by its full
// path before the first call on .NET Framework. Each folder holds that
// build's QorCatSSL.dll and GZIPToolKit.dll. Without that folder the DLL
// is looked for the usual way (beside the program, then the search path).
using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;

namespace QorCat
{
    public enum QorCatResult
    {
        Ok = 0,
        Incomplete = 1,
        SignatureFailed = 2,
        IncompleteNotReversed = 97,
        ReversalIncomplete = 98,
        Reversed = 99,
        // The rule download's 99: an internal failure ended it.
        DownloadBrokenOff = 99,
        ReaderFailed = -1,
        SignatureFileMissing = -2,
        SetupExchangeFailed = -3,
        ReaderUpdateFailed = -4,
        NoReadySignal = -11,
        NoConnection = -22,
        TimeoutsNotSet = -23,
        BadRequest = -30,
        InternalFailure = -31,
        SignatureTooLong = -40,
        SignaturePathTooLong = -41,
        SignatureFileTooShort = -42,
        SignatureImageTooShort = -43,
        BadArgument = -50,
        DoesNotFit = -51,
        MalformedMessage = -52,
        NoSuchField = -53,
    }

    // A notice handler that stays callable: the delegate handed to the
    // library is held here, so the garbage collector cannot free it while
    // the library may still call it. Keep the object for as long as it is
    // installed; Dispose restores the library's default.
    public sealed class SafeNoticeHandler : IDisposable
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void Native(IntPtr utf8Text, IntPtr context);

        private static SafeNoticeHandler installed;
        private readonly Action<string> handler;
        private readonly Native native;

        public SafeNoticeHandler(Action<string> handler)
        {
            this.handler = handler;
            native = OnNotice;
            lock (typeof(SafeNoticeHandler))
            {
                QorCatSsl.Native.QorCat_SetNoticeHandler(native, IntPtr.Zero);
                installed = this;
            }
        }

        private void OnNotice(IntPtr utf8Text, IntPtr context)
        {
            try
            {
                handler(QorCatSsl.Utf8At(utf8Text));
            }
            catch (Exception)
            {
                // An exception must never cross back into the library.
            }
        }

        public void Dispose()
        {
            lock (typeof(SafeNoticeHandler))
            {
                if (installed != this)
                    return;
                QorCatSsl.Native.QorCat_SetNoticeHandler(null, IntPtr.Zero);
                installed = null;
            }
        }
    }

    // Where the binding loads QorCatSSL.dll from on Windows.
    public static class QorCatSslLocation
    {
        public const string FileName = "QorCatSSL.dll";

        // "x64" for a 64-bit process, "x86" for a 32-bit one.
        public static string Folder(bool is64BitProcess)
        {
            return is64BitProcess ? "x64" : "x86";
        }

        // The DLL of that bitness below programDirectory.
        public static string PathFor(string programDirectory,
                                     bool is64BitProcess)
        {
            return Path.Combine(Path.Combine(programDirectory,
                                             Folder(is64BitProcess)),
                                FileName);
        }

        // The DLL this process loads: x86\ or x64\ beside the program.
        public static string ForThisProcess()
        {
            return PathFor(AppDomain.CurrentDomain.BaseDirectory,
                           Environment.Is64BitProcess);
        }
    }

    // Loads QorCatSSL.dll of the process's bitness before the first call.
    internal static class NativeLoader
    {
        // The DLL's own directory comes first when Windows looks for the
        // DLLs it imports (GZIPToolKit.dll beside it).
        private const uint LoadWithAlteredSearchPath = 0x00000008;
        private static readonly object guard = new object();
        private static bool prepared;

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        private static extern IntPtr LoadLibraryExW(string path, IntPtr file,
                                                    uint flags);

        public static void Prepare()
        {
            lock (guard)
            {
                if (prepared)
                    return;
                prepared = true;
                if (Environment.OSVersion.Platform != PlatformID.Win32NT)
                    return;
#if NETCOREAPP
                try
                {
                    NativeLibrary.SetDllImportResolver(
                        typeof(NativeLoader).Assembly, Resolve);
                    return;
                }
                catch (InvalidOperationException)
                {
                    // The program set a resolver for this assembly already:
                    // load the DLL up front as on .NET Framework.
                }
#endif
                LoadBesideProgram();
            }
        }

        // The module handle of the DLL of this bitness, or zero when it is
        // not there (the DLL is then looked for the usual way).
        private static IntPtr LoadBesideProgram()
        {
            string path = QorCatSslLocation.ForThisProcess();
            if (!File.Exists(path))
                return IntPtr.Zero;
            return LoadLibraryExW(path, IntPtr.Zero, LoadWithAlteredSearchPath);
        }

#if NETCOREAPP
        private static IntPtr Resolve(string name, Assembly assembly,
                                      DllImportSearchPath? searchPath)
        {
            return name == QorCatSsl.LibraryName ? LoadBesideProgram()
                                                 : IntPtr.Zero;
        }
#endif
    }

    public static class QorCatSsl
    {
        public const string LibraryName = "QorCatSSL";
        public const int ResponseSize = 2048;
        public const int CompletionSize = 934;
        public const int MinRequestLength = 47;
        public const int MaxMessageSize = 9999;
        public const int TextSize = 256;
        public const int MaxDirectoryLength = 258;

        private static readonly bool UseVbTwins =
            IntPtr.Size == 4 &&
            Environment.OSVersion.Platform == PlatformID.Win32NT;

        // Plain names, C calling convention.
        internal static class Native
        {
            private const CallingConvention C = CallingConvention.Cdecl;

            static Native()
            {
                NativeLoader.Prepare();
            }

            [DllImport(LibraryName, CallingConvention = C)]
            public static extern int Qor_Approval(byte[] request,
                int requestLength, byte[] signatureType, byte[] signatureData,
                int signatureLength, byte[] response);
            [DllImport(LibraryName, CallingConvention = C)]
            public static extern int H2_Qor_Approval(byte[] request,
                int requestLength, byte[] signatureType, byte[] signatureData,
                int signatureLength, byte[] response);
            [DllImport(LibraryName, CallingConvention = C)]
            public static extern int H2_Secure_Setup(byte[] firstId,
                byte[] secondId, byte[] unused);
            [DllImport(LibraryName, CallingConvention = C)]
            public static extern int Qor_RuleDownload(byte[] request,
                int requestLength, byte[] directory, byte[] completion);
            [DllImport(LibraryName, CallingConvention = C)]
            public static extern void QorCat_SetNoticeHandler(
                SafeNoticeHandler.Native handler, IntPtr context);
            [DllImport(LibraryName, CallingConvention = C)]
            public static extern int QorCat_SendOwedReversals(
                out int stillOwed);
            [DllImport(LibraryName, CallingConvention = C)]
            public static extern int QorCat_Version(byte[] output, int size);
            [DllImport(LibraryName, CallingConvention = C)]
            public static extern int QorCat_ResultText(int result,
                byte[] output, int size);
            [DllImport(LibraryName, CallingConvention = C)]
            public static extern int QorCat_BuildMessage(byte[] terminalId,
                byte[] transactionCode, byte[] shortCode, byte[] dataFields,
                byte[] message, int size);
            [DllImport(LibraryName, CallingConvention = C)]
            public static extern int QorCat_MessageField(byte[] message,
                int length, int index, byte[] output, int size);
        }

        // The VB_ twins, the Windows standard calling convention.
        internal static class Vb
        {
            private const CallingConvention S = CallingConvention.StdCall;

            static Vb()
            {
                NativeLoader.Prepare();
            }

            [DllImport(LibraryName, CallingConvention = S)]
            public static extern int VB_Qor_Approval(byte[] request,
                int requestLength, byte[] signatureType, byte[] signatureData,
                int signatureLength, byte[] response);
            [DllImport(LibraryName, CallingConvention = S)]
            public static extern int VB_H2_Qor_Approval(byte[] request,
                int requestLength, byte[] signatureType, byte[] signatureData,
                int signatureLength, byte[] response);
            [DllImport(LibraryName, CallingConvention = S)]
            public static extern int VB_H2_Secure_Setup(byte[] firstId,
                byte[] secondId, byte[] unused);
            [DllImport(LibraryName, CallingConvention = S)]
            public static extern int VB_Qor_RuleDownload(byte[] request,
                int requestLength, byte[] directory, byte[] completion);
            [DllImport(LibraryName, CallingConvention = S)]
            public static extern int VB_QorCat_SendOwedReversals(
                out int stillOwed);
            [DllImport(LibraryName, CallingConvention = S)]
            public static extern int VB_QorCat_Version(byte[] output,
                int size);
            [DllImport(LibraryName, CallingConvention = S)]
            public static extern int VB_QorCat_ResultText(int result,
                byte[] output, int size);
            [DllImport(LibraryName, CallingConvention = S)]
            public static extern int VB_QorCat_BuildMessage(byte[] terminalId,
                byte[] transactionCode, byte[] shortCode, byte[] dataFields,
                byte[] message, int size);
            [DllImport(LibraryName, CallingConvention = S)]
            public static extern int VB_QorCat_MessageField(byte[] message,
                int length, int index, byte[] output, int size);
        }

        // Approval on port 6002. signatureType: null or "P", "K", "B", "C".
        public static QorCatResult Approval(byte[] request, int requestLength,
            string signatureType, byte[] signatureData, int signatureLength,
            byte[] response)
        {
            CheckApproval(request, requestLength, signatureData,
                          signatureLength, response);
            byte[] type = Text(signatureType);
            return (QorCatResult)(UseVbTwins
                ? Vb.VB_Qor_Approval(request, requestLength, type,
                      signatureData, signatureLength, response)
                : Native.Qor_Approval(request, requestLength, type,
                      signatureData, signatureLength, response));
        }

        // Secure-module approval on port 17003.
        public static QorCatResult H2Approval(byte[] request,
            int requestLength, string signatureType, byte[] signatureData,
            int signatureLength, byte[] response)
        {
            CheckApproval(request, requestLength, signatureData,
                          signatureLength, response);
            byte[] type = Text(signatureType);
            return (QorCatResult)(UseVbTwins
                ? Vb.VB_H2_Qor_Approval(request, requestLength, type,
                      signatureData, signatureLength, response)
                : Native.H2_Qor_Approval(request, requestLength, type,
                      signatureData, signatureLength, response));
        }

        public static QorCatResult SecureSetup(string firstId, string secondId)
        {
            byte[] first = Text(firstId), second = Text(secondId);
            return (QorCatResult)(UseVbTwins
                ? Vb.VB_H2_Secure_Setup(first, second, null)
                : Native.H2_Secure_Setup(first, second, null));
        }

        // completion: at least CompletionSize bytes.
        public static QorCatResult RuleDownload(byte[] request,
            int requestLength, string directory, byte[] completion)
        {
            CheckRequest(request, requestLength);
            Require(completion, CompletionSize, "completion");
            byte[] path = Text(directory);
            return (QorCatResult)(UseVbTwins
                ? Vb.VB_Qor_RuleDownload(request, requestLength, path,
                      completion)
                : Native.Qor_RuleDownload(request, requestLength, path,
                      completion));
        }

        public static QorCatResult SendOwedReversals(out int stillOwed)
        {
            return (QorCatResult)(UseVbTwins
                ? Vb.VB_QorCat_SendOwedReversals(out stillOwed)
                : Native.QorCat_SendOwedReversals(out stillOwed));
        }

        // The helpers return a length (0 or more) or a negative result.
        public static int Version(byte[] output, int size)
        {
            Require(output, size, "output");
            return UseVbTwins ? Vb.VB_QorCat_Version(output, size)
                              : Native.QorCat_Version(output, size);
        }

        public static int ResultText(QorCatResult result, byte[] output,
                                     int size)
        {
            Require(output, size, "output");
            return UseVbTwins
                ? Vb.VB_QorCat_ResultText((int)result, output, size)
                : Native.QorCat_ResultText((int)result, output, size);
        }

        public static int BuildMessage(string terminalId,
            string transactionCode, string shortCode, string dataFields,
            byte[] message, int size)
        {
            Require(message, size, "message");
            byte[] terminal = Text(terminalId), code = Text(transactionCode),
                   shortText = Text(shortCode), fields = Text(dataFields);
            return UseVbTwins
                ? Vb.VB_QorCat_BuildMessage(terminal, code, shortText, fields,
                                            message, size)
                : Native.QorCat_BuildMessage(terminal, code, shortText,
                                             fields, message, size);
        }

        public static int MessageField(byte[] message, int length, int index,
                                       byte[] output, int size)
        {
            Require(message, length, "message");
            Require(output, size, "output");
            return UseVbTwins
                ? Vb.VB_QorCat_MessageField(message, length, index, output,
                                            size)
                : Native.QorCat_MessageField(message, length, index, output,
                                             size);
        }

        // Conveniences over the helpers: the text itself.
        public static string Version()
        {
            byte[] output = new byte[TextSize];
            int length = Version(output, output.Length);
            return length < 0 ? "" : Encoding.UTF8.GetString(output, 0, length);
        }

        public static string ResultText(QorCatResult result)
        {
            byte[] output = new byte[TextSize];
            int length = ResultText(result, output, output.Length);
            return length < 0 ? "" : Encoding.UTF8.GetString(output, 0, length);
        }

        // Data field index of a reply in a response buffer, or null.
        public static string MessageField(byte[] message, int index)
        {
            byte[] output = new byte[MaxMessageSize];
            int length = MessageField(message, message.Length, index, output,
                                      output.Length);
            return length < 0 ? null
                              : Encoding.UTF8.GetString(output, 0, length);
        }

        internal static string Utf8At(IntPtr text)
        {
            if (text == IntPtr.Zero)
                return "";
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0)
                length++;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        // A zero-terminated copy of text, or null.
        private static byte[] Text(string text)
        {
            if (text == null)
                return null;
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        private static void Require(byte[] buffer, int size, string name)
        {
            if (buffer == null || size < 0 || buffer.Length < size)
                throw new ArgumentException(name + " is smaller than " + size +
                                            " bytes", name);
        }

        private static void CheckRequest(byte[] request, int requestLength)
        {
            Require(request, requestLength, "request");
        }

        private static void CheckApproval(byte[] request, int requestLength,
            byte[] signatureData, int signatureLength, byte[] response)
        {
            CheckRequest(request, requestLength);
            Require(response, ResponseSize, "response");
            if (signatureLength > 0)
                Require(signatureData, signatureLength, "signatureData");
        }
    }
}
