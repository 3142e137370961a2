// The binding against the real libBrisoltLib.so, the component double beside it and the
// loopback test gateway. The library's state never goes back (initialised once, sessions never
// released), so the tests run in order in one process and each uses customer IDs of its own.
using System;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;

namespace Brisolt.Tests
{
    static class BindingTests
    {
        const string Big5Name = "王小明";
        const string Big5Order = "買進 台積電 1000 股，許功蓋";  // 許功蓋: trail bytes 0x5C

        static void Fresh()
        {
            TestGateway.Reset();
            ComponentDouble.Reset();
        }

        static BrisoltSession LoggedIn(string customerId)
        {
            BrisoltSession session = BrisoltLibrary.OpenSession(customerId);
            TestGateway.Answer(TestGateway.Gateway, "{\"Code\":\"000\",\"datas\":{\"SessionID\":\"S-" + customerId + "\"}}");
            Assert.Equal(LoginOutcome.LoggedIn, session.Login("secret"), "login");
            return session;
        }

        // --- start-up and sessions --------------------------------------------------------------

        [Test]
        public static void SessionBeforeInitializeIsRefused()
        {
            var e = Assert.Throws<BrisoltException>(() => BrisoltLibrary.OpenSession("DN-EARLY"), "OpenSession");
            Assert.Equal("Brisolt_CreateInstance", e.Function, "function");
            Assert.Equal(-1, e.Result, "result");
            Assert.True(!BrisoltLibrary.IsInitialized, "not initialised yet");
        }

        [Test]
        public static void InitializeAndEnvironment()
        {
            BrisoltLibrary.Initialize("DotnetTests/1.0");
            BrisoltLibrary.Initialize("ignored: the first source stays");
            Assert.True(BrisoltLibrary.IsInitialized, "initialised");
            Assert.Equal(Environment.GetEnvironmentVariable("BRISOLT_VERSION"), BrisoltLibrary.BindingVersion,
                         "the version of the file VERSION");
            var e = Assert.Throws<BrisoltException>(() => BrisoltLibrary.SetEnvironment((BrisoltEnvironment)2), "environment 2");
            Assert.Equal("Brisolt_SetEnvironment", e.Function, "function");
            BrisoltLibrary.SetEnvironment(BrisoltEnvironment.Production);
        }

        [Test]
        public static void SameCustomerGivesTheSameSession()
        {
            BrisoltSession first = BrisoltLibrary.OpenSession("dn-same1");
            BrisoltSession again = BrisoltLibrary.OpenSession("DN-Same1");
            Assert.True(ReferenceEquals(first, again), "the second request returns the first session");
            Assert.Equal("DN-SAME1", again.CustomerId, "customer ID as the library holds it");
            Assert.True(!ReferenceEquals(first, BrisoltLibrary.OpenSession("dn-same2")), "another customer, another session");
        }

        [Test]
        public static void EveryLetterAToZIsFoldedAndNothingBesideThem()
        {
            BrisoltSession all = BrisoltLibrary.OpenSession("dn-abcdefghijklmnopqrstuvwxyz");
            Assert.True(ReferenceEquals(all, BrisoltLibrary.OpenSession("DN-ABCDEFGHIJKLMNOPQRSTUVWXYZ")), "all 26 letters");
            Assert.Equal("DN-ABCDEFGHIJKLMNOPQRSTUVWXYZ", all.CustomerId, "customer ID as the library holds it");
            for (char letter = 'a'; letter <= 'z'; letter++)
            {
                BrisoltSession lower = BrisoltLibrary.OpenSession("dn-letter-" + letter);
                BrisoltSession upper = BrisoltLibrary.OpenSession("DN-LETTER-" + (char)(letter - 'a' + 'A'));
                Assert.True(ReferenceEquals(lower, upper), "the letter " + letter);
            }
            // The characters just outside a to z and their upper-case neighbours are other customers.
            string[] beside = { "DN-`", "DN-@", "DN-{", "DN-[" };
            var seen = new System.Collections.Generic.List<BrisoltSession>();
            foreach (string id in beside)
            {
                BrisoltSession session = BrisoltLibrary.OpenSession(id);
                Assert.Equal(id, session.CustomerId, "kept as it is: " + id);
                foreach (BrisoltSession earlier in seen)
                    Assert.True(!ReferenceEquals(session, earlier), "a session of its own: " + id);
                seen.Add(session);
            }
        }

        [Test]
        public static void SessionMadeThroughTheRawLayerIsNotHandedOutTwice()
        {
            // The library gives a customer's handle out once; a session made with the raw layer
            // stays the raw caller's, and the session layer says so instead of guessing.
            IntPtr handle = IntPtr.Zero;
            Assert.Equal(0, NativeMethods.Brisolt_CreateInstance(ref handle, Cp950.Encode("dn-raw", "id")), "raw session");
            Assert.True(handle != IntPtr.Zero, "handle written");
            var e = Assert.Throws<BrisoltException>(() => BrisoltLibrary.OpenSession("DN-RAW"), "OpenSession");
            Assert.Equal(1, e.Result, "the library's 1: a session exists");
            Assert.True(e.Message.Contains("not made through this binding"), e.Message);
            Assert.Equal("", Cp950.Decode(NativeMethods.GetErrorMsg(handle)), "a new session has no error text");
        }

        // --- texts in code page 950 ---------------------------------------------------------------

        [Test]
        public static void Big5CommonNameAndSignedTextRoundTrip()
        {
            Fresh();
            ComponentDouble.SetReply("selectSignerEx",
                "{\"errCode\":\"0\",\"sn\":\"01AB\",\"cn\":\"" + Big5Name + "\",\"ntb\":\"2024/01/01 00:00:00\",\"nta\":\"2025/01/01 00:00:00\"}");
            BrisoltSession session = BrisoltLibrary.OpenSession("DN-BIG5");
            SignerCertificate signer = session.SelectSignerEx();
            Assert.Equal(Big5Name, signer.CommonName, "common name from the component");
            Assert.Equal(Big5Name, session.CommonName, "GetCN");
            Assert.Equal("01AB", session.SerialNumber, "GetSN");

            session.SignPkcs7(Big5Order);
            Assert.Equal(Big5Order, ComponentDouble.LastStringArg("signPkcs7", 0), "the text the component signed");
        }

        [Test]
        public static void Big5GatewayMessageInTheError()
        {
            Fresh();
            BrisoltSession session = BrisoltLibrary.OpenSession("DN-MSG");
            TestGateway.Answer(TestGateway.Gateway, "{\"Code\":\"001\",\"Message\":\"密碼錯誤，請重新輸入\"}");
            var e = Assert.Throws<BrisoltException>(() => session.Login("wrong"), "refused login");
            Assert.Equal("001", e.Code, "code");
            Assert.Equal("Login", e.Operation, "operation word");
            Assert.Equal("密碼錯誤，請重新輸入", e.Detail, "the gateway's message");
            Assert.Equal("errCode:001;errMsg:Login 密碼錯誤，請重新輸入", e.ErrorText, "whole text");
            Assert.True(!e.IsLibraryFailure, "a refusal, not the library's own failure");
            Assert.Equal(-1, e.Result, "result");
        }

        [Test]
        public static void UnmappableTextIsRefusedBeforeAnyCall()
        {
            Fresh();
            BrisoltSession session = BrisoltLibrary.OpenSession("DN-UNMAPPABLE");
            var cases = new[]
            {
                new { Text = "買進 😀", Bad = "U+1F600" },
                new { Text = "Café", Bad = "U+00E9" },
                new { Text = "한국", Bad = "U+D55C" },
                new { Text = "a\0b", Bad = "NUL" },
            };
            foreach (var c in cases)
            {
                var sign = Assert.Throws<ArgumentException>(() => session.SignPkcs1(c.Text), "SignPkcs1 " + c.Bad);
                Assert.True(sign.Message.Contains(c.Bad), "the message names " + c.Bad + ": " + sign.Message);
                Assert.Equal("data", sign.ParamName, "argument");
                Assert.Throws<ArgumentException>(() => session.Login(c.Text), "Login " + c.Bad);
                Assert.Throws<ArgumentException>(() => session.CheckOtpAsync(c.Text), "CheckOtpAsync throws at once " + c.Bad);
            }
            Assert.Throws<ArgumentException>(() => BrisoltLibrary.OpenSession("ID😀"), "customer ID");
            Assert.Equal(0, ComponentDouble.CallCount(), "the component was not called");
            Assert.Equal(0, TestGateway.RequestCount(), "the gateway was not called");
        }

        [Test]
        public static void OnlyTextsThatDecodeBackUnchangedGoOut()
        {
            // The shared table: characters an encoder maps one way onto others are refused where
            // they stand; the rest is signed as given.
            Fresh();
            BrisoltSession session = BrisoltLibrary.OpenSession("DN-ROUND-TRIP");
            int signedCount = 0;
            foreach (RoundTripCase c in RoundTripTable.Read())
            {
                if (c.Outcome == "system")
                {
                    // Signed as given, or refused by the library: this encoder may give the code
                    // of the two that the system does not keep.
                    try
                    {
                        session.SignPkcs7(c.Text);
                        signedCount++;
                        Assert.Equal(c.Text, ComponentDouble.LastStringArg("signPkcs7", 0), c.Note);
                    }
                    catch (BrisoltException e)
                    {
                        Assert.Equal("errCode:999;errMsg:SignPkcs7 Invalid Data", e.ErrorText, c.Note);
                    }
                    continue;
                }
                if (c.Outcome == "signed")
                {
                    session.SignPkcs7(c.Text);
                    signedCount++;
                    Assert.Equal(c.Text, ComponentDouble.LastStringArg("signPkcs7", 0), c.Note);
                    continue;
                }
                var refused = Assert.Throws<ArgumentException>(() => session.SignPkcs7(c.Text), c.Note);
                Assert.Equal("data", refused.ParamName, "argument: " + c.Note);
                Assert.True(refused.Message.Contains("at index " + c.RefusedAt + ","), c.Note + ": " + refused.Message);
            }
            Assert.Equal(signedCount, ComponentDouble.CallCountOf("signPkcs7"), "only the accepted rows reached the component");
        }

        // --- signatures -------------------------------------------------------------------------

        [Test]
        public static void SignatureBufferGrowsUntilItFits()
        {
            Fresh();
            BrisoltSession session = BrisoltLibrary.OpenSession("DN-GROW");
            var cases = new[]
            {
                new { Length = 10, Calls = 1 },
                new { Length = BrisoltSession.InitialSignatureCapacity, Calls = 1 },
                new { Length = BrisoltSession.InitialSignatureCapacity + 1, Calls = 2 },
                new { Length = 3 * BrisoltSession.InitialSignatureCapacity, Calls = 3 },  // 64, 128, 256 KiB
            };
            foreach (var c in cases)
            {
                string signature = new string('A', c.Length - 1) + "=";
                ComponentDouble.SetReply("signPkcs7", "{\"errCode\":\"0\",\"signature\":\"" + signature + "\"}");
                int before = ComponentDouble.CallCountOf("signPkcs7");
                string got = session.SignPkcs7("order");
                Assert.Equal(signature, got, "signature of " + c.Length + " bytes, whole");
                Assert.Equal(c.Calls, ComponentDouble.CallCountOf("signPkcs7") - before, "calls for " + c.Length + " bytes");
            }
            ComponentDouble.SetReply("signPkcs1", "{\"errCode\":\"0\",\"signature\":\"\"}");
            var e = Assert.Throws<BrisoltException>(() => session.SignPkcs1("order"), "empty signature");
            Assert.Equal("", e.Code, "no error text: no code");
            Assert.True(e.Message.Contains("empty signature"), e.Message);
        }

        // --- the error type ---------------------------------------------------------------------

        [Test]
        public static void ComponentRefusalFields()
        {
            Fresh();
            ComponentDouble.SetReply("signPkcs1", "{\"errCode\":\"T21\",\"errMsg\":\"簽章失敗\"}");
            BrisoltSession session = BrisoltLibrary.OpenSession("DN-COMPONENT");
            var e = Assert.Throws<BrisoltException>(() => session.SignPkcs1("order"), "refused signature");
            Assert.Equal("SignPkcs1", e.Function, "function");
            Assert.Equal("T21", e.Code, "the component's code");
            Assert.Equal("SignPkcs1", e.Operation, "operation word");
            Assert.Equal("簽章失敗", e.Detail, "the component's message");
            Assert.True(!e.IsLibraryFailure, "a refusal");
        }

        [Test]
        public static void SubStepAndLibraryFailureFields()
        {
            Fresh();
            // The state query's own gateway step refuses: the word is the sub-step's.
            ComponentDouble.SetReply("CorvaneQueryState", "{\"suggestAction\":\"None\"}");
            BrisoltSession session = LoggedIn("DN-SUBSTEP");
            TestGateway.Answer(TestGateway.Gateway, "{\"Code\":\"020\",\"Message\":\"certificate unknown\"}");
            var e = Assert.Throws<BrisoltException>(() => session.CorvaneQueryState(), "state query");
            Assert.Equal("CorvaneQueryState", e.Function, "function called");
            Assert.Equal("CheckCertStatus", e.Operation, "operation word of the sub-step");
            Assert.Equal("020", e.Code, "gateway's code");
            Assert.Equal("certificate unknown", e.Detail, "gateway's message");

            // A gate: the library's own failure, and nothing is sent.
            BrisoltSession fresh = BrisoltLibrary.OpenSession("DN-GATE");
            int requests = TestGateway.RequestCount();
            // Through the Task variant: the failure comes out of the task, as the same type.
            Task sending = fresh.SendOtpAsync(OtpChannel.Sms, "0912345678");
            var wrapped = Assert.Throws<AggregateException>(() => sending.Wait(), "no login");
            var gate = wrapped.InnerException as BrisoltException;
            Assert.True(gate != null, "a BrisoltException inside the task: " + wrapped.InnerException);
            Assert.Equal("999", gate.Code, "code");
            Assert.Equal("SendOTP", gate.Operation, "word");
            Assert.Equal("Not Initialize", gate.Detail, "detail");
            Assert.True(gate.IsLibraryFailure, "the library's own failure");
            Assert.Equal(requests, TestGateway.RequestCount(), "nothing sent");
        }

        // --- the enumerations -------------------------------------------------------------------

        [Test]
        public static void OutcomesAsEnumerations()
        {
            Fresh();
            BrisoltSession session = BrisoltLibrary.OpenSession("DN-ENUMS");
            TestGateway.Answer(TestGateway.Gateway, "{\"Code\":\"002\",\"Message\":\"請變更密碼\"}");
            Assert.Equal(LoginOutcome.PasswordMustChange, session.Login("old"), "login 002");
            Assert.Equal("errCode:002;errMsg:Login 請變更密碼", session.LastErrorText, "its message");

            TestGateway.Answer(TestGateway.Gateway, "{\"Code\":\"000\",\"datas\":{\"SessionID\":\"S-9\"}}");
            Assert.Equal(LoginOutcome.LoggedIn, session.Login("new"), "login");
            Assert.Equal("S-9", session.SessionId, "session identifier");

            var contacts = new[]
            {
                new { Phone = "0912345678", Email = "", Type = OtpType.Mobile },
                new { Phone = "", Email = "王@example.tw", Type = OtpType.Email },
                new { Phone = " 0912345678 ", Email = "a@example.tw", Type = OtpType.Both },
            };
            foreach (var c in contacts)
            {
                TestGateway.Answer(TestGateway.Gateway, "{\"Code\":\"000\",\"datas\":{\"CustContact\":{\"TelMobile\":\"" +
                    c.Phone + "\",\"Email\":\"" + c.Email + "\"}}}");
                Assert.Equal(c.Type, session.GetUserOtpType(), "OTP type " + c.Type);
                Assert.Equal(c.Phone.Trim(), session.Phone, "phone");
                Assert.Equal(c.Email, session.Email, "e-mail");
            }

            ComponentDouble.SetReply("CorvaneQueryState", "{\"suggestAction\":\"Apply\"}");
            Assert.Equal(CertificateState.Apply, session.CorvaneQueryState(), "state Apply");
            ComponentDouble.SetReply("CorvaneQueryState", "{\"suggestAction\":\"Renew\"}");
            TestGateway.Answer(TestGateway.Gateway, "{\"Code\":\"000\",\"datas\":[{\"Situation\":\"GS\"}]}");
            Assert.Equal(CertificateState.Suspended, session.CorvaneQueryState(), "state 4");

            string address = session.GetMidWebUrl();
            Assert.True(address.StartsWith("https://mid.localhost:28447/Password/VerifyMID.aspx?IDNO=DN-ENUMS&HashKey=",
                                           StringComparison.Ordinal), address);
            Assert.True(address.EndsWith("&Source=DotnetTests/1.0", StringComparison.Ordinal), address);
        }

        // --- threads ----------------------------------------------------------------------------

        [Test]
        public static void TwoSessionsAtOnce()
        {
            Fresh();
            BrisoltSession a = BrisoltLibrary.OpenSession("DN-THREAD-A");
            BrisoltSession b = BrisoltLibrary.OpenSession("DN-THREAD-B");
            for (int i = 0; i < 2; i++)
                TestGateway.Answer(TestGateway.Gateway, "{\"Code\":\"000\",\"datas\":{\"SessionID\":\"S-T\"}}");
            Task.WaitAll(a.LoginAsync("pa"), b.LoginAsync("pb"));
            Assert.Equal("S-T", a.SessionId, "A logged in");
            Assert.Equal("S-T", b.SessionId, "B logged in");

            ComponentDouble.SetDelayMs("signPkcs1", 5);
            const int rounds = 20;
            Func<BrisoltSession, string, Task<string[]>> signAll = (session, text) => Task.Run(() =>
                Enumerable.Range(0, rounds).Select(i => session.SignPkcs1(text + i)).ToArray());
            // The same session from two threads too: its lock keeps one call at a time.
            Task<string[]>[] work = { signAll(a, "A"), signAll(b, "B"), signAll(a, "A2") };
            Task.WaitAll(work);
            foreach (var signatures in work)
                Assert.True(signatures.Result.All(s => s == "U0lHUEtDUzE="), "every signature whole");
            Assert.Equal(3 * rounds, ComponentDouble.CallCountOf("signPkcs1"), "every call reached the component");
            Assert.Equal(1, ComponentDouble.LockedInsideMax(), "the component saw one signature at a time");
        }

        [Test]
        public static void EnvironmentChangeWaitsForCallsInFlight()
        {
            Fresh();
            BrisoltSession session = BrisoltLibrary.OpenSession("DN-WAIT");
            ComponentDouble.SetDelayMs("signPkcs1", 300);
            Task<string> signing = Task.Run(() => session.SignPkcs1("order"));
            for (int i = 0; i < 500 && ComponentDouble.LockedInsideNow() == 0; i++) Thread.Sleep(10);
            Assert.Equal(1, ComponentDouble.LockedInsideNow(), "the signature is in the component");
            BrisoltLibrary.SetEnvironment(BrisoltEnvironment.Production);
            Assert.True(signing.IsCompleted, "SetEnvironment ran only after the signature in flight");
            Assert.Equal("U0lHUEtDUzE=", signing.Result, "signature");
        }
    }
}
