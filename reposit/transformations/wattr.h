#pragma once
// The attribute-name tables: for each configurable kind, its attribute names in a fixed order.
// Names are numbered from 1; the attribute catalogue takes each of its rows' names from here, and a
// kind finds its attributes by these numbers. The tables hold names only.

#include <cstddef>
#include <cstdint>

// The active external procedure uses the names of TEPDefines; its class has no list of its own.
class TActiveEPDefines {};

// sequence generator (7).
class TSequenceDefines {
  public:
    static const char* const s_attrNames[9];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 9; }
};

// lookup (11).
class TLookupDefines {
  public:
    static const char* const s_attrNames[26];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 26; }
};

// filter (10).
class TFilterDefines {
  public:
    static const char* const s_attrNames[2];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 2; }
};

// source qualifier (3).
class TDSQDefines {
  public:
    static const char* const s_attrNames[9];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 9; }
};

// update strategy (4).
class TUpdateStrategyDefines {
  public:
    static const char* const s_attrNames[3];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 3; }
};

// aggregator (9).
class TGroupByDefines {
  public:
    static const char* const s_attrNames[6];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 6; }
};

// stored procedure (6).
class TSPDefines {
  public:
    static const char* const s_attrNames[6];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 6; }
};

// external procedure (8) and active external procedure (50).
class TEPDefines {
  public:
    static const char* const s_attrNames[8];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 8; }
};

// obsolete session object (18).
class TSessionDefines {
  public:
    static const char* const s_attrNames[2];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 2; }
};

// normalizer (14).
class TNormalDefines {
  public:
    static const char* const s_attrNames[4];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 4; }
};

// rank (26).
class TRankDefines {
  public:
    static const char* const s_attrNames[8];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 8; }
};

// expression (5).
class TExprDefines {
  public:
    static const char* const s_attrNames[1];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 1; }
};

// joiner (12).
class TJoinerDefines {
  public:
    static const char* const s_attrNames[15];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 15; }
};

// target definition (2).
class TTargetDefines {
  public:
    static const char* const s_attrNames[16];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 16; }
};

// FTP connection object (36).
class TFTPDefines {
  public:
    static const char* const s_attrNames[6];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 6; }
};

// Oracle external loader object (37).
class TOraExtLoaderDefines {
  public:
    static const char* const s_attrNames[11];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 11; }
};

// Sybase IQ external loader object (39).
class TSybExtLoaderDefines {
  public:
    static const char* const s_attrNames[9];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 9; }
};

// Teradata external loader object (53).
class TTeraDataExtLoaderDefines {
  public:
    static const char* const s_attrNames[14];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 14; }
};

// Sybase IQ 12 external loader object (54).
class TSybIQ12ExtLoaderDefines {
  public:
    static const char* const s_attrNames[6];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 6; }
};

// source definition (1).
class TSourceDefines {
  public:
    static const char* const s_attrNames[28];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 28; }
};

// application source qualifier (45).
class TERPDSQDefines {
  public:
    static const char* const s_attrNames[22];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 22; }
};

// mapplet (44).
class TMappletDefines {
  public:
    static const char* const s_attrNames[2];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 2; }
};

// router (15).
class TRouterDefines {
  public:
    static const char* const s_attrNames[1];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 1; }
};

// XML source qualifier (55).
class TXMLDSQDefines {
  public:
    static const char* const s_attrNames[5];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 5; }
};

// MQ source qualifier (56).
class TMQDSQDefines {
  public:
    static const char* const s_attrNames[5];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 5; }
};

// MQ connection object (57).
class TMQCNXDefines {
  public:
    static const char* const s_attrNames[4];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 4; }
};

// sorter (80).
class TSortDefines {
  public:
    static const char* const s_attrNames[7];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 7; }
};

// multi-group application source qualifier (84).
class TSDKDSQDefines {
  public:
    static const char* const s_attrNames[1];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 1; }
};

// transaction control (92).
class TTransControlDefines {
  public:
    static const char* const s_attrNames[2];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 2; }
};

// custom transformation (97).
class TMGEPDefines {
  public:
    static const char* const s_attrNames[12];
    // The name with that number (from 1); "" and a report for any other number.
    static const char* getName(uint32_t number);
    static constexpr uint32_t size() { return 12; }
};
