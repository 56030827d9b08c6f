#pragma once
// Whether an XML source's table can be read: every group has to hang under an element of the
// schema (its view root), or the reader would not know which elements give the group's rows.

class TXMLTable;
class TXMLAdapter;
class zostream;

class TXMLSrcValidator {
  public:
    // Neither is owned; both must outlive the validator.
    TXMLSrcValidator(TXMLTable* table, TXMLAdapter* adapter) : m_table(table), m_adapter(adapter) {}
    TXMLSrcValidator(const TXMLSrcValidator&) = delete;
    TXMLSrcValidator& operator=(const TXMLSrcValidator&) = delete;

    // 1 when every group of the table has an element root, else 0 (also without a table). The
    // verdict is the caller's to report: nothing is written, with or without a log.
    int isValid(zostream* log, int flag) const;
    TXMLAdapter* getAdapter() const { return m_adapter; }

  private:
    TXMLTable* m_table;
    TXMLAdapter* m_adapter;
};
