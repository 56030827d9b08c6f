#pragma once
// Which port of an Input transformation feeds which port of an Output transformation inside a
// mapplet: the mapping derives the pairs from its field graph, the mapplet transformation holds
// them.

#include <cstdint>
#include <memory>

class TMappletIOFldPair {
  public:
    // A pair of four non-zero ids; null (reported) when an id is zero.
    static std::unique_ptr<TMappletIOFldPair> create(uint32_t inputPortId, uint32_t inputInstanceId,
                                                     uint32_t outputPortId, uint32_t outputInstanceId);

    TMappletIOFldPair(const TMappletIOFldPair&) = default;
    TMappletIOFldPair& operator=(const TMappletIOFldPair&) = default;
    ~TMappletIOFldPair() = default;

    bool operator==(const TMappletIOFldPair& other) const = default;

    uint32_t getInputPortId() const { return m_inputPortId; }
    uint32_t getInputInstanceId() const { return m_inputInstanceId; }
    uint32_t getOutputPortId() const { return m_outputPortId; }
    uint32_t getOutputInstanceId() const { return m_outputInstanceId; }

  private:
    TMappletIOFldPair(uint32_t inputPortId, uint32_t inputInstanceId, uint32_t outputPortId,
                      uint32_t outputInstanceId)
        : m_inputPortId(inputPortId),
          m_inputInstanceId(inputInstanceId),
          m_outputPortId(outputPortId),
          m_outputInstanceId(outputInstanceId) {}

    uint32_t m_inputPortId;
    uint32_t m_inputInstanceId;
    uint32_t m_outputPortId;
    uint32_t m_outputInstanceId;
};
