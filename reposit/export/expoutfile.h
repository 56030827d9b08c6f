#pragma once
// A file stream of the export (the document, or a staging file of mode 2) that keeps the system's
// reason for its first failed write, flush or close, so that the export can say why a file is
// not whole.

#include <cerrno>
#include <string_view>

#include "reposit/platform/utils/zostream.h"

class TExportOutputFile : public zofstream {
  public:
    using zofstream::zofstream;
    // The system's error number of the first failure, 0 while none.
    int lastError() const { return m_error; }
    zostream& flush() override {
        zofstream::flush();
        if (!good()) note();
        return *this;
    }
    // 1 when everything written reached the file.
    int closeFile() {
        close();
        if (!good()) note();
        return good();
    }

  protected:
    [[nodiscard]] bool put(std::u16string_view text) override { return noted(zofstream::put(text)); }
    [[nodiscard]] bool putUtf8(std::string_view bytes) override { return noted(zofstream::putUtf8(bytes)); }

  private:
    void note() {
        if (m_error == 0) m_error = errno != 0 ? errno : EIO;
    }
    bool noted(bool ok) {
        if (!ok) note();
        return ok;
    }
    int m_error = 0;
};
