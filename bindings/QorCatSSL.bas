Attribute VB_Name = "QorCatSSL"
' QorCatSSL for Visual Basic 6 and VBA: the VB_ exports of QorCatSSL.dll.
' VB6 and 32-bit Office load the 32-bit DLL (x86\ in the package), 64-bit
' Office the 64-bit one (x64\); put QorCatSSL.dll and GZIPToolKit.dll of
' that build beside the program, or in a directory on its DLL search path.
' VBA 7 (Office 2010 and later, 32-bit and 64-bit) compiles the PtrSafe
' declarations after #If VBA7; VB6 and older VBA the ones after #Else.
' Every pointer goes ByRef or as a String, never ByVal as a number, and
' lengths are 32-bit (Long) in both builds, so the two sets differ only in
' PtrSafe.
'
'   Dim request(0 To QORCAT_MAX_MESSAGE_SIZE - 1) As Byte
'   Dim response(0 To QORCAT_RESPONSE_SIZE - 1) As Byte
'   n = VB_QorCat_BuildMessage("TERM0001", "D1", "D1", _
'                              "01" & Chr(28) & "1004", request(0), _
'                              QORCAT_MAX_MESSAGE_SIZE)
'   result = VB_Qor_Approval(request(0), n, "", 0, 0, response(0))
'
' Byte buffers are passed as their first element, ByRef (buf(0)): binary
' messages must not go through VB's string conversions. Texts the library
' only reads are ByVal String; texts it writes are fixed-length strings
' (String * QORCAT_TEXT_SIZE) passed ByVal As String with their length.
' A buffer must be at least the size named here: the library writes up to
' that many bytes. The notice handler (cdecl, with a callback) cannot be
' declared in VB: notices appear as message boxes.
Option Explicit

Public Const QORCAT_RESPONSE_SIZE As Long = 2048
Public Const QORCAT_COMPLETION_SIZE As Long = 934
Public Const QORCAT_MAX_MESSAGE_SIZE As Long = 9999
Public Const QORCAT_TEXT_SIZE As Long = 256

Public Enum QorCatResult
    QORCAT_OK = 0
    QORCAT_INCOMPLETE = 1
    QORCAT_SIGNATURE_FAILED = 2
    QORCAT_INCOMPLETE_NOT_REVERSED = 97
    QORCAT_REVERSAL_INCOMPLETE = 98
    QORCAT_REVERSED = 99
    QORCAT_DOWNLOAD_BROKEN_OFF = 99
    QORCAT_READER_FAILED = -1
    QORCAT_SIGNATURE_FILE_MISSING = -2
    QORCAT_SETUP_EXCHANGE_FAILED = -3
    QORCAT_READER_UPDATE_FAILED = -4
    QORCAT_NO_READY_SIGNAL = -11
    QORCAT_NO_CONNECTION = -22
    QORCAT_TIMEOUTS_NOT_SET = -23
    QORCAT_BAD_REQUEST = -30
    QORCAT_INTERNAL_FAILURE = -31
    QORCAT_SIGNATURE_TOO_LONG = -40
    QORCAT_SIGNATURE_PATH_TOO_LONG = -41
    QORCAT_SIGNATURE_FILE_TOO_SHORT = -42
    QORCAT_SIGNATURE_IMAGE_TOO_SHORT = -43
    QORCAT_BAD_ARGUMENT = -50
    QORCAT_DOES_NOT_FIT = -51
    QORCAT_MALFORMED_MESSAGE = -52
    QORCAT_NO_SUCH_FIELD = -53
End Enum

#If VBA7 Then
    ' Approvals: request(0) holds requestLength bytes and is stamped in place;
    ' response(0) starts a buffer of QORCAT_RESPONSE_SIZE bytes. signatureType
    ' is "P", "K", "B" or "C" (or "" with signatureLength 0); signatureData(0)
    ' starts the payload, the image, or the 'B' file's path as bytes.
    Public Declare PtrSafe Function VB_Qor_Approval Lib "QorCatSSL.dll" (ByRef request As Byte, ByVal requestLength As Long, ByVal signatureType As String, ByRef signatureData As Byte, ByVal signatureLength As Long, ByRef response As Byte) As Long
    Public Declare PtrSafe Function VB_H2_Qor_Approval Lib "QorCatSSL.dll" (ByRef request As Byte, ByVal requestLength As Long, ByVal signatureType As String, ByRef signatureData As Byte, ByVal signatureLength As Long, ByRef response As Byte) As Long
    ' Secure card-reader setup; the third argument is not used (pass "").
    Public Declare PtrSafe Function VB_H2_Secure_Setup Lib "QorCatSSL.dll" (ByVal firstId As String, ByVal secondId As String, ByVal unused As String) As Long
    ' Rule download into directory; completion(0) starts a buffer of
    ' QORCAT_COMPLETION_SIZE bytes.
    Public Declare PtrSafe Function VB_Qor_RuleDownload Lib "QorCatSSL.dll" (ByRef request As Byte, ByVal requestLength As Long, ByVal directory As String, ByRef completion As Byte) As Long
    ' Sends the reversals still owed; stillOwed receives how many are left.
    Public Declare PtrSafe Function VB_QorCat_SendOwedReversals Lib "QorCatSSL.dll" (ByRef stillOwed As Long) As Long

    ' Helpers: each returns the length written, or a negative QorCatResult.
    Public Declare PtrSafe Function VB_QorCat_Version Lib "QorCatSSL.dll" (ByVal text As String, ByVal size As Long) As Long
    Public Declare PtrSafe Function VB_QorCat_ResultText Lib "QorCatSSL.dll" (ByVal result As Long, ByVal text As String, ByVal size As Long) As Long
    Public Declare PtrSafe Function VB_QorCat_BuildMessage Lib "QorCatSSL.dll" (ByVal terminalId As String, ByVal transactionCode As String, ByVal shortCode As String, ByVal dataFields As String, ByRef message As Byte, ByVal size As Long) As Long
    Public Declare PtrSafe Function VB_QorCat_MessageField Lib "QorCatSSL.dll" (ByRef message As Byte, ByVal length As Long, ByVal index As Long, ByVal text As String, ByVal size As Long) As Long
#Else
    Public Declare Function VB_Qor_Approval Lib "QorCatSSL.dll" (ByRef request As Byte, ByVal requestLength As Long, ByVal signatureType As String, ByRef signatureData As Byte, ByVal signatureLength As Long, ByRef response As Byte) As Long
    Public Declare Function VB_H2_Qor_Approval Lib "QorCatSSL.dll" (ByRef request As Byte, ByVal requestLength As Long, ByVal signatureType As String, ByRef signatureData As Byte, ByVal signatureLength As Long, ByRef response As Byte) As Long
    Public Declare Function VB_H2_Secure_Setup Lib "QorCatSSL.dll" (ByVal firstId As String, ByVal secondId As String, ByVal unused As String) As Long
    Public Declare Function VB_Qor_RuleDownload Lib "QorCatSSL.dll" (ByRef request As Byte, ByVal requestLength As Long, ByVal directory As String, ByRef completion As Byte) As Long
    Public Declare Function VB_QorCat_SendOwedReversals Lib "QorCatSSL.dll" (ByRef stillOwed As Long) As Long

    Public Declare Function VB_QorCat_Version Lib "QorCatSSL.dll" (ByVal text As String, ByVal size As Long) As Long
    Public Declare Function VB_QorCat_ResultText Lib "QorCatSSL.dll" (ByVal result As Long, ByVal text As String, ByVal size As Long) As Long
    Public Declare Function VB_QorCat_BuildMessage Lib "QorCatSSL.dll" (ByVal terminalId As String, ByVal transactionCode As String, ByVal shortCode As String, ByVal dataFields As String, ByRef message As Byte, ByVal size As Long) As Long
    Public Declare Function VB_QorCat_MessageField Lib "QorCatSSL.dll" (ByRef message As Byte, ByVal length As Long, ByVal index As Long, ByVal text As String, ByVal size As Long) As Long
#End If

' The library's version, for example "1.3.0.1".
Public Function QorCatVersion() As String
    Dim text As String * QORCAT_TEXT_SIZE
    QorCatVersion = TextOf(text, VB_QorCat_Version(text, QORCAT_TEXT_SIZE))
End Function

' A short English text for a result.
Public Function QorCatResultText(ByVal result As Long) As String
    Dim text As String * QORCAT_TEXT_SIZE
    QorCatResultText = TextOf(text, VB_QorCat_ResultText(result, text, QORCAT_TEXT_SIZE))
End Function

' Data field index (1 = the first) of the host message in message (a
' response buffer, say), or "" when there is none. The whole array is
' passed with its own length; the field is read as far as the message's
' own length digits say.
Public Function QorCatMessageField(message() As Byte, ByVal index As Long) As String
    Dim text As String * QORCAT_TEXT_SIZE
    Dim first As Long
    first = LBound(message)
    QorCatMessageField = TextOf(text, VB_QorCat_MessageField(message(first), UBound(message) - first + 1, index, text, QORCAT_TEXT_SIZE))
End Function

Private Function TextOf(ByVal text As String, ByVal length As Long) As String
    If length > 0 Then TextOf = Left$(text, length) Else TextOf = ""
End Function
