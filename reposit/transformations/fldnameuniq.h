#pragma once
// The renaming rule for a field or port whose name clashes within its table.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TTableField;

// Makes the field's name, then its non-empty business name, differ ignoring case from the other
// fields' by appending 1, 2, ... ("%s%d"), the base losing characters while a candidate would
// reach 80 characters. The other fields are those of fields after position start, or, without a
// list, the live fields of the field's table; a field with the same field id never clashes. 1 when
// a name changed, else 0.
int makeFieldNameUnique(TTableField* field, const RWTValOrderedVector<TTableField*>* fields, unsigned start);

// The names of a set of fields, for renaming many fields of one table with the rule above at the
// cost of one look-up per candidate. The fields stay the caller's.
class TFieldNameIndex {
  public:
    TFieldNameIndex() = default;
    // Records the field's name and business name under its field id.
    void add(const TTableField* field);
    // Renames field by the rule against the recorded names. When the field is recorded itself
    // (update), its entries follow the new names. 1 when a name changed, else 0.
    int makeUnique(TTableField* field, bool update);

  private:
    using Names =
        std::unordered_map<QvUString, std::vector<uint32_t>, QvUStringNoCaseHash, QvUStringNoCaseEqual>;
    // The first free candidate for name, given the field id that may carry it.
    static QvUString freeName(const Names& taken, const QvUString& name, uint32_t fieldId, bool& changed);
    static bool clashes(const Names& taken, const QvUString& name, uint32_t fieldId);
    static void move(Names& names, const QvUString& from, const QvUString& to, uint32_t fieldId);
    Names m_names;
    Names m_businessNames;
};
