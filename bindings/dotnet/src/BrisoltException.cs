// The one error type of the binding: a library function failed. It is raised right after the
// failing call, from the session's error text read at that moment, before any other call on
// the session can replace it.
using System;

namespace Brisolt
{
    public class BrisoltException : Exception
    {
        /// <summary>The library function that was called, for example "CorvaneQueryState".</summary>
        public string Function { get; private set; }

        /// <summary>What the function returned (-1 for most failures).</summary>
        public int Result { get; private set; }

        /// <summary>The code of the error text: "999" for the library's own failures, otherwise
        /// the code the gateway or the signing component sent ("001", "E01", "T22"...). Empty
        /// when the library left no error text.</summary>
        public string Code { get; private set; }

        /// <summary>The operation word of the error text. It can name a sub-step rather than the
        /// function called: "CheckCertStatus" or "SelectSignerEx" after CorvaneQueryState,
        /// "GetIdentifyNo" after CorvaneInvoke.</summary>
        public string Operation { get; private set; }

        /// <summary>The explanation after the operation word, as the library, the gateway or the
        /// component wrote it.</summary>
        public string Detail { get; private set; }

        /// <summary>The whole error text as the library left it (GetErrorMsg), decoded.</summary>
        public string ErrorText { get; private set; }

        /// <summary>For a failed Brisolt_Initialize: the last-error value (errno on Linux) the
        /// library left to say why; 0 otherwise.</summary>
        public int SystemCode { get; internal set; }

        /// <summary>True for the library's own failures (code 999): a gate, a malformed answer,
        /// a transport failure. False for a refusal by the gateway or the component.</summary>
        public bool IsLibraryFailure { get { return Code == LibraryCode; } }

        public const string LibraryCode = "999";

        const string CodePrefix = "errCode:";
        const string MessagePrefix = ";errMsg:";

        public BrisoltException(string function, int result, string errorText, string fallbackDetail = null)
            : base(Describe(function, errorText, fallbackDetail))
        {
            Function = function;
            Result = result;
            ErrorText = errorText ?? string.Empty;
            string code, operation, detail;
            if (TryParse(ErrorText, out code, out operation, out detail))
            {
                Code = code;
                Operation = operation;
                Detail = detail;
            }
            else
            {
                Code = string.Empty;
                Operation = function;
                Detail = ErrorText.Length > 0 ? ErrorText : (fallbackDetail ?? "failed");
            }
        }

        /// <summary>Splits "errCode:CODE;errMsg:OPERATION DETAIL" into its three fields.</summary>
        public static bool TryParse(string errorText, out string code, out string operation, out string detail)
        {
            code = operation = detail = null;
            if (errorText == null || !errorText.StartsWith(CodePrefix, StringComparison.Ordinal)) return false;
            int message = errorText.IndexOf(MessagePrefix, CodePrefix.Length, StringComparison.Ordinal);
            if (message < 0) return false;
            code = errorText.Substring(CodePrefix.Length, message - CodePrefix.Length);
            string rest = errorText.Substring(message + MessagePrefix.Length);
            int blank = rest.IndexOf(' ');
            operation = blank < 0 ? rest : rest.Substring(0, blank);
            detail = blank < 0 ? string.Empty : rest.Substring(blank + 1);
            return true;
        }

        static string Describe(string function, string errorText, string fallbackDetail)
        {
            if (!string.IsNullOrEmpty(errorText)) return function + " failed: " + errorText;
            return function + " failed: " + (fallbackDetail ?? "the library left no error text");
        }
    }
}
