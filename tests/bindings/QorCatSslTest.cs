// The C# binding against the host simulator (run by binding_host.py).
// Every buffer the library writes into is the documented size followed by
// guard bytes that must come back untouched.
using System;
using System.Collections.Generic;
using System.IO;
using QorCat;

static class QorCatSslTest
{
    const int GuardSize = 32;
    const byte GuardByte = 0xA5;
    static int passes, failures;
    static readonly List<string> notices = new List<string>();

    static void Check(bool condition, string what)
    {
        Console.WriteLine((condition ? "ok    " : "FAIL  ") + what);
        if (condition)
            passes++;
        else
            failures++;
    }

    static byte[] Guarded(int size)
    {
        byte[] buffer = new byte[size + GuardSize];
        for (int i = size; i < buffer.Length; i++)
            buffer[i] = GuardByte;
        return buffer;
    }

    static bool GuardIntact(byte[] buffer, int size)
    {
        for (int i = size; i < buffer.Length; i++)
            if (buffer[i] != GuardByte)
                return false;
        return true;
    }

    static byte[] Request(string terminal, string code, string shortCode,
                          params string[] fields)
    {
        byte[] message = new byte[QorCatSsl.MaxMessageSize];
        int length = QorCatSsl.BuildMessage(terminal, code, shortCode,
            string.Join("\x1c", fields), message, message.Length);
        Array.Resize(ref message, Math.Max(length, 0));
        return message;
    }

    static byte[] ApprovalRequest(string terminal)
    {
        return Request(terminal, "D1", "D1", "01", "0000",
                       "9410000000001234=2512", "00", "1004", "0");
    }

    static void Approvals()
    {
        byte[] bitmap =
            File.ReadAllBytes(Environment.GetEnvironmentVariable(
                "QORCAT_TEST_BITMAP"));
        byte[] request = ApprovalRequest("TERM0001");
        byte[] response = Guarded(QorCatSsl.ResponseSize);
        QorCatResult result = QorCatSsl.Approval(request, request.Length, "C",
            bitmap, bitmap.Length, response);
        Check(result == QorCatResult.Ok, "approval with a C signature: " +
              result + " " + string.Join("; ", notices));
        Check(response[0] == 0x02 && QorCatSsl.MessageField(response, 1) != null,
              "the reply is a host message");
        Check(GuardIntact(response, QorCatSsl.ResponseSize),
              "approval stays inside the response buffer");

        request = ApprovalRequest("TERM0001");
        response = Guarded(QorCatSsl.ResponseSize);
        result = QorCatSsl.H2Approval(request, request.Length, null, null, 0,
                                      response);
        Check(result == QorCatResult.Ok &&
              GuardIntact(response, QorCatSsl.ResponseSize),
              "secure-module approval: " + result);

        request = ApprovalRequest("BREAK001");
        response = Guarded(QorCatSsl.ResponseSize);
        result = QorCatSsl.Approval(request, request.Length, null, null, 0,
                                    response);
        Check(result == QorCatResult.Reversed,
              "broken-off approval is reversed: " + result);
        Check(GuardIntact(response, QorCatSsl.ResponseSize),
              "reversal stays inside the response buffer");

        notices.Clear();
        request = ApprovalRequest("TERM0001");
        byte[] path = System.Text.Encoding.ASCII.GetBytes("/nonexistent.bmp");
        result = QorCatSsl.Approval(request, request.Length, "B", path,
                                    path.Length, Guarded(QorCatSsl.ResponseSize));
        Check(result == QorCatResult.SignatureFailed && notices.Count > 0,
              "a missing bitmap file reaches the notice handler: " + result);
    }

    static void SetupAndRules()
    {
        QorCatResult result = QorCatSsl.SecureSetup("TERM0001", "SECOND");
        Check(result == QorCatResult.Ok, "secure setup: " + result);

        string directory = Path.Combine(
            Environment.GetEnvironmentVariable("QORCAT_TEST_WORK"),
            "csharp-rules");
        Directory.CreateDirectory(directory);
        byte[] request = Request("TERM0001", "RULE", "RU", "S1",
                                 DateTime.Now.ToString("yyyyMMdd"), "0");
        byte[] completion = Guarded(QorCatSsl.CompletionSize);
        result = QorCatSsl.RuleDownload(request, request.Length, directory,
                                        completion);
        Check(result == QorCatResult.Ok, "rule download: " + result);
        Check(completion[0] == 0x02 && completion[931] == 0x03,
              "completion message copied");
        Check(GuardIntact(completion, QorCatSsl.CompletionSize),
              "rule download stays inside the completion buffer");
        Check(Directory.GetFiles(directory).Length > 0, "records stored");

        int stillOwed;
        result = QorCatSsl.SendOwedReversals(out stillOwed);
        Check(result == QorCatResult.Ok && stillOwed == 0,
              "nothing owed: " + result + " " + stillOwed);
    }

    static void Helpers()
    {
        Check(QorCatSsl.Version() == "1.3.0.1", "version");
        // DownloadBrokenOff shares 99 with Reversed: one text a value.
        var texts = new HashSet<string>();
        var values = new HashSet<int>();
        foreach (QorCatResult result in Enum.GetValues(typeof(QorCatResult)))
        {
            string text = QorCatSsl.ResultText(result);
            Check(text.Length > 0 && text != "unknown result",
                  "result text " + result + ": " + text);
            texts.Add(text);
            values.Add((int)result);
        }
        Check(texts.Count == values.Count, "every result has its own text");
        Check(QorCatSsl.ResultText((QorCatResult)12345) == "unknown result",
              "unknown result");

        foreach (int size in new[] { 4, 8 })
        {
            byte[] output = Guarded(size);
            int length = QorCatSsl.Version(output, size);
            Check(length == (size == 4 ? (int)QorCatResult.DoesNotFit : 7) &&
                  GuardIntact(output, size), "version into " + size + " bytes");
        }
        foreach (int size in new[] { 54, 55 })
        {
            byte[] message = Guarded(size);
            int length = QorCatSsl.BuildMessage("TERM0001", "D1", "D1",
                                                "01\x1c" + "1004", message, size);
            Check(length == (size == 54 ? (int)QorCatResult.DoesNotFit : 55) &&
                  GuardIntact(message, size), "message into " + size + " bytes");
            if (length == 55)
            {
                Check(message[53] == 0x36 && message[54] == 0xDC, "its CRC");
                Check(QorCatSsl.MessageField(message, 2) == "1004",
                      "its second field");
                byte[] field = Guarded(4);
                Check(QorCatSsl.MessageField(message, 55, 2, field, 4) ==
                      (int)QorCatResult.DoesNotFit && GuardIntact(field, 4),
                      "a field too long for its buffer");
            }
        }
    }

    // The DLL a Windows process loads by its bitness: x86\ or x64\ beside
    // the program (Mono on Linux loads libQorCatSSL.so by name instead).
    static void Location()
    {
        string program = Path.Combine(Path.GetTempPath(), "pos");
        string separator = Path.DirectorySeparatorChar.ToString();
        string x86 = QorCatSslLocation.PathFor(program, false);
        string x64 = QorCatSslLocation.PathFor(program, true);
        Check(x86 == program + separator + "x86" + separator + "QorCatSSL.dll",
              "a 32-bit process loads " + x86);
        Check(x64 == program + separator + "x64" + separator + "QorCatSSL.dll",
              "a 64-bit process loads " + x64);
        string own = QorCatSslLocation.ForThisProcess();
        string expected = Path.Combine(Path.Combine(
            AppDomain.CurrentDomain.BaseDirectory,
            IntPtr.Size == 8 ? "x64" : "x86"), "QorCatSSL.dll");
        Check(own == expected, "this " + IntPtr.Size * 8 +
              "-bit process would load " + own);
    }

    static int Main()
    {
        Location();
        using (new SafeNoticeHandler(text => notices.Add(text)))
        {
            // Collections in between show the handler's delegate survives.
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Helpers();
            Approvals();
            SetupAndRules();
        }
        Console.WriteLine("{0} passed, {1} failed", passes, failures);
        return failures == 0 ? 0 : 1;
    }
}
