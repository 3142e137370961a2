// Owning pointers for the OpenSSL objects the sandbox, the development component and the demo
// use, so that every early return releases what it made.
#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace sandbox {

// The release function is a template argument, so the deleter holds no state and the pointer needs
// no function pointer beside it. unique_ptr does not call it for null.
template <typename T, void (*Release)(T*)>
struct OpenSslRelease {
  void operator()(T* p) const { Release(p); }
};

// Frees the whole chain that starts at b, so a filter pushed onto another BIO takes that one with
// it.
inline void ReleaseBio(BIO* b) { BIO_free_all(b); }
// Releases the certificates as well as the stack, so the stack must own a reference to each one;
// with borrowed certificates they would be released once too often.
inline void ReleaseX509Stack(STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); }

using BioPtr = std::unique_ptr<BIO, OpenSslRelease<BIO, ReleaseBio>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslRelease<BIGNUM, BN_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslRelease<CMS_ContentInfo, CMS_ContentInfo_free>>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, OpenSslRelease<EVP_MD_CTX, EVP_MD_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslRelease<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslRelease<X509, X509_free>>;
using X509RequestPtr = std::unique_ptr<X509_REQ, OpenSslRelease<X509_REQ, X509_REQ_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OpenSslRelease<X509_STORE, X509_STORE_free>>;
using X509StoreContextPtr =
    std::unique_ptr<X509_STORE_CTX, OpenSslRelease<X509_STORE_CTX, X509_STORE_CTX_free>>;
using X509ExtensionPtr =
    std::unique_ptr<X509_EXTENSION, OpenSslRelease<X509_EXTENSION, X509_EXTENSION_free>>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), OpenSslRelease<STACK_OF(X509), ReleaseX509Stack>>;

}  // namespace sandbox
