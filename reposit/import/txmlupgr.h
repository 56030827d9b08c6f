#pragma once
// Upgrades of XML sources and targets that older releases exported, and the version text that
// the current XML definitions carry.

#include "reposit/platform/i18n/qvustring.h"

class TRepTable;
class zostream;

struct TXMLDefines {
    // The version the current XML definitions write into their adapter documents.
    static constexpr const QvUChar* VALUE_CURRENT_VERSION = u"7.01";
};

class TXMLUpgr {
  public:
    // Rewrites an XML source or target of the oldest form into the XML-schema form: 0, or -1.
    static int upgrade7_0(TRepTable* table, zostream* log);
    // Upgrades an XML table's schema text from 7.0 to 7.1: 0, or -1.
    static int upgrade7_0_7_1(TRepTable* table, zostream* log);
};
