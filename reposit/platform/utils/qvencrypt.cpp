#include "reposit/platform/utils/qvencrypt.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>

namespace {
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// The default key stands only until the host installs its own.
constexpr std::array<unsigned char, kKeySize> kDefaultKey = {
    0x5a, 0x1f, 0x93, 0xc4, 0x27, 0x6e, 0xb8, 0x0d, 0x41, 0xe2, 0x7c, 0x35, 0x98, 0xaf, 0x16, 0xd3,
    0x6b, 0x02, 0xce, 0x59, 0x84, 0x3d, 0xf7, 0x20, 0xa6, 0x4b, 0x11, 0xe9, 0x73, 0x58, 0xbc, 0x0f};

std::mutex g_keyMutex;
std::array<unsigned char, kKeySize> g_key = kDefaultKey;

std::array<unsigned char, kKeySize> currentKey() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return g_key;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string toBase64(const unsigned char* p, size_t n) {
    std::string out;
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
    if (s.size() % 4 == 1) return false;
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        const char* hit = std::strchr(kAlphabet, c);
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
    const std::string plain = qvU2M(text);
    if (plain.size() > (1u << 20)) return -1;
    const auto key = currentKey();
    std::string buf(kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(buf.data());
    if (RAND_bytes(bytes, kNonceSize) != 1) return -1;
    CipherCtx c;
    int len = 0;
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
    std::string buf;
    if (!fromBase64(qvU2M(text), buf) || buf.size() < kNonceSize + kTagSize) return -1;
    const auto key = currentKey();
    auto* bytes = reinterpret_cast<unsigned char*>(buf.data());
    const size_t n = buf.size() - kNonceSize - kTagSize;
    std::string plain(n, '\0');
    CipherCtx c;
    int len = 0;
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
        g_key = kDefaultKey;
        return 0;
    }
    if (size != kKeySize) return -1;
    std::memcpy(g_key.data(), key, kKeySize);
    return 0;
}
