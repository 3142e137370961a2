// The tests' handles on the loopback test gateway (tests/run-tests.sh starts it and scripts it
// through its control port) and on the signing component double, the same loaded copy of
// libTessaron.so that the library loaded from its own directory.
using System;
using System.IO;
using System.Net.Sockets;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;

namespace Brisolt.Tests
{
    static class TestGateway
    {
        public const int ControlPort = 28440;
        // The service ports of the test build (CMakePresets.json, "test-hosts").
        public const int Gateway = 28443;
        public const int Query = 28445;

        public static void Reset()
        {
            Call("POST", "/reset", "");
        }

        /// <summary>Queues a 200 answer with these bytes for the next request on the port.</summary>
        public static void Answer(int port, byte[] body)
        {
            Call("POST", "/enqueue", "{\"port\":" + port + ",\"body\":\"" + Convert.ToBase64String(body) + "\"}");
        }

        public static void Answer(int port, string asciiOrBig5)
        {
            Answer(port, Cp950.Strict.GetBytes(asciiOrBig5));
        }

        /// <summary>How many requests the service ports received since the last Reset.</summary>
        public static int RequestCount()
        {
            return Regex.Matches(Call("GET", "/requests", null), "\"method\"").Count;
        }

        static string Call(string method, string path, string body)
        {
            var request = new StringBuilder();
            request.Append(method).Append(' ').Append(path).Append(" HTTP/1.1\r\n");
            request.Append("Host: 127.0.0.1:").Append(ControlPort).Append("\r\nConnection: close\r\n");
            string token = Environment.GetEnvironmentVariable("BRISOLT_TEST_GATEWAY_TOKEN");
            if (!string.IsNullOrEmpty(token)) request.Append("X-Brisolt-Run-Token: ").Append(token).Append("\r\n");
            if (body != null)
                request.Append("Content-Type: application/json\r\nContent-Length: ").Append(Encoding.ASCII.GetByteCount(body)).Append("\r\n");
            request.Append("\r\n").Append(body ?? "");
            string response;
            try
            {
                using (var client = new TcpClient("127.0.0.1", ControlPort))
                using (var stream = client.GetStream())
                {
                    byte[] bytes = Encoding.ASCII.GetBytes(request.ToString());
                    stream.Write(bytes, 0, bytes.Length);
                    using (var reader = new StreamReader(stream, Encoding.ASCII)) response = reader.ReadToEnd();
                }
            }
            catch (SocketException e)
            {
                throw new InvalidOperationException("the test gateway's control port 127.0.0.1:" + ControlPort +
                    " does not answer: run the tests through tests/run-tests.sh <build-dir>", e);
            }
            int headEnd = response.IndexOf("\r\n\r\n", StringComparison.Ordinal);
            if (!response.StartsWith("HTTP/1.1 200", StringComparison.Ordinal) || headEnd < 0)
                throw new InvalidOperationException("test gateway: " + method + " " + path + " refused: " + response);
            return response.Substring(headEnd + 4);
        }
    }

    static class ComponentDouble
    {
        const string Library = "Tessaron";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        static extern void TessaronDouble_Reset();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        static extern int TessaronDouble_SetReply(byte[] entry, byte[] utf8);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        static extern int TessaronDouble_QueueReply(byte[] entry, byte[] utf8);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        static extern int TessaronDouble_SetDelayMs(byte[] entry, uint milliseconds);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        static extern int TessaronDouble_CallCount();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        static extern int TessaronDouble_CallCountOf(byte[] entry);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        static extern IntPtr TessaronDouble_CallEntry(int call);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        static extern IntPtr TessaronDouble_StringArgUtf8(int call, int arg);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        static extern int TessaronDouble_LockedInsideMax();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        static extern int TessaronDouble_LockedInsideNow();

        public static void Reset() { TessaronDouble_Reset(); }

        public static void SetReply(string entry, string json)
        {
            Check(TessaronDouble_SetReply(Utf8(entry), Utf8(json)), entry);
        }

        public static void QueueReply(string entry, string json)
        {
            Check(TessaronDouble_QueueReply(Utf8(entry), Utf8(json)), entry);
        }

        public static void SetDelayMs(string entry, uint milliseconds)
        {
            Check(TessaronDouble_SetDelayMs(Utf8(entry), milliseconds), entry);
        }

        public static int CallCount() { return TessaronDouble_CallCount(); }
        public static int CallCountOf(string entry) { return TessaronDouble_CallCountOf(Utf8(entry)); }
        public static int LockedInsideMax() { return TessaronDouble_LockedInsideMax(); }
        public static int LockedInsideNow() { return TessaronDouble_LockedInsideNow(); }

        /// <summary>The string argument of the last call of that entry point, as the component
        /// received it (converted to UTF-8 by the double, decoded here).</summary>
        public static string LastStringArg(string entry, int arg)
        {
            for (int call = CallCount() - 1; call >= 0; call--)
                if (FromUtf8(TessaronDouble_CallEntry(call)) == entry)
                    return FromUtf8(TessaronDouble_StringArgUtf8(call, arg));
            throw new AssertionException("the component double saw no call of " + entry);
        }

        static void Check(int result, string entry)
        {
            if (result != 0) throw new InvalidOperationException("component double refused " + entry);
        }

        static byte[] Utf8(string text)
        {
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        static string FromUtf8(IntPtr text)
        {
            if (text == IntPtr.Zero) return null;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) length++;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }
    }
}

namespace Brisolt.Tests
{
    // One row of the code page 950 round-trip table that every binding's tests read
    // (bindings/cp950_round_trip.tsv): Outcome is "signed", "system" or "refused", and RefusedAt
    // the refused character's index.
    sealed class RoundTripCase
    {
        public string Text;
        public string Outcome;
        public int RefusedAt;
        public string Note;
    }

    static class RoundTripTable
    {
        public static System.Collections.Generic.List<RoundTripCase> Read()
        {
            string path = Environment.GetEnvironmentVariable("BRISOLT_ROUND_TRIP_TABLE");
            var cases = new System.Collections.Generic.List<RoundTripCase>();
            foreach (string line in File.ReadAllLines(path, new UTF8Encoding(false)))
            {
                if (line.Length == 0 || line[0] == '#') continue;
                string[] fields = line.Split('\t');
                string[] outcome = fields[1].Split(' ');
                cases.Add(new RoundTripCase { Text = fields[0], Outcome = outcome[0],
                                              RefusedAt = outcome.Length > 1 ? int.Parse(outcome[1]) : -1,
                                              Note = fields[2] });
            }
            if (cases.Count == 0) throw new InvalidOperationException(path + " holds no rows");
            return cases;
        }
    }
}
