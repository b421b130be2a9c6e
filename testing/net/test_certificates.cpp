/*
 * Creates a P-256 key and a matching self-signed certificate with OpenSSL, then writes both as PEM
 * files into the given folder. Extensions go through AddExtension, and the signature comes after
 * the contents are set because it covers them. Owned pointers release the OpenSSL objects and
 * close the files on every return path.
 */
#include "testing/net/test_certificates.h"

#include <cstdio>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace fixtures {

using platform::files::Fail;

namespace {

// One overload per handle type lets a single deleter serve them all; unique_ptr does not call it
// for null, so a failed fopen never reaches fclose.
struct Deleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(FILE* p) const { std::fclose(p); }
};

template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

bool AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are the same certificate, as it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so the local extension is still freed here; -1 appends it at the
    // end.
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

}  // namespace

platform::files::Result<TestCertificate> MakeTestCertificate(const std::string& folder) {
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    if (!key) return Fail("cannot make a test key");
    Owned<X509> cert(X509_new());
    // The stored number is one less than the version: 2 means X.509 v3, the version that allows
    // extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from one hour ago until 24 hours from now, so a slightly slow clock still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    // This name belongs to the certificate and must not be freed separately.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    if (!AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        return Fail("cannot make a test certificate");
    }
    TestCertificate out{folder + "/cert.pem", folder + "/key.pem"};
    Owned<FILE> certFile(std::fopen(out.certFile.c_str(), "w"));
    Owned<FILE> keyFile(std::fopen(out.keyFile.c_str(), "w"));
    if (!certFile || !keyFile || PEM_write_X509(certFile.get(), cert.get()) != 1 ||
        PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return Fail("cannot write the test certificate to " + folder);
    }
    return out;
}

}  // namespace fixtures
