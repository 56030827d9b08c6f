#pragma once
// The import fuzz target's sample folder grown in one place: expression instances added to its
// mapping or to its mapplet, worklet instances to its workflow, or bare workflows to the folder.
// The import tests and the scaling benchmarks read the same documents.

#include <fstream>
#include <sstream>
#include <string>

namespace grownsample {

enum class Grown { mappingInstances, mappletInstances, workflowInstances, workflows };

inline std::string expressionInstance(size_t i) {
    return "        <INSTANCE NAME =\"E" + std::to_string(i) +
           "\" DESCRIPTION =\"\" TRANSFORMATION_NAME =\"EXP_TOTAL\" TRANSFORMATION_TYPE =\"Expression\" "
           "REUSABLE =\"YES\" TYPE =\"TRANSFORMATION\"/>";
}

inline std::string workletInstance(size_t i) {
    return "        <TASKINSTANCE NAME =\"wl" + std::to_string(i) +
           "\" DESCRIPTION =\"\" TASKTYPE =\"Worklet\" TASKNAME =\"wl_orders\" ISENABLED =\"YES\" REUSABLE "
           "=\"YES\" TREAT_INPUTLINK_AS_AND =\"YES\" FAIL_PARENT_IF_INSTANCE_FAILS =\"NO\" "
           "FAIL_PARENT_IF_INSTANCE_DID_NOT_RUN =\"NO\"/>";
}

inline std::string workflow(size_t i) {
    return "    <WORKFLOW NAME =\"wf" + std::to_string(i) +
           "\" DESCRIPTION =\"\" SCHEDULERNAME =\"sch_orders\" REUSABLE_SCHEDULER =\"YES\" ISENABLED "
           "=\"YES\" "
           "ISVALID =\"YES\" VERSIONNUMBER =\"1\"/>";
}

// Where each kind goes: after the first line holding `after` past the first `within`.
struct Shape {
    const char* what;
    const char* within;
    const char* after;
    std::string (*line)(size_t);
};

inline const Shape& shape(Grown grown) {
    static const Shape shapes[] = {
        // After the mapplet's instance, which so keeps a small id: a link out of a mapplet records
        // the instance's id in 16 bits.
        {"expression instances in one mapping", "<MAPPING NAME =\"m_orders\"",
         "<INSTANCE NAME =\"MPLT_CLEAN\"", &expressionInstance},
        {"expression instances in one mapplet", "<MAPPLET NAME =\"MPLT_CLEAN\"", "<INSTANCE NAME =\"OUT\"",
         &expressionInstance},
        {"worklet instances in one workflow", "<WORKFLOW NAME =\"wf_orders\"",
         "<TASKINSTANCE NAME =\"wl_orders\"", &workletInstance},
        {"bare workflows", "<WORKFLOW NAME =\"wf_orders\"", "</WORKFLOW>", &workflow},
    };
    return shapes[static_cast<int>(grown)];
}

// The sample at samplePath with n elements of the kind added; empty when the file cannot be read
// or has no place for them.
inline std::string grow(const std::string& samplePath, Grown grown, size_t n) {
    std::ifstream in(samplePath, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string sample = read.str();
    const Shape& s = shape(grown);
    const size_t start = sample.find(s.within);
    const size_t at = start == std::string::npos ? start : sample.find(s.after, start);
    const size_t end = at == std::string::npos ? at : sample.find('\n', at);
    if (end == std::string::npos) return {};
    std::string text = sample.substr(0, end + 1);
    text.reserve(sample.size() + n * 240);
    for (size_t i = 0; i < n; ++i) text += s.line(i) + "\n";
    text += sample.substr(end + 1);
    return text;
}

}  // namespace grownsample
