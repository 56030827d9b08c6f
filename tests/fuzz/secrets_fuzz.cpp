// Feeds arbitrary texts to the readers of stored secrets: the decoding of encoded passwords
// (base64url, then AES-GCM under the process key) and the check of a metadata-extension domain's
// key against its stored salted hash. Whatever the texts:
//   - a text that decodes encodes again into a text that decodes to the same;
//   - a text encoded decodes to itself (as UTF-8), and a change to one of its characters either
//     fails to decode or decodes to the same;
//   - a key stored by encodeKey matches that key and not a longer one.
//
// Input: one control byte, then up to three texts separated by zero bytes, each UTF-8: an
// encoded secret, a stored domain key, and a key to try. Control bit 0: also encode the first
// text; bit 1: also store the third as a domain key.
// Bounds: the input's size (kMaxInput); every reader is a single pass over its text.
//
// Seeds: with REPOSIT_FUZZ_WRITE_SEEDS=<folder> the target writes seeds holding texts encoded
// under its fixed key, and a stored key, into the folder and exits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reposit/object/tmmdobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvencrypt.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 8192;

using fuzzcommon::check;

std::vector<QvUString> texts(const uint8_t* data, size_t size) {
    std::vector<QvUString> out;
    size_t from = 0;
    for (size_t i = 0; i <= size && out.size() < 3; ++i) {
        if (i == size || data[i] == 0) {
            out.push_back(qvM2U(reinterpret_cast<const char*>(data) + from, i - from));
            from = i + 1;
        }
    }
    while (out.size() < 3) out.emplace_back();
    return out;
}

void writeSeed(const std::string& path, uint8_t control, const std::vector<std::string>& parts) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fputc(control, f);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) std::fputc(0, f);
        std::fwrite(parts[i].data(), 1, parts[i].size(), f);
    }
    std::fclose(f);
}

void writeSeeds(const std::string& folder) {
    QvUString encoded, empty;
    (void)encryptString(u"s3cret \u00e9\u4e2d", encoded);  // the run looks for crashes only
    (void)encryptString(u"", empty);                       // the run looks for crashes only
    const QvUString stored = TRepMMDMxtnDomain::encodeKey(u"domain key");
    writeSeed(folder + "/encoded", 0, {encoded.toUtf8(), stored.toUtf8(), "domain key"});
    writeSeed(folder + "/encoded_empty", 1, {empty.toUtf8(), stored.toUtf8(), "other key"});
    writeSeed(folder + "/plain", 3, {"plain text", "", "new key"});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    unsigned char key[32];
    for (unsigned i = 0; i < sizeof key; ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
    check(qvSetEncryptionKey(key, sizeof key) == 0, "key set");
    if (const char* folder = std::getenv("REPOSIT_FUZZ_WRITE_SEEDS")) {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const uint8_t control = data[0];
    const std::vector<QvUString> t = texts(data + 1, size - 1);

    QvUString plain;
    if (decryptString(t[0].c_str(), plain) == 0) {
        QvUString again, back;
        check(encryptString(plain.c_str(), again) == 0, "what decodes encodes");
        check(decryptString(again.c_str(), back) == 0 && back == plain, "and decodes to the same");
    }
    if (control & 1) {
        QvUString encoded, back;
        if (encryptString(t[0].c_str(), encoded) == 0) {
            check(decryptString(encoded.c_str(), back) == 0, "an encoded text decodes");
            check(back.toUtf8() == QvUString(t[0].c_str()).toUtf8(), "to itself");
            if (!encoded.isEmpty()) {
                std::u16string changed(encoded.view());
                const size_t at = (control >> 2) % changed.size();
                changed[at] = changed[at] == u'A' ? u'B' : u'A';
                QvUString tampered;
                if (decryptString(QvUString(std::move(changed)).c_str(), tampered) == 0)
                    check(tampered == back, "a changed text never decodes to something else");
            }
        }
    }

    TRepMMDMxtnDomain domain;
    domain.setDomainKey(t[1]);
    domain.fullAccessOn(t[2]);
    domain.fullAccessOff(t[2]);
    if (control & 2) {
        const QvUString stored = TRepMMDMxtnDomain::encodeKey(t[2]);
        if (!stored.isEmpty()) {
            TRepMMDMxtnDomain keyed;
            keyed.setDomainKey(stored);
            check(keyed.fullAccessOn(t[2]) == 1, "a stored key matches its key");
            check(keyed.fullAccessOn(t[2] + QvUString(u"x")) == 0, "and no longer one");
        }
    }
    return 0;
}
