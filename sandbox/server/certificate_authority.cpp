/*
 * Keeps a small certification authority on disk and signs two kinds of certificate with it: the
 * server's own TLS certificate and certificates for customers. Open loads or creates the CA first,
 * because the TLS certificate is then checked against it and, if unsuitable, signed anew by it.
 * Both kinds are built in the same order: a blank certificate with serial, dates and key, then
 * names, then extensions, and the signature last. The helpers report failure by throwing; Open
 * lets that through, while IssueForCustomer turns it into a reason text.
 */
#include "certificate_authority.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <filesystem>
#include <stdexcept>

#include <openssl/rand.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include "crypto_text.h"
#include "file_text.h"
#include "request_log.h"

namespace sandbox {
namespace {

constexpr long kCaDays = 3650;
constexpr long kServerDays = 397;
constexpr long kClockSkewSeconds = 300;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + TakeOpenSslError());
}

PkeyPtr NewRsaKey() {
  PkeyPtr key(EVP_RSA_gen(2048));
  if (!key) Fail("RSA key generation failed");
  return key;
}

// A positive 64-bit serial whose hexadecimal form always has 16 digits.
void SetRandomSerial(X509* certificate) {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) Fail("no random serial");
  // Clearing the top bit keeps the number positive, and setting 0x10 keeps the first hexadecimal
  // digit from being zero. A first byte of 0x85 becomes 0x15 and 0x00 becomes 0x10, so the byte
  // stays between 0x10 and 0x7F.
  bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7F) | 0x10);
  BignumPtr serial(BN_bin2bn(bytes, sizeof bytes, nullptr));
  if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)))
    Fail("cannot set the serial");
}

// The length of -1 makes OpenSSL measure the value up to its first NUL. The other -1 and the 0
// append the entry as a new component, so the order of the calls is the order of the fields in the
// name.
void AddName(X509_NAME* name, const char* field, const std::string& value) {
  if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                 0) != 1)
    Fail(std::string("cannot set ") + field);
}

// The context lets OpenSSL work out values from the certificates: "hash" is computed from the
// subject's public key, and "keyid:always" copies the issuer's subject key identifier. The key
// must therefore be set before this is called, and the issuer must already have its identifier. A
// self-signed certificate is passed as both.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1)
    Fail("cannot add extension " + value);
}

// A certificate with version, serial, validity and public key set; subject and extensions are
// the caller's.
X509Ptr NewCertificate(EVP_PKEY* publicKey, long validSeconds) {
  X509Ptr certificate(X509_new());
  // Versions are stored counting from zero, so 2 means X.509 version 3, the one that allows
  // extensions.
  if (!certificate || X509_set_version(certificate.get(), 2) != 1) Fail("cannot make a certificate");
  SetRandomSerial(certificate.get());
  // The start is set 300 seconds in the past, so that a peer whose clock runs a little behind does
  // not find the new certificate not yet valid. The end is counted from now, not from that start.
  if (!X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -kClockSkewSeconds) ||
      !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validSeconds) ||
      X509_set_pubkey(certificate.get(), publicKey) != 1)
    Fail("cannot set validity or key");
  return certificate;
}

// The signature covers the names, dates, key and extensions, so any change after this call would
// break it. X509_sign returns the signature's size on success, hence the test for a value above
// zero.
void Sign(X509* certificate, EVP_PKEY* key) {
  if (X509_sign(certificate, key, EVP_sha256()) <= 0) Fail("cannot sign the certificate");
}

// Returns the DNS names with a comma on both sides of each, such as ",localhost,demo.localhost,",
// so that a search for ",localhost," finds a whole name and not the tail of a longer one. Other
// name types are skipped, and a certificate without the extension gives an empty string.
std::string CertificateNames(X509* certificate) {
  std::string names;
  auto* general = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  if (!general) return names;
  for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
    GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* dns = name->d.dNSName;
      names += "," + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                 static_cast<std::size_t>(ASN1_STRING_length(dns)));
    }
  }
  GENERAL_NAMES_free(general);
  return names + ",";
}

bool ServerCertificateFits(X509* certificate, X509* ca, const std::vector<std::string>& names) {
  if (!certificate) return false;
  // This compares the issuer's name and key identifiers and does not verify the signature. It is
  // what makes the TLS certificate be replaced after a new CA has been made.
  if (X509_check_issued(ca, certificate) != X509_V_OK) return false;
  // A certificate with less than a day left counts as unfit, so a server started now does not run
  // into its expiry within hours.
  if (NotAfter(certificate) < std::time(nullptr) + 86400) return false;
  std::string present = CertificateNames(certificate);
  for (const auto& name : names) {
    if (present.find("," + name + ",") == std::string::npos) return false;
  }
  return true;
}

// True when the CA carries critical name constraints that permit nothing but the loopback
// names this sandbox makes (localhost, 127.0.0.0/8, ::1) and exclude nothing it needs.
bool ConstrainedToLoopback(X509* ca) {
  int critical = 0;
  std::unique_ptr<NAME_CONSTRAINTS, decltype(&NAME_CONSTRAINTS_free)> constraints(
      static_cast<NAME_CONSTRAINTS*>(X509_get_ext_d2i(ca, NID_name_constraints, &critical, nullptr)),
      &NAME_CONSTRAINTS_free);
  // OpenSSL sets critical to 1 only for an extension that is present once and marked critical; an
  // absent or repeated one gives a null result and a negative value.
  if (!constraints || critical != 1 || !constraints->permittedSubtrees) return false;
  static const unsigned char kLoopback4[] = {127, 0, 0, 0, 255, 0, 0, 0};
  static const unsigned char kLoopback6[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                             255, 255, 255, 255, 255, 255, 255, 255,
                                             255, 255, 255, 255, 255, 255, 255, 255};
  bool localhost = false;
  for (int i = 0; i < sk_GENERAL_SUBTREE_num(constraints->permittedSubtrees); ++i) {
    GENERAL_NAME* base = sk_GENERAL_SUBTREE_value(constraints->permittedSubtrees, i)->base;
    if (base->type == GEN_DNS) {
      std::string name(reinterpret_cast<const char*>(ASN1_STRING_get0_data(base->d.dNSName)),
                       static_cast<std::size_t>(ASN1_STRING_length(base->d.dNSName)));
      if (name != "localhost") return false;
      localhost = true;
    } else if (base->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* ip = base->d.iPAddress;
      int length = ASN1_STRING_length(ip);
      const unsigned char* bytes = ASN1_STRING_get0_data(ip);
      bool four = length == 8 && std::memcmp(bytes, kLoopback4, 8) == 0;
      bool six = length == 32 && std::memcmp(bytes, kLoopback6, 32) == 0;
      if (!four && !six) return false;
    } else {
      return false;
    }
  }
  // At least one localhost entry must have been seen, so an empty permitted list, or one with IP
  // ranges alone, is refused.
  return localhost;
}

}  // namespace

CertificateAuthority CertificateAuthority::Open(const std::string& dataDirectory,
                                                const std::vector<std::string>& serverNames) {
  namespace fs = std::filesystem;
  MakePrivateDirectory(dataDirectory);
  MakePrivateDirectory((fs::path(dataDirectory) / "ca").string());
  MakePrivateDirectory((fs::path(dataDirectory) / "tls").string());
  CertificateAuthority ca;
  ca.caCertificatePath_ = (fs::path(dataDirectory) / "ca" / "ca.pem").string();
  const std::string caKeyPath = (fs::path(dataDirectory) / "ca" / "ca-key.pem").string();
  ca.serverCertificatePath_ = (fs::path(dataDirectory) / "tls" / "server.pem").string();
  ca.serverKeyPath_ = (fs::path(dataDirectory) / "tls" / "server-key.pem").string();

  auto keptCertificate = ReadFileText(ca.caCertificatePath_);
  auto keptKey = ReadFileText(caKeyPath);
  // The CA is reused only if both files can be read. If either is missing, a new pair is made and
  // written over whatever is left, and certificates signed by the former CA no longer chain to
  // this one.
  if (keptCertificate && keptKey) {
    ca.caCertificate_ = CertificateFromPem(*keptCertificate);
    ca.caKey_ = PrivateKeyFromPem(*keptKey);
    // The key must match the certificate, since signatures made with another key would fail
    // against the CA certificate that clients hold.
    if (!ca.caCertificate_ || !ca.caKey_ ||
        X509_check_private_key(ca.caCertificate_.get(), ca.caKey_.get()) != 1)
      throw std::runtime_error("the CA in " + dataDirectory +
                               "/ca is damaged; remove that directory to make a new one");
    // A CA put there by someone else could vouch for any host once the demo trusts it.
    if (!ConstrainedToLoopback(ca.caCertificate_.get()))
      throw std::runtime_error("the CA in " + dataDirectory +
                               "/ca is not limited to localhost and 127.0.0.0/8 by name "
                               "constraints; remove that directory to make a new one");
  } else {
    ca.caKey_ = NewRsaKey();
    ca.caCertificate_ = NewCertificate(ca.caKey_.get(), kCaDays * 86400);
    X509* certificate = ca.caCertificate_.get();
    X509_NAME* name = X509_get_subject_name(certificate);
    AddName(name, "C", "TW");
    AddName(name, "O", "BrisoltLib Sandbox");
    AddName(name, "CN", "BrisoltLib Sandbox CA " + RandomHex(4));
    // Issuer and subject are the same name because the CA signs itself. The subject has to be
    // complete before it is copied here.
    X509_set_issuer_name(certificate, name);
    // A path length of 0 lets this CA sign end certificates but no further CA below it.
    AddExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    AddExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(certificate, certificate, NID_subject_key_identifier, "hash");
    // Loopback names only: even when trusted system-wide, this CA cannot vouch for a real host.
    AddExtension(certificate, certificate, NID_name_constraints,
                 "critical,permitted;DNS:localhost,permitted;IP:127.0.0.0/255.0.0.0,"
                 "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    Sign(certificate, ca.caKey_.get());
    // The key is written before the certificate, so a first start that stops between the two
    // leaves no certificate, and the next start makes a fresh pair.
    WriteFileText(caKeyPath, PrivateKeyToPem(ca.caKey_.get()), true);
    WriteFileText(ca.caCertificatePath_, CertificateToPem(certificate));
    LogNote("made a new sandbox CA: " + ca.caCertificatePath_);
  }

  std::vector<std::string> names{"localhost"};
  for (const auto& n : serverNames) {
    if (n != "localhost" && n != "127.0.0.1") names.push_back(n);
  }
  auto keptServer = ReadFileText(ca.serverCertificatePath_);
  X509Ptr server = keptServer ? CertificateFromPem(*keptServer) : nullptr;
  if (!ReadFileText(ca.serverKeyPath_) ||
      !ServerCertificateFits(server.get(), ca.caCertificate_.get(), names)) {
    // Key and certificate are renewed together, so the two files written below belong to each
    // other.
    PkeyPtr key = NewRsaKey();
    X509Ptr certificate = NewCertificate(key.get(), kServerDays * 86400);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    AddName(name, "O", "BrisoltLib Sandbox");
    AddName(name, "CN", "localhost");
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca.caCertificate_.get()));
    std::string alternative;
    for (const auto& n : names) alternative += "DNS:" + n + ",";
    alternative += "IP:127.0.0.1";
    AddExtension(certificate.get(), ca.caCertificate_.get(), NID_subject_alt_name, alternative);
    AddExtension(certificate.get(), ca.caCertificate_.get(), NID_basic_constraints, "CA:FALSE");
    AddExtension(certificate.get(), ca.caCertificate_.get(), NID_key_usage,
                 "critical,digitalSignature,keyEncipherment");
    AddExtension(certificate.get(), ca.caCertificate_.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(certificate.get(), ca.caCertificate_.get(), NID_authority_key_identifier,
                 "keyid:always");
    Sign(certificate.get(), ca.caKey_.get());
    WriteFileText(ca.serverKeyPath_, PrivateKeyToPem(key.get()), true);
    WriteFileText(ca.serverCertificatePath_, CertificateToPem(certificate.get()));
    LogNote("made a new TLS certificate for " + alternative);
  }
  return ca;
}

std::string CertificateAuthority::caCertificatePem() const {
  return CertificateToPem(caCertificate_.get());
}

std::optional<IssuedCertificate> CertificateAuthority::IssueForCustomer(
    const std::string& requestPem, const std::string& customerId, const std::string& organization,
    int days, std::string& reason) {
  BioPtr bio(BIO_new_mem_buf(requestPem.data(), static_cast<int>(requestPem.size())));
  X509RequestPtr request(bio ? PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!request) {
    reason = "the certificate request is not a PEM PKCS#10 request";
    return std::nullopt;
  }
  EVP_PKEY* publicKey = X509_REQ_get0_pubkey(request.get());
  // A request is signed with the private half of the key it carries, so this shows that the
  // requester holds that key and did not merely copy someone's public key.
  if (!publicKey || X509_REQ_verify(request.get(), publicKey) != 1) {
    TakeOpenSslError();
    reason = "the certificate request's signature does not verify";
    return std::nullopt;
  }
  if (EVP_PKEY_get_base_id(publicKey) != EVP_PKEY_RSA || EVP_PKEY_get_bits(publicKey) < 2048) {
    reason = "the key must be RSA of at least 2048 bits";
    return std::nullopt;
  }

  // One certificate is issued at a time. The mutex is held through a pointer because std::mutex
  // cannot be moved, while this object is returned by value from Open; after a move the old object
  // must not be used to issue.
  std::lock_guard<std::mutex> lock(*mutex_);
  try {
    // Only the public key is taken from the request. Its subject and any extensions it asks for
    // are ignored, so a requester cannot choose a name or CA rights.
    X509Ptr certificate = NewCertificate(publicKey, static_cast<long>(days) * 86400);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    AddName(name, "C", "TW");
    AddName(name, "O", organization);
    AddName(name, "OU", kCustomerUnit);
    AddName(name, "CN", customerId);
    // Verifiers find the issuer by comparing names, so this is copied from the CA's subject
    // instead of being built again.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(caCertificate_.get()));
    X509* ca = caCertificate_.get();
    AddExtension(certificate.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(certificate.get(), ca, NID_key_usage, "critical,digitalSignature,nonRepudiation");
    AddExtension(certificate.get(), ca, NID_ext_key_usage, "emailProtection,clientAuth");
    AddExtension(certificate.get(), ca, NID_subject_key_identifier, "hash");
    AddExtension(certificate.get(), ca, NID_authority_key_identifier, "keyid:always");
    Sign(certificate.get(), caKey_.get());
    // The result is only returned, not stored; entering it in a registry is a separate step for
    // the caller.
    IssuedCertificate issued;
    issued.pem = CertificateToPem(certificate.get());
    issued.serial = SerialHex(certificate.get());
    issued.notBefore = NotBefore(certificate.get());
    issued.notAfter = NotAfter(certificate.get());
    return issued;
  } catch (const std::runtime_error& e) {
    reason = e.what();
    return std::nullopt;
  }
}

}  // namespace sandbox
