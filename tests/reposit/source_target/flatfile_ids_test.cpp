// A target's or a transformation's flat-file description draws its id with the object's: a draw
// the host refuses fails the object's, instead of leaving the description and the object's file
// id at 0 to be stored so.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "reposit/object/trepuser.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

struct FlatFileKind {
    const char* name;
    std::function<std::unique_ptr<TRepTable>()> make;
};

}  // namespace

TEST(FlatFileIds, ARefusedFileDrawFailsTheObjectsDraw) {
    const FlatFileKind kinds[] = {
        {"target", [] { return std::make_unique<TRepTarget>(); }},
        {"transformation", [] { return std::make_unique<TRepWidget>(); }},
    };
    for (const FlatFileKind& kind : kinds) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (refused ? ", file id refused" : ", file id drawn"));
            TRefRepository host(u"files");
            host.setProjId(3);
            host.useSequences(100);
            host.setUser(new TRepUser);
            host.setHook("getNextSequence", [refused](const RefCall& call) {
                return refused && !call.args.empty() && call.args[0] == "\"FILESSEQ\"" ? -1 : 0;
            });
            std::unique_ptr<TRepTable> table = kind.make();
            table->changeReposit(&host);
            table->setFlatFileObject(new TRepFileDesc);
            RefAssertScope asserts;
            EXPECT_EQ(table->assignIds(nullptr), refused ? -1 : 0);
            EXPECT_EQ(table->getFlatFileObject()->getFileId() != 0, !refused);
            EXPECT_EQ(host.callCount("getNextSequence"), 2);
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        }
    }
}
