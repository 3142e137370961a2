// The whole flow through the C# binding against the sandbox: start-up, login, OTP, the
// certificate application when the state asks for one, signer selection, the open-certificate
// notice, both signatures over a Chinese order text, and the verification page address.
// The network calls use the Task-returning variants, as a user interface would.
//
//   mono BrisoltExample.exe --sandbox-data DIR [--customer ID] [--password P] [--out DIR]
//
// The sandbox delivers OTP codes to DIR/outbox.txt instead of a phone.
using System;
using System.IO;
using System.Linq;
using System.Threading.Tasks;
using Brisolt;

static class Example
{
    static int Main(string[] args)
    {
        string data = Option(args, "--sandbox-data", null);
        if (data == null)
        {
            Console.Error.WriteLine("usage: BrisoltExample.exe --sandbox-data DIR [--customer ID] [--password P] [--out DIR]");
            return 2;
        }
        try
        {
            Run(data, Option(args, "--customer", "A123456789"), Option(args, "--password", "Sandbox-2468"),
                Option(args, "--out", null)).GetAwaiter().GetResult();
            Console.WriteLine("example: the whole flow passed");
            return 0;
        }
        catch (BrisoltException e)
        {
            // Code, Operation and Detail come from the library's error text, read right after
            // the failing call.
            Console.WriteLine("FAILED  {0}: code {1}, operation {2}: {3}", e.Function, e.Code, e.Operation, e.Detail);
            return 1;
        }
    }

    static async Task Run(string data, string customer, string password, string outDirectory)
    {
        BrisoltLibrary.Initialize("BrisoltDotnetExample/1.0");
        BrisoltLibrary.SetEnvironment(BrisoltEnvironment.Test);
        BrisoltSession session = BrisoltLibrary.OpenSession(customer);
        Step("session", session.CustomerId);

        if (await session.LoginAsync(password) == LoginOutcome.PasswordMustChange)
            throw new InvalidOperationException("the password must be changed: " + session.LastErrorText);
        Step("login", "session " + session.SessionId.Substring(0, Math.Min(8, session.SessionId.Length)) + "...");

        OtpType contacts = await session.GetUserOtpTypeAsync();
        bool bySms = contacts != OtpType.Email;
        string contact = bySms ? session.Phone : session.Email;
        await session.SendOtpAsync(bySms ? OtpChannel.Sms : OtpChannel.Email, contact);
        Step("send OTP", contacts + ", sent to " + contact);

        await session.CheckOtpAsync(NewestCode(Path.Combine(data, "outbox.txt"), session.CustomerId));
        Step("check OTP", "code accepted");

        CertificateState state = await session.CorvaneQueryStateAsync();
        Step("certificate state", state.ToString());
        if (state != CertificateState.None)
        {
            string operation = state == CertificateState.Renew ? CorvaneOperation.Renew : CorvaneOperation.Apply;
            await session.CorvaneInvokeAsync(operation);
            Step("Corvane " + operation, "certificate issued");
        }

        SignerCertificate signer = session.SelectSignerEx();
        Step("select signer", "sn " + signer.SerialNumber + ", cn " + signer.CommonName + ", valid to " + signer.NotAfter);
        await session.OpenCertAsync();
        Step("open certificate", "the gateway knows");

        const string order = "買進 2330 台積電 1000 股 @ 1045.00 帳號 9801234";
        string pkcs7 = session.SignPkcs7(order);
        string pkcs1 = session.SignPkcs1(order);
        Step("sign", "PKCS#7 " + pkcs7.Length + " base64 characters, PKCS#1 " + pkcs1.Length);

        Step("verification address", session.GetMidWebUrl());

        if (outDirectory != null)
        {
            Directory.CreateDirectory(outDirectory);
            File.WriteAllBytes(Path.Combine(outDirectory, "order.txt"), Cp950.Strict.GetBytes(order));
            File.WriteAllText(Path.Combine(outDirectory, "pkcs7.b64"), pkcs7);
            File.WriteAllText(Path.Combine(outDirectory, "pkcs1.b64"), pkcs1);
            File.WriteAllText(Path.Combine(outDirectory, "serial.txt"), signer.SerialNumber);
        }
    }

    // The sandbox's stand-in for the customer's phone: lines "... customer=ID ... code=123456".
    static string NewestCode(string outbox, string customer)
    {
        string line = File.ReadAllLines(outbox).LastOrDefault(l => l.Contains(" customer=" + customer + " "));
        int at = line == null ? -1 : line.LastIndexOf(" code=", StringComparison.Ordinal);
        if (at < 0) throw new InvalidOperationException("no code for " + customer + " in " + outbox);
        return line.Substring(at + 6);
    }

    static void Step(string what, string detail)
    {
        Console.WriteLine("ok      {0,-22} {1}", what, detail);
    }

    static string Option(string[] args, string name, string fallback)
    {
        int at = Array.IndexOf(args, name);
        return at >= 0 && at + 1 < args.Length ? args[at + 1] : fallback;
    }
}
