#pragma once
// What the XML forms of sources and targets share: message texts, new elements, the flat-file
// element and the type map of the oldest XML form.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/xml/xmlelemhlp.h"

class TImportContext;
class TRepFileDesc;
class TTableField;
class TXMLNode;

namespace stxml {

using xmlhlp::addElement;
using xmlhlp::failImport;
using xmlhlp::msgText;
// The flat-file description's own element belongs to the flat-file model, which cannot write
// itself yet: the export reports it and fails rather than leave the description out.
[[nodiscard]] int exportFlatFileInfo(TRepFileDesc* desc, TXMLNode& parent, int flag);
// Gives each field of the sibling chain from first that has a datatype of the oldest XML form
// the native type and datatype that replaced it.
void remapLegacyXMLTypes(TTableField* first);
// A main schema text without the current version: marks it as 7.0 right after "<METASCHEMA"
// when no version attribute is found (after that tag with afterTag, else anywhere). 1 when the
// text needs the 7.0-to-7.1 upgrade, 0 when it is current, -1 without the tag.
[[nodiscard]] int markSchemaVersion(QvUString& text, int afterTag);

}  // namespace stxml
