/*
 * Opens a library through a path checked and built from two parts, and gives plug-ins a C-style
 * callback for handing text back. At most one handle is held per loader, and addresses obtained
 * from it are good only until the next load or unload.
 */
#include "reposit/platform/utils/dynload.h"

#include <dlfcn.h>

namespace {

int isBareName(const QvUString& name) {
    if (name.isEmpty() || name == QvUString(u".") || name == QvUString(u"..")) return 0;
    for (size_t i = 0; i < name.length(); ++i) {
        const QvUChar c = name[i];
        // A zero character is refused too, since dlopen would see the path end there.
        if (c == u'/' || c == u'\\' || c == u':' || c == 0) return 0;
    }
    return 1;
}

}  // namespace

int DynLoadLib::load(const QvUString& directory, const QvUString& fileName) {
    // The earlier library goes first, so even a refused name leaves the loader empty.
    unload();
    if (directory.isEmpty() || directory[0] != u'/' || !isBareName(fileName)) return -1;
    std::string path = qvU2M(directory);
    if (path.back() != '/') path += '/';
    path += qvU2M(fileName);
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr ? 0 : -1;
}

void* DynLoadLib::getFunctionAddr(const char* name) const {
    if (m_handle == nullptr || name == nullptr) return nullptr;
    return dlsym(m_handle, name);
}

void DynLoadLib::unload() {
    if (m_handle != nullptr) dlclose(m_handle);
    m_handle = nullptr;
}

QvSDKStringHolder::QvSDKStringHolder() {
    m_string.m_owner = this;
    m_string.assign = &QvSDKStringHolder::assign;
}

int QvSDKStringHolder::assign(QvSDKString* self, const char16_t* text, size_t length) {
    if (self == nullptr || self->m_owner == nullptr || (text == nullptr && length != 0)) return -1;
    auto* holder = static_cast<QvSDKStringHolder*>(self->m_owner);
    if (length > QvSDKString::kMaxUnits) length = QvSDKString::kMaxUnits;
    QvUString copy;
    for (size_t i = 0; i < length && text[i] != 0; ++i) copy += static_cast<QvUChar>(text[i]);
    holder->m_text = copy;
    return 0;
}
