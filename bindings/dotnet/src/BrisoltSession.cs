// One customer's session. Every call runs under the session's own lock, so the session serves
// one call at a time whatever the number of threads that use it; different sessions run at the
// same time. A failing call raises a BrisoltException built from the error text read at once,
// under the same lock.
//
// The network calls have Task-returning variants that run the call on the thread pool, so a
// user interface thread need not block. Their texts are encoded before the task starts, so an
// unmappable character is an ArgumentException thrown at once. A call in flight cannot be
// cancelled: the library bounds each exchange (docs/api.md, "Bounds of one exchange").
using System;
using System.Threading.Tasks;

namespace Brisolt
{
    /// <summary>The certificate SelectSignerEx chose, with its texts as the component gives
    /// them.</summary>
    public sealed class SignerCertificate
    {
        public string SerialNumber { get; private set; }
        public string CommonName { get; private set; }
        public string NotBefore { get; private set; }
        public string NotAfter { get; private set; }

        internal SignerCertificate(string serialNumber, string commonName, string notBefore, string notAfter)
        {
            SerialNumber = serialNumber;
            CommonName = commonName;
            NotBefore = notBefore;
            NotAfter = notAfter;
        }
    }

    public sealed class BrisoltSession
    {
        /// <summary>The first signature buffer, 64 KiB: a PKCS#7 SignedData that carries the
        /// signer's certificate is about 3 KB of base64, and one with a whole chain of 4096-bit
        /// certificates stays well under this. A longer signature doubles the buffer.</summary>
        public const int InitialSignatureCapacity = 64 * 1024;
        /// <summary>The buffer grows no further: a longer signature is a failure.</summary>
        public const int MaximumSignatureCapacity = 16 * 1024 * 1024;

        readonly IntPtr handle;
        readonly object sync = new object();

        internal BrisoltSession(IntPtr handle, string customerId)
        {
            this.handle = handle;
            CustomerId = customerId;
        }

        /// <summary>The customer ID in upper case, as the library holds it.</summary>
        public string CustomerId { get; private set; }

        /// <summary>The library's handle, for the raw layer (NativeMethods). Calls made with it
        /// bypass this object's lock.</summary>
        public IntPtr Handle { get { return handle; } }

        // --- login and OTP ------------------------------------------------------------------

        /// <summary>Logs the customer in. PasswordMustChange is not a failure: the gateway's
        /// message is in LastErrorText.</summary>
        public LoginOutcome Login(string password)
        {
            return LoginBytes(Cp950.Encode(password, "password"));
        }

        public Task<LoginOutcome> LoginAsync(string password)
        {
            byte[] bytes = Cp950.Encode(password, "password");
            return Task.Run(() => LoginBytes(bytes));
        }

        LoginOutcome LoginBytes(byte[] password)
        {
            return Call(() =>
            {
                int result = NativeMethods.Login(handle, password);
                if (result == 0) return LoginOutcome.LoggedIn;
                if (result == 2) return LoginOutcome.PasswordMustChange;
                throw Failure("Login", result);
            });
        }

        /// <summary>Asks the gateway for the customer's contacts; afterwards Phone and Email hold
        /// them. Needs a login.</summary>
        public OtpType GetUserOtpType()
        {
            return Call(() =>
            {
                int result = NativeMethods.GetUserOTPType(handle);
                if (result >= 0 && result <= 2) return (OtpType)result;
                throw Failure("GetUserOTPType", result);
            });
        }

        public Task<OtpType> GetUserOtpTypeAsync()
        {
            return Task.Run(() => GetUserOtpType());
        }

        /// <summary>Has the gateway send a code to the contact (sent as given; it need not be
        /// Phone or Email). Needs a login.</summary>
        public void SendOtp(OtpChannel channel, string contact)
        {
            SendOtpBytes(channel, Cp950.Encode(contact, "contact"));
        }

        public Task SendOtpAsync(OtpChannel channel, string contact)
        {
            byte[] bytes = Cp950.Encode(contact, "contact");
            return Task.Run(() => SendOtpBytes(channel, bytes));
        }

        void SendOtpBytes(OtpChannel channel, byte[] contact)
        {
            Call(() =>
            {
                int result = NativeMethods.SendOTP(handle, (int)channel, contact);
                if (result != 0) throw Failure("SendOTP", result);
                return result;
            });
        }

        /// <summary>Sends the code the customer typed. Needs a login.</summary>
        public void CheckOtp(string code)
        {
            CheckOtpBytes(Cp950.Encode(code, "code"));
        }

        public Task CheckOtpAsync(string code)
        {
            byte[] bytes = Cp950.Encode(code, "code");
            return Task.Run(() => CheckOtpBytes(bytes));
        }

        void CheckOtpBytes(byte[] code)
        {
            Call(() =>
            {
                int result = NativeMethods.CheckOTP(handle, code);
                if (result != 0) throw Failure("CheckOTP", result);
                return result;
            });
        }

        // --- certificate life cycle ---------------------------------------------------------

        /// <summary>What the certificate needs: the component's advice, combined with the
        /// gateway's view of the certificate it finds. A failure's Operation may be
        /// SelectSignerEx or CheckCertStatus, the sub-step that failed.</summary>
        public CertificateState CorvaneQueryState()
        {
            return Call(() =>
            {
                int result = NativeMethods.CorvaneQueryState(handle);
                if (result >= 0 && result <= 4) return (CertificateState)result;
                throw Failure("CorvaneQueryState", result,
                              "the component selected a certificate whose serial number is empty");
            });
        }

        public Task<CertificateState> CorvaneQueryStateAsync()
        {
            return Task.Run(() => CorvaneQueryState());
        }

        /// <summary>Runs a web certification authority operation (CorvaneOperation.Apply, Renew,
        /// Delete). All but Delete need a login and a checked OTP code, and use the check up.
        /// A failure's Operation may be GetIdentifyNo.</summary>
        public void CorvaneInvoke(string operation)
        {
            CorvaneInvokeBytes(Cp950.Encode(operation, "operation"));
        }

        public Task CorvaneInvokeAsync(string operation)
        {
            byte[] bytes = Cp950.Encode(operation, "operation");
            return Task.Run(() => CorvaneInvokeBytes(bytes));
        }

        void CorvaneInvokeBytes(byte[] operation)
        {
            Call(() =>
            {
                int result = NativeMethods.CorvaneInvoke(handle, operation);
                if (result != 0) throw Failure("CorvaneInvoke", result);
                return result;
            });
        }

        /// <summary>Selects the customer's certificate in the component and returns its data
        /// (also in SerialNumber, CommonName, NotBefore, NotAfter).</summary>
        public SignerCertificate SelectSignerEx()
        {
            return Call(() =>
            {
                int result = NativeMethods.SelectSignerEx(handle);
                if (result != 0) throw Failure("SelectSignerEx", result);
                return new SignerCertificate(Text(NativeMethods.GetSN(handle)), Text(NativeMethods.GetCN(handle)),
                                             Text(NativeMethods.GetNTB(handle)), Text(NativeMethods.GetNTA(handle)));
            });
        }

        /// <summary>Tells the gateway that the selected certificate was opened (when its
        /// situation needs the notice). Needs a login and a selected signer. A failure's
        /// Operation may be CheckCertStatus, the status query before the notice.</summary>
        public void OpenCert()
        {
            Call(() =>
            {
                int result = NativeMethods.OpenCert(handle);
                if (result != 0) throw Failure("OpenCert", result);
                return result;
            });
        }

        public Task OpenCertAsync()
        {
            return Task.Run(() => OpenCert());
        }

        // --- signatures ---------------------------------------------------------------------

        /// <summary>The base64 PKCS#1 signature of the text's code page 950 bytes. Needs no
        /// login; the component signs with the certificate it has selected.</summary>
        public string SignPkcs1(string data)
        {
            return Sign("SignPkcs1", Cp950.Encode(data, "data"), NativeMethods.SignPkcs1);
        }

        /// <summary>The base64 PKCS#7 (CMS SignedData) signature of the text's code page 950
        /// bytes.</summary>
        public string SignPkcs7(string data)
        {
            return Sign("SignPkcs7", Cp950.Encode(data, "data"), NativeMethods.SignPkcs7);
        }

        delegate int SignFunction(IntPtr h, byte[] data, byte[] signature, ref uint length);

        // The library answers 1, with no size, when the buffer is too small: the binding starts
        // large enough for a certificate chain and doubles the buffer until the signature fits.
        // Each try signs again.
        string Sign(string function, byte[] data, SignFunction sign)
        {
            return Call(() =>
            {
                int capacity = InitialSignatureCapacity;
                while (true)
                {
                    byte[] buffer = new byte[capacity];
                    uint length = (uint)capacity;
                    int result = sign(handle, data, buffer, ref length);
                    if (result == 0) return Cp950.Decode(buffer, (int)Math.Min(length, (uint)capacity));
                    if (result != 1) throw Failure(function, result, "the component returned an empty signature");
                    if (capacity >= MaximumSignatureCapacity)
                        throw new BrisoltException(function, result, null,
                            "the signature is longer than " + MaximumSignatureCapacity + " bytes");
                    capacity = (int)Math.Min((long)capacity * 2, MaximumSignatureCapacity);
                }
            });
        }

        // --- texts --------------------------------------------------------------------------

        /// <summary>Builds the customer's mobile-ID verification page address (no network).</summary>
        public string GetMidWebUrl()
        {
            return Call(() =>
            {
                string address = Text(NativeMethods.GetMIDwebURL(handle));
                if (address.Length == 0) throw Failure("GetMIDwebURL", -1);
                return address;
            });
        }

        /// <summary>The gateway's session identifier after a login. The library keeps it as the
        /// gateway sent it, in UTF-8, not in code page 950.</summary>
        public string SessionId { get { return Call(() => Utf8Text(NativeMethods.GetSession(handle))); } }
        /// <summary>The mobile number after GetUserOtpType.</summary>
        public string Phone { get { return Field(NativeMethods.GetUserPhone); } }
        /// <summary>The e-mail address after GetUserOtpType.</summary>
        public string Email { get { return Field(NativeMethods.GetUserEmail); } }
        public string SerialNumber { get { return Field(NativeMethods.GetSN); } }
        public string CommonName { get { return Field(NativeMethods.GetCN); } }
        public string NotBefore { get { return Field(NativeMethods.GetNTB); } }
        public string NotAfter { get { return Field(NativeMethods.GetNTA); } }
        /// <summary>The error text of the last call (GetErrorMsg); failures carry it in their
        /// BrisoltException already.</summary>
        public string LastErrorText { get { return Field(NativeMethods.GetErrorMsg); } }

        // --- the frame of every call ----------------------------------------------------------

        T Call<T>(Func<T> body)
        {
            BrisoltLibrary.EnterSessionCall();
            try
            {
                lock (sync) return body();
            }
            finally
            {
                BrisoltLibrary.ExitSessionCall();
            }
        }

        string Field(Func<IntPtr, IntPtr> getter)
        {
            return Call(() => Text(getter(handle)));
        }

        static string Text(IntPtr text)
        {
            return Cp950.Decode(text);
        }

        static string Utf8Text(IntPtr text)
        {
            byte[] bytes = Cp950.Copy(text);
            return System.Text.Encoding.UTF8.GetString(bytes);
        }

        // Read under the session's lock, right after the failing call.
        BrisoltException Failure(string function, int result, string whenNoText = null)
        {
            return new BrisoltException(function, result, Text(NativeMethods.GetErrorMsg(handle)), whenNoText);
        }
    }
}
