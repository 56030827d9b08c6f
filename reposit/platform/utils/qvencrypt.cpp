/*
 * Turns a text into printable cipher text and back, using a key held in process-wide state.
 * qvSetEncryptionKey has to store a key before encryptString or decryptString can succeed. Both
 * copy it through currentKey, so the cipher work runs without the lock and a key change during a
 * call does not disturb it. One buffer carries nonce, cipher text and tag in that order between
 * the cipher and the base64 functions.
 */
#include "reposit/platform/utils/qvencrypt.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>

namespace {
constexpr size_t kKeySize = 32;
// The default GCM nonce length in OpenSSL; neither function sets another, so this cannot change
// alone.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// There is no built-in key: a key in the source would open every stored secret to anyone who
// has the source. Until the host sets one, nothing is encoded or decoded.
std::mutex g_keyMutex;
std::array<unsigned char, kKeySize> g_key{};
bool g_keySet = false;

// Copies key and flag under one lock so that they belong together. On false the copy is all zeros
// and must not be used.
bool currentKey(std::array<unsigned char, kKeySize>& key) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    key = g_key;
    return g_keySet;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string toBase64(const unsigned char* p, size_t n) {
    std::string out;
    // Rounds up n * 4 / 3: 28 bytes give 38 characters, the last single byte taking two.
    out.reserve((n * 4 + 2) / 3);
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16;
        if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
        if (i + 2 < n) v |= p[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        if (i + 1 < n) out.push_back(kAlphabet[(v >> 6) & 63]);
        if (i + 2 < n) out.push_back(kAlphabet[v & 63]);
    }
    return out;
}

bool fromBase64(const std::string& s, std::string& out) {
    // One character left over carries only 6 bits, too few for a byte.
    if (s.size() % 4 == 1) return false;
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        const char* hit = std::strchr(kAlphabet, c);
        // strchr also finds the terminating zero, so a zero character needs its own test.
        if (c == '\0' || hit == nullptr) return false;
        acc = (acc << 6) | static_cast<uint32_t>(hit - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
    CipherCtx() = default;
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
};
}  // namespace

int encryptString(const QvUChar* text, QvUString& out) {
    out.clear();
    std::array<unsigned char, kKeySize> key;
    if (!currentKey(key)) return -1;
    const std::string plain = qvU2M(text);
    // The limit of 1 MiB also keeps the size within the int that OpenSSL takes.
    if (plain.size() > (1u << 20)) return -1;
    std::string buf(kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(buf.data());
    // GCM loses its protection if a nonce repeats under one key, so each call draws a new one;
    // equal texts therefore encode differently.
    if (RAND_bytes(bytes, kNonceSize) != 1) return -1;
    CipherCtx c;
    int len = 0;
    // GCM output is as long as its input, which fixes the place of the tag. The tag can be read
    // only after the final step.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1 ||
        EVP_EncryptUpdate(c.ctx, bytes + kNonceSize, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, bytes + kNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, bytes + kNonceSize + plain.size()) != 1)
        return -1;
    out = QvUString(toBase64(bytes, buf.size()).c_str());
    return 0;
}

int decryptString(const QvUChar* text, QvUString& out) {
    out.clear();
    std::array<unsigned char, kKeySize> key;
    if (!currentKey(key)) return -1;
    std::string buf;
    if (!fromBase64(qvU2M(text), buf) || buf.size() < kNonceSize + kTagSize) return -1;
    auto* bytes = reinterpret_cast<unsigned char*>(buf.data());
    const size_t n = buf.size() - kNonceSize - kTagSize;
    std::string plain(n, '\0');
    CipherCtx c;
    int len = 0;
    // The tag must be set before the final step, which checks it; out stays empty unless that
    // check passes.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1 ||
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + kNonceSize,
                          static_cast<int>(n)) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, bytes + kNonceSize + n) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) != 1)
        return -1;
    out = qvM2U(plain.data(), plain.size());
    return 0;
}

int qvSetEncryptionKey(const unsigned char* key, size_t size) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    if (key == nullptr) {
        g_key.fill(0);
        g_keySet = false;
        return 0;
    }
    if (size != kKeySize) return -1;
    std::memcpy(g_key.data(), key, kKeySize);
    g_keySet = true;
    return 0;
}

int qvIsEncryptionKeySet() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return g_keySet ? 1 : 0;
}
