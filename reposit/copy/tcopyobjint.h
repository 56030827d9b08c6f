#pragma once
// Shared by the files that make up TCopyObjects: the object kinds and messages the copy steps
// name, and the small questions they all ask of graph nodes and items. Hosts have no use for it.

#include <cstdint>
#include <initializer_list>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/repository/robjects.h"

namespace {

constexpr uint32_t kCopySource = 1;
constexpr uint32_t kCopyTarget = 2;
constexpr uint32_t kCopyMappingEntryShortcut = 20;
constexpr uint32_t kCopyMapping = 21;
constexpr uint32_t kCopyServer = 41;
constexpr uint32_t kCopyMapplet = 44;
constexpr uint32_t kCopySession = 68;
constexpr uint32_t kCopyScheduler = 69;
constexpr uint32_t kCopyWorklet = 70;
constexpr uint32_t kCopyWorkflow = 71;
constexpr uint32_t kCopySessionConfig = 72;
constexpr uint32_t kCopyRelational = 73;
constexpr uint32_t kCopyApplication = 74;
constexpr uint32_t kCopyLoader = 76;
constexpr uint32_t kCopyGlobalIdOffset = 0x7FFFFFFF;

constexpr int kMsgObjectRenamed = 60019;
constexpr int kMsgObjectNotFound = 60020;
constexpr int kMsgInvalidatedByCopy = 32907;
constexpr int kMsgInvalidatedByImport = 32906;

constexpr uint32_t kUpdateOnFinish = 512;
constexpr uint32_t kUpdateOnRebind = 2;

// Client types that make names unique through the server rather than in the target cache.
inline bool copyNamesUniqueThroughServer(int clientType) {
    return clientType == 6 || clientType == 4;
}

inline bool copyIsCopiedOrReplaced(const TCopyGraphNode* node) {
    return node->getCopyOption() == TCopyGraphNode::Copied ||
           node->getCopyOption() == TCopyGraphNode::Replaced;
}

inline bool copyIsShortcutItem(const TGenericObject* item) {
    return item->signedNumber == 1;
}

// The repository object type an item to copy carries.
inline uint32_t copyItemType(const TGenericObject* item) {
    return item->getObjectSubType();
}

template <class T>
inline void copyDeleteAll(RWTValOrderedVector<T*>& list) {
    for (size_t i = 0; i < list.entries(); ++i) delete list[i];
    list.clear();
}

constexpr uint32_t kCopyAllLevels = 0xFFFFFFFF;
constexpr int kMsgShortcutName = 60013;
constexpr int kMsgLinkRefused = 58205;

inline bool copyOptionIn(const TCopyGraphNode* node, std::initializer_list<uint32_t> options) {
    for (uint32_t option : options)
        if (node->getCopyOption() == option) return true;
    return false;
}

// The direct parents of a node, at any level from 1.
inline TCopyNodeList copyDirectParents(TCopyGraph* graph, TCopyGraphNode* node) {
    TCopyNodeList parents(4);
    graph->getAllParents(node, parents, 1, kCopyAllLevels, 1);
    return parents;
}

}  // namespace
