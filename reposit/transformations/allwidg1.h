#pragma once
// The transformation kinds. Each sets its widget type and registers under its class id; their
// rules, attributes and ports come with each kind.

#include "reposit/transformations/twidget.h"

class TLoaderMapping;

// External Procedure (widget type 8).
class TExternalProcWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TExternalProcWidget)

  public:
    TExternalProcWidget() { m_objectType = 8; }
    ~TExternalProcWidget() override = default;
};

// Source Qualifier (widget type 3).
class TDataSrcQualWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TDataSrcQualWidget)

  public:
    TDataSrcQualWidget() { m_objectType = 3; }
    ~TDataSrcQualWidget() override = default;
};

// Update Strategy (widget type 4).
class TDataDrivenWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TDataDrivenWidget)

  public:
    TDataDrivenWidget() { m_objectType = 4; }
    ~TDataDrivenWidget() override = default;
};

// Expression (widget type 5).
class TExpressionWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TExpressionWidget)

  public:
    TExpressionWidget() { m_objectType = 5; }
    ~TExpressionWidget() override = default;
};

// Stored Procedure (widget type 6).
class TSPWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSPWidget)

  public:
    TSPWidget() { m_objectType = 6; }
    ~TSPWidget() override = default;
};

// Sequence (widget type 7).
class TSeqWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSeqWidget)

  public:
    TSeqWidget() { m_objectType = 7; }
    ~TSeqWidget() override = default;
};

// Aggregator (widget type 9).
class TAggregateWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TAggregateWidget)

  public:
    TAggregateWidget() { m_objectType = 9; }
    ~TAggregateWidget() override = default;
};

// Filter (widget type 10).
class TFilterWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TFilterWidget)

  public:
    TFilterWidget() { m_objectType = 10; }
    ~TFilterWidget() override = default;
};

// Lookup Procedure (widget type 11).
class TLookupWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TLookupWidget)

  public:
    TLookupWidget() { m_objectType = 11; }
    ~TLookupWidget() override = default;
};

// Joiner (widget type 12).
class TJoinerWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TJoinerWidget)

  public:
    TJoinerWidget() { m_objectType = 12; }
    ~TJoinerWidget() override = default;
};

// Normalizer (widget type 14).
class TNormalWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TNormalWidget)

  public:
    TNormalWidget() { m_objectType = 14; }
    ~TNormalWidget() override = default;
};

// Router (widget type 15).
class TRouterWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TRouterWidget)

  public:
    TRouterWidget() { m_objectType = 15; }
    ~TRouterWidget() override = default;
};

// Rank (widget type 26).
class TRankWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TRankWidget)

  public:
    TRankWidget() { m_objectType = 26; }
    ~TRankWidget() override = default;
};

// Mapplet (widget type 44).
class TMappletWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TMappletWidget)

  public:
    TMappletWidget() { m_objectType = 44; }
    ~TMappletWidget() override = default;

    // The mapplet's mapping, or null. Not owned here yet: whoever attaches it keeps it alive.
    TLoaderMapping* getMapping() const { return m_mapping; }
    void setMapping(TLoaderMapping* mapping) { m_mapping = mapping; }

  private:
    TLoaderMapping* m_mapping = nullptr;  // not owned
};

// Application Source Qualifier (widget type 45).
class TERPDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TERPDSQWidget)

  public:
    TERPDSQWidget() { m_objectType = 45; }
    ~TERPDSQWidget() override = default;
};

// Input Transformation (widget type 46).
class TInputWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TInputWidget)

  public:
    TInputWidget() { m_objectType = 46; }
    ~TInputWidget() override = default;
};

// Output Transformation (widget type 47).
class TOutputWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TOutputWidget)

  public:
    TOutputWidget() { m_objectType = 47; }
    ~TOutputWidget() override = default;
};

// Advanced External Procedure (widget type 50).
class TActiveExternalProcWidget : public TExternalProcWidget {
    QV_DECLARE_SERIAL(TActiveExternalProcWidget)

  public:
    TActiveExternalProcWidget() { m_objectType = 50; }
    ~TActiveExternalProcWidget() override = default;
};

// XML Source Qualifier (widget type 55).
class TXMLDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TXMLDSQWidget)

  public:
    TXMLDSQWidget() { m_objectType = 55; }
    ~TXMLDSQWidget() override = default;
};

// MQ Source Qualifier (widget type 56).
class TMQDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TMQDSQWidget)

  public:
    TMQDSQWidget() { m_objectType = 56; }
    ~TMQDSQWidget() override = default;
};

// Sorter (widget type 80).
class TSorterWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSorterWidget)

  public:
    TSorterWidget() { m_objectType = 80; }
    ~TSorterWidget() override = default;
};

// App Multi-Group Source Qualifier (widget type 84).
class TSDKDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSDKDSQWidget)

  public:
    TSDKDSQWidget() { m_objectType = 84; }
    ~TSDKDSQWidget() override = default;
};

// Transaction Control (widget type 92).
class TTransControlWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TTransControlWidget)

  public:
    TTransControlWidget() { m_objectType = 92; }
    ~TTransControlWidget() override = default;
};

// Custom Transformation (widget type 97).
class TMGExternalProcWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TMGExternalProcWidget)

  public:
    TMGExternalProcWidget() { m_objectType = 97; }
    ~TMGExternalProcWidget() override = default;
};
