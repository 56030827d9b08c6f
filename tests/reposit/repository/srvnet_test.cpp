// Server networks: entries and their options, the name rule, storage messages, copying and the
// archive form, whose entries name their network again.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/srv_testkit.h"

namespace {

// The bytes are copied into a vector because the buffer belongs to the archive, which is destroyed
// on return.
std::vector<char> srvNetWriteRoot(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&obj), 0);
    return std::vector<char>(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// The result is null when no object could be read, which the test of damaged archives depends on.
// Otherwise the object belongs to the caller and outlives the archive.
std::unique_ptr<TObject> srvNetReadRoot(const std::vector<char>& bytes) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    return std::unique_ptr<TObject>(ar.readRootObject());
}

// Makes a plain server registration on the heap. The tests pass it straight to an entry and do not
// delete it themselves.
TRepServerInfo* registration(uint32_t id, const QvUString& name) {
    auto* server = new TRepServerInfo;
    server->Init(name, 0, u"h", 0, 4001, id, 0);
    return server;
}

// Id 5 is inserted twice on purpose. Deleting 5 removes just the first match, so the ids 5, 6, 5
// become 6, 5, and the remaining 5 is recognised by its option value 3.
TEST(ServerNetworks, EntriesAreAddedInOrderAndDeletedByIdOrAll) {
    TRepServerNetwork network(3);
    ASSERT_EQ(network.insertServerEntry(new TRepServerEntry(5, nullptr, nullptr, 1)), 0);
    ASSERT_EQ(network.insertServerEntry(new TRepServerEntry(6, nullptr, nullptr, 2)), 0);
    ASSERT_EQ(network.insertServerEntry(new TRepServerEntry(5, nullptr, nullptr, 3)), 0);
    const auto& entries = *network.getServerEntries();
    ASSERT_EQ(entries.entries(), 3u);
    // The entry was built with null pointers, so its parent link can only have been set by the
    // insertion.
    EXPECT_EQ(entries[1]->getParentServerNetwork(), &network);

    EXPECT_EQ(network.deleteServerEntry(5), 0);
    ASSERT_EQ(entries.entries(), 2u);
    EXPECT_EQ(entries[0]->getServerId(), 6u);
    EXPECT_EQ(entries[1]->getBitOptions(), 3u);
    // An unknown id is an error and leaves the list alone, whereas id 0 below stands for all
    // entries and succeeds.
    EXPECT_EQ(network.deleteServerEntry(42), -1);
    EXPECT_EQ(entries.entries(), 2u);
    EXPECT_EQ(network.deleteServerEntry(0), 0);
    EXPECT_TRUE(entries.isEmpty());
}

TEST(ServerNetworks, EntryOptionsDefaultToThreeAndAboveThreeIsReported) {
    TRepServerEntry entry;
    EXPECT_EQ(entry.getBitOptions(), 3u);
    RefAssertScope asserts;
    // A value above 3 is reported but still stored; the setter neither clamps nor refuses it.
    entry.setBitOptions(4);
    EXPECT_EQ(entry.getBitOptions(), 4u);
    EXPECT_EQ(asserts.count(), 1u);
    // An entry without parent reports the question.
    EXPECT_EQ(entry.getParentServerNetwork(), nullptr);
    EXPECT_EQ(asserts.count(), 2u);
}

// The check returns 1 for an accepted name and 0 for a refused one, with the reason in the error
// text. The message texts are set to their own numbers so that the test can tell which reason was
// given.
TEST(ServerNetworks, NameRuleLooksUpDuplicatesOnlyWhenAsked) {
    qvSetMsgText(51373, u"51373");
    qvSetMsgText(51374, u"51374");
    ServerHost host;
    host.storeNetwork(u"Grid", 8);
    TRepServerNetwork network(8);
    network.changeReposit(&host);
    QvUString error;
    // With 0 as the second argument the host must not be asked at all, which the call count
    // confirms.
    EXPECT_EQ(network.checkServerNetworkName(u"Grid", 0, error), 1);
    EXPECT_EQ(host.callCount("findServerNetworkId"), 0);
    EXPECT_EQ(network.checkServerNetworkName(u"Grid", 1, error), 1);
    EXPECT_EQ(network.checkServerNetworkName(u"Other", 1, error), 1);
    // The stored name belongs to id 8. While the network had that id, finding its own name was no
    // clash; as network 9 the same lookup returns a different id and the name is refused.
    network.setServerNetworkId(9);
    EXPECT_EQ(network.checkServerNetworkName(u"Grid", 1, error), 0);
    EXPECT_EQ(error, QvUString(u"51373"));
    // A lookup that fails must refuse the name as well, with a message different from the one for
    // a duplicate.
    host.setResult("findServerNetworkId", -1);
    EXPECT_EQ(network.checkServerNetworkName(u"Grid", 1, error), 0);
    EXPECT_EQ(error, QvUString(u"51374"));
    // The lookup is still scripted to fail, yet the error is 32494, so a badly formed name is
    // reported ahead of any lookup failure.
    EXPECT_EQ(network.checkServerNetworkName(u"9Grid", 1, error), 0);
    EXPECT_EQ(error, qvGetMsg(32494));
}

TEST(ServerNetworks, StorageWritesItsMessageOnlyWithAStream) {
    qvSetMsgText(51367, u"51367 %s");
    qvSetMsgText(51372, u"51372 %s");
    ServerHost host;
    TRepServerNetwork network(8);
    network.changeReposit(&host);
    network.setServerNetworkName(u"Grid");
    // A null stream is valid: the insertion still happens and only the message is dropped.
    EXPECT_EQ(network.insertRep(nullptr), 0);
    zostrstream log;
    EXPECT_EQ(network.insertRep(&log), 0);
    EXPECT_EQ(log.str(), QvUString(u"51367 Grid"));
    // The host's result is passed back unchanged, and a failure selects another message that
    // carries the same network name.
    host.setResult("updateServerNetwork", -1);
    zostrstream failed;
    EXPECT_EQ(network.updateRep(&failed), -1);
    EXPECT_EQ(failed.str(), QvUString(u"51372 Grid"));
    EXPECT_EQ(network.deleteRep(nullptr), 0);
    EXPECT_EQ(host.calls().back().name, "deleteServerNetwork");
}

// The target starts with an entry of its own, 77, to show that copying clears the old list first:
// two entries remain, not three. copyObject also takes over the source's id 4, while replaceObject
// further down keeps its own id 11.
TEST(ServerNetworks, CopyLeavesExactlyCopiesOfTheSourceEntriesPointingBack) {
    TRepServerNetwork source(4);
    source.setServerNetworkName(u"Grid");
    ASSERT_EQ(source.insertServerEntry(new TRepServerEntry(5, registration(5, u"A"), nullptr, 1)), 0);
    ASSERT_EQ(source.insertServerEntry(new TRepServerEntry(6, nullptr, nullptr, 2)), 0);
    TRepServerNetwork target(9);
    ASSERT_EQ(target.insertServerEntry(new TRepServerEntry(77, nullptr, nullptr, 3)), 0);

    EXPECT_EQ(target.copyObject(&source, 0, nullptr), 1);
    EXPECT_EQ(target.getServerNetworkId(), 4u);
    const auto& entries = *target.getServerEntries();
    ASSERT_EQ(entries.entries(), 2u);
    for (const TRepServerEntry* e : entries) EXPECT_EQ(e->getParentServerNetwork(), &target);
    EXPECT_EQ(entries[0]->getBitOptions(), 1u);
    TRepServerEntry* first = entries[0];
    ASSERT_NE(first->getServerInfo(nullptr), nullptr);
    // The registration is copied too. Sharing the pointer would tie both networks to one object,
    // so the pointers must differ while the names agree.
    EXPECT_NE(first->getServerInfo(nullptr), (*source.getServerEntries())[0]->getServerInfo(nullptr));
    EXPECT_EQ(first->getServerInfo(nullptr)->getServerName(), QvUString(u"A"));

    TRepServerNetwork replaced(11);
    EXPECT_EQ(replaced.replaceObject(&source, 0, nullptr), 1);
    EXPECT_EQ(replaced.getServerNetworkId(), 11u);
    EXPECT_EQ(replaced.getServerNetworkName(), QvUString(u"Grid"));
    EXPECT_EQ(replaced.getServerEntries()->entries(), 2u);

    TRepServerNetwork copied(source);
    // The copy constructor has to redirect the parent links as well; otherwise the copied entries
    // would still point at the source.
    EXPECT_EQ((*copied.getServerEntries())[1]->getParentServerNetwork(), &copied);
}

// A network holds its entries and each entry refers back to the network, so the archive must
// handle a cycle. After reading, the parent must be the very object that was read, not a second
// network with equal contents.
TEST(ServerNetworks, ArchiveRoundTripsTheCycleWithEachEntryOnItsNetwork) {
    TRepServerNetwork network(4);
    network.setServerNetworkName(u"Grid");
    network.setServerNetworkDescription(u"two servers");
    ASSERT_EQ(network.insertServerEntry(new TRepServerEntry(5, registration(5, u"A"), nullptr, 1)), 0);
    ASSERT_EQ(network.insertServerEntry(new TRepServerEntry(6, nullptr, nullptr, 2)), 0);
    const std::vector<char> bytes = srvNetWriteRoot(network);

    RefAssertScope asserts;
    auto back = srvNetReadRoot(bytes);
    auto* read = dynamic_cast<TRepServerNetwork*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getServerNetworkName(), QvUString(u"Grid"));
    EXPECT_EQ(read->getServerNetworkDescription(), QvUString(u"two servers"));
    const auto& entries = *read->getServerEntries();
    ASSERT_EQ(entries.entries(), 2u);
    EXPECT_EQ(entries[0]->getParentServerNetwork(), read);
    EXPECT_EQ(entries[1]->getParentServerNetwork(), read);
    EXPECT_EQ(entries[1]->getBitOptions(), 2u);
    ASSERT_NE(entries[0]->getServerInfo(nullptr), nullptr);
    EXPECT_EQ(entries[0]->getServerInfo(nullptr)->getServerName(), QvUString(u"A"));
    // Writing the read network again must give the same bytes, which also covers fields not
    // compared one by one above.
    EXPECT_EQ(srvNetWriteRoot(*read), bytes);
    EXPECT_EQ(asserts.count(), 0u);

    // An entry read alone without registration or parent carries neither.
    TRepServerEntry bare(7, nullptr, nullptr, 0);
    auto entryBack = srvNetReadRoot(srvNetWriteRoot(bare));
    auto* entry = dynamic_cast<TRepServerEntry*>(entryBack.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getServerId(), 7u);
    EXPECT_EQ(entry->getBitOptions(), 0u);

    // A network read without entries keeps an empty list.
    TRepServerNetwork empty;
    auto emptyBack = srvNetReadRoot(srvNetWriteRoot(empty));
    ASSERT_NE(dynamic_cast<TRepServerNetwork*>(emptyBack.get()), nullptr);
    EXPECT_TRUE(static_cast<TRepServerNetwork*>(emptyBack.get())->getServerEntries()->isEmpty());
}

TEST(ServerNetworks, CutOrBentArchivesOfTheCycleFailCleanly) {
    TRepServerNetwork network(4);
    network.setServerNetworkName(u"Grid");
    auto* server = registration(5, u"A");
    // A variable is added so that the damage also reaches the innermost level: network, entry,
    // registration, variable.
    server->getServerVariables()->append(new TRepServerLocaleVar);
    ASSERT_EQ(network.insertServerEntry(new TRepServerEntry(5, server, nullptr, 1)), 0);
    ASSERT_EQ(network.insertServerEntry(new TRepServerEntry(6, nullptr, nullptr, 2)), 0);
    const std::vector<char> whole = srvNetWriteRoot(network);
    // The count is not checked in this test, as damaged input may or may not raise a report.
    RefAssertScope asserts;
    // Tries each proper prefix, from no bytes at all up to all but the last one.
    for (size_t n = 0; n < whole.size(); ++n) {
        // What a cut still reads must be the whole network again.
        auto back = srvNetReadRoot(std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(n)));
        if (back) {
            EXPECT_EQ(srvNetWriteRoot(*back), whole) << "cut at " << n;
        }
    }
    for (size_t i = 0; i < whole.size(); ++i) {
        // The masks flip the lowest bit, the highest bit and all bits: a byte 0x05 becomes 0x04,
        // 0x85 and 0xFA.
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::vector<char> bent = whole;
            bent[i] = static_cast<char>(bent[i] ^ mask);
            auto back = srvNetReadRoot(bent);
            // A changed byte may be plain content, such as a letter of a name, so a successful
            // read is allowed. The object must then be whole enough to be written again.
            if (back) {
                EXPECT_FALSE(srvNetWriteRoot(*back).empty()) << "byte " << i;
            }
        }
    }
}

}  // namespace
