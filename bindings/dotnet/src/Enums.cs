// The values the library gives numbers to, named as BrisoltLib.h names them: BRISOLT_OTP_TYPE_MOBILE
// is OtpType.Mobile, BRISOLT_CERTIFICATE_STATE_RENEW is CertificateState.Renew, and so on.
namespace Brisolt
{
    /// <summary>Which service addresses the library uses (Brisolt_SetEnvironment). The library
    /// starts in Production.</summary>
    public enum BrisoltEnvironment
    {
        Test = 0,
        Production = 1,
    }

    /// <summary>The outcomes of Login that are not failures.</summary>
    public enum LoginOutcome
    {
        LoggedIn = 0,
        /// <summary>The gateway answered "002": the password must be changed. The session is not
        /// logged in; the gateway's message is in BrisoltSession.LastErrorText.</summary>
        PasswordMustChange = 2,
    }

    /// <summary>Which contacts the brokerage holds for the customer (GetUserOTPType). Neither is
    /// a failure.</summary>
    public enum OtpType
    {
        /// <summary>A mobile number only (BRISOLT_OTP_TYPE_MOBILE).</summary>
        Mobile = 0,
        /// <summary>An e-mail address only (BRISOLT_OTP_TYPE_EMAIL).</summary>
        Email = 1,
        Both = 2,
        /// <summary>The earlier name of Mobile.</summary>
        [System.Obsolete("Use OtpType.Mobile, the header's BRISOLT_OTP_TYPE_MOBILE")]
        PhoneOnly = Mobile,
        /// <summary>The earlier name of Email.</summary>
        [System.Obsolete("Use OtpType.Email, the header's BRISOLT_OTP_TYPE_EMAIL")]
        EmailOnly = Email,
    }

    /// <summary>Where SendOTP sends the code (its nFunc).</summary>
    public enum OtpChannel
    {
        Sms = 1,
        Email = 2,
    }

    /// <summary>What the customer's certificate needs (CorvaneQueryState).</summary>
    public enum CertificateState
    {
        /// <summary>The component advises nothing; the certificate can be used.</summary>
        None = 0,
        /// <summary>No certificate: apply (CorvaneInvoke "ApplyCert").</summary>
        Apply = 1,
        /// <summary>The certificate ends soon: renew (CorvaneInvoke "RenewCert").</summary>
        Renew = 2,
        /// <summary>The gateway holds the certificate as unknown, expired or revoked (situation
        /// NN, GE, CE, EE, GR, CR or ER).</summary>
        Invalid = 3,
        /// <summary>The gateway holds the certificate as suspended (situation GS, CS or ES).</summary>
        Suspended = 4,
    }

    /// <summary>The operation names the web certification authority knows (CorvaneInvoke).</summary>
    public static class CorvaneOperation
    {
        public const string Apply = "ApplyCert";
        public const string Renew = "RenewCert";
        /// <summary>The only operation that needs neither a login nor a checked OTP code.</summary>
        public const string Delete = "DeleteCert";
    }
}
