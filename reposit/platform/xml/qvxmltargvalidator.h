#pragma once
// Whether an XML target's table can be written: the writer places each group's rows under an
// element of the schema, follows each foreign key to the row of the group it names, and keys the
// rows of a group by one primary key. The rule is written out in docs/xml-table-document.md.

class TXMLTable;
class TXMLAdapter;
class zostream;

class TXMLTargValidator {
  public:
    // Neither is owned; both must outlive the validator.
    TXMLTargValidator(TXMLTable* table, TXMLAdapter* adapter) : m_table(table), m_adapter(adapter) {}
    TXMLTargValidator(const TXMLTargValidator&) = delete;
    TXMLTargValidator& operator=(const TXMLTargValidator&) = delete;

    // 1 when every group has an element root and at most one primary key column, and every
    // foreign key column names a primary key column of a group of this table; else 0 (also
    // without a table). The verdict is the caller's to report: nothing is written.
    int isValid(zostream* log, int flag) const;
    TXMLAdapter* getAdapter() const { return m_adapter; }

  private:
    TXMLTable* m_table;
    TXMLAdapter* m_adapter;
};
