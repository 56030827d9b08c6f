// The export anchors' writer: XML text appended straight to a 16-bit string, element by element,
// with no tree in between. It lays the text out as the project's writer does (one element per
// line, four spaces per level, each attribute as ` NAME ="value"`) and escapes what XML 1.0
// needs escaped, so that an anchor's document can be compared with the project's, unit for unit,
// before it is timed.
//
// Both sides write into a buffer the benchmark keeps from round to round (the project's writer
// through BufferStream), so that neither round pays for fresh pages of a document-sized buffer
// and the ratio shows the writing.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reposit/platform/utils/zostream.h"

namespace benchxml {

// A stream that appends to a caller's buffer, emptied first.
class BufferStream : public zostream {
  public:
    explicit BufferStream(std::u16string& buffer) : m_buffer(buffer) { m_buffer.clear(); }

  protected:
    bool put(std::u16string_view text) override {
        m_buffer.append(text);
        return true;
    }

  private:
    std::u16string& m_buffer;
};

class Text {
  public:
    // Writes into out, emptied first.
    explicit Text(std::u16string& out) : m_out(out) { m_out.clear(); }

    void open(std::u16string_view name) {
        if (!m_open.empty() && !m_open.back().hasChildren) {
            m_out += u'>';
            m_open.back().hasChildren = true;
        }
        if (!m_open.empty()) {
            m_out += u'\n';
            m_out.append(4 * m_open.size(), u' ');
        }
        m_out += u'<';
        m_out += name;
        m_open.push_back({name, false});
    }

    void attribute(std::u16string_view name, std::u16string_view value) {
        m_out += u' ';
        m_out += name;
        m_out += u" =\"";
        escape(value);
        m_out += u'"';
    }

    void attribute(std::u16string_view name, int64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_out += u' ';
        m_out += name;
        m_out += u" =\"";
        for (const char* p = digits; p != end; ++p) m_out += static_cast<char16_t>(*p);
        m_out += u'"';
    }

    void close() {
        const Open element = m_open.back();
        m_open.pop_back();
        if (!element.hasChildren) {
            m_out += u"/>";
            return;
        }
        m_out += u'\n';
        m_out.append(4 * m_open.size(), u' ');
        m_out += u"</";
        m_out += element.name;
        m_out += u'>';
    }

  private:
    struct Open {
        std::u16string_view name;
        bool hasChildren;
    };

    // The entity of an ASCII unit that has one; null for a unit that goes out as it is, and an
    // empty text for a control XML 1.0 cannot carry.
    static const char* entity(char16_t c) {
        switch (c) {
            case u'\t':
                return "&#x9;";
            case u'\n':
                return "&#xA;";
            case u'\r':
                return "&#xD;";
            case u'"':
                return "&quot;";
            case u'&':
                return "&amp;";
            case u'\'':
                return "&apos;";
            case u'<':
                return "&lt;";
            case u'>':
                return "&gt;";
            case u'\\':
                return "&#x5c;";
            default:
                return c < 0x20 ? "" : nullptr;
        }
    }

    void escape(std::u16string_view value) {
        const size_t n = value.size();
        for (size_t i = 0; i < n; ++i) {
            const char16_t c = value[i];
            if (c < 128) {
                const char* e = entity(c);
                if (e == nullptr)
                    m_out += c;
                else if (*e == 0)
                    m_out += u'\uFFFD';
                else
                    for (; *e; ++e) m_out += static_cast<char16_t>(*e);
            } else if (c < 0xD800 || (c >= 0xE000 && c < 0xFFFE)) {
                m_out += c;
            } else if (c <= 0xDBFF && i + 1 < n && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
                m_out += c;
                m_out += value[++i];
            } else {
                m_out += u'\uFFFD';
            }
        }
    }

    std::u16string& m_out;
    std::vector<Open> m_open;
};

// Where two documents first differ, for a benchmark's error message; empty when they are equal.
inline std::string firstDifference(const std::u16string& a, const std::u16string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return {};
    auto excerpt = [i](const std::u16string& s) {
        std::string out;
        for (size_t k = i; k < s.size() && k < i + 60; ++k) out += s[k] < 128 ? static_cast<char>(s[k]) : '?';
        return out;
    };
    return "the documents differ at unit " + std::to_string(i) + ": \"" + excerpt(a) + "\" against \"" +
           excerpt(b) + "\"";
}

}  // namespace benchxml
