/*
 * Keeps the bytes of a resolved entity in a buffer that owns them, and gives the base entity
 * handler its default answers, which refuse every entity. A non-null text, copied or adopted,
 * becomes one heap array that is freed with delete[], so adopted text must come from new char[].
 */
#include "reposit/platform/xml/qvxmlentity.h"

#include <cstring>
#include <utility>

TXMLEntityBuffer::TXMLEntityBuffer(char* text, int adopt)
    : TXMLEntityBuffer(text, text ? std::strlen(text) : 0, adopt) {}

TXMLEntityBuffer::TXMLEntityBuffer(char* text, size_t length, int adopt) {
    if (!text) return;
    if (adopt) {
        // Adopted text is kept as it stands: no zero is added after its length bytes.
        m_text = text;
        m_length = length;
    } else {
        assign(text, length);
    }
}

TXMLEntityBuffer::~TXMLEntityBuffer() {
    delete[] m_text;
}

TXMLEntityBuffer::TXMLEntityBuffer(const TXMLEntityBuffer& other) {
    if (other.m_text) assign(other.m_text, other.m_length);
}

TXMLEntityBuffer& TXMLEntityBuffer::operator=(const TXMLEntityBuffer& other) {
    if (this != &other) {
        TXMLEntityBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TXMLEntityBuffer::TXMLEntityBuffer(TXMLEntityBuffer&& other) noexcept
    : m_text(std::exchange(other.m_text, nullptr)), m_length(std::exchange(other.m_length, 0)) {}

TXMLEntityBuffer& TXMLEntityBuffer::operator=(TXMLEntityBuffer&& other) noexcept {
    if (this != &other) {
        delete[] m_text;
        // Emptying other keeps two destructors from freeing the same array.
        m_text = std::exchange(other.m_text, nullptr);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

void TXMLEntityBuffer::assign(const char* text, size_t length) {
    // The copy is complete before the old text is freed, so a throwing new leaves the buffer
    // unchanged. The extra byte holds a final zero that m_length leaves out: "abc" takes 4 bytes
    // with length 3.
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    delete[] m_text;
    m_text = copy;
    m_length = length;
}

TXMLBaseEnums::eEntityHandlerType TXMLEntityHandler::getEntityHandlerType() const {
    return TXMLBaseEnums::eEntityHandlerBuffer;
}

TXMLEntityBuffer TXMLEntityHandler::resolveEntity(eResourceIdentifierType, const QvUChar*, const QvUChar*,
                                                  const QvUChar*, const QvUChar*) {
    return TXMLEntityBuffer();
}

QvUString TXMLEntityHandler::resolveEntityLocation(eResourceIdentifierType, const QvUChar*, const QvUChar*,
                                                   const QvUChar*, const QvUChar*) {
    return QvUString();
}

QvUString TXMLEntityHandler::getDocumentTypeId() const {
    return QvUString();
}
