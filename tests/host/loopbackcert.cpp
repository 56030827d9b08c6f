// Test certificates made with OpenSSL at run time, so that no key is ever committed.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/host/loopback.h"

namespace {

EVP_PKEY* newKey() {
    // Null when key generation fails. The caller owns the key, and create checks it before
    // building a certificate on it.
    return EVP_EC_gen("P-256");
}

// Returns 0, or -1 when value cannot be parsed or added. X509_add_ext stores a copy, so ext is
// freed here whether or not adding it worked.
int addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL which certificates an extension value may refer to; for a
    // self-signed certificate issuer and cert are the same object.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return -1;
    int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    return ok ? 0 : -1;
}

// A certificate for key, signed by issuerKey (itself when issuer is null).
X509* newCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
              bool isCa) {
    X509* cert = X509_new();
    if (!cert) return nullptr;
    // X.509 versions are encoded from zero, so 2 means version 3, the one that may carry
    // extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago until a day ahead, so a clock that runs slightly behind still accepts
    // it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    // This name belongs to cert, so the entry added below changes the certificate itself and the
    // name must not be freed.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    int bad = 0;
    if (isCa) {
        bad |= addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        bad |= addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // A client that connects by address matches it against the IP entry of the subject
        // alternative name, not against the common name.
        bad |= addExtension(cert, signer, NID_basic_constraints, "CA:FALSE");
        bad |= addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
        bad |= addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field and extension; a change after it
    // would make the certificate fail verification.
    if (bad || !X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256())) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

int writeCert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return -1;
    int ok = PEM_write_X509(f, cert);
    std::fclose(f);
    return ok ? 0 : -1;
}

int writeKey(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return -1;
    // No cipher and no passphrase: the key is written unencrypted, so loading it does not prompt.
    int ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    return ok ? 0 : -1;
}

}  // namespace

int LoopbackCerts::create() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/loopback-certs-XXXXXX";
    if (!mkdtemp(tmpl)) return -1;
    dir = tmpl;
    // The paths are set before anything can fail, so remove can clean up after a partial create.
    caFile = dir + "/ca.pem";
    otherCaFile = dir + "/other-ca.pem";
    serverCertFile = dir + "/server.pem";
    serverKeyFile = dir + "/server-key.pem";

    EVP_PKEY* caKey = newKey();
    EVP_PKEY* otherKey = newKey();
    EVP_PKEY* serverKey = newKey();
    X509* ca = caKey ? newCert(caKey, "loopback test CA", nullptr, nullptr, 1, true) : nullptr;
    X509* other = otherKey ? newCert(otherKey, "unrelated test CA", nullptr, nullptr, 2, true) : nullptr;
    // The server certificate needs the CA certificate for its issuer name and the CA key for its
    // signature.
    X509* server = (serverKey && ca) ? newCert(serverKey, "127.0.0.1", ca, caKey, 3, false) : nullptr;
    int rc = (ca && other && server) ? 0 : -1;
    if (rc == 0) {
        rc |= writeCert(caFile, ca);
        rc |= writeCert(otherCaFile, other);
        rc |= writeCert(serverCertFile, server);
        rc |= writeKey(serverKeyFile, serverKey);
    }
    // Reached on success and on failure alike: OpenSSL's free functions accept null, so whatever
    // was not made needs no check.
    X509_free(ca);
    X509_free(other);
    X509_free(server);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(otherKey);
    EVP_PKEY_free(serverKey);
    return rc;
}

void LoopbackCerts::remove() {
    // The files go first, since rmdir removes only an empty directory. Paths that were not set are
    // skipped.
    for (const std::string* f : {&caFile, &otherCaFile, &serverCertFile, &serverKeyFile}) {
        if (!f->empty()) ::unlink(f->c_str());
    }
    if (!dir.empty()) ::rmdir(dir.c_str());
}
