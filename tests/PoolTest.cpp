// The instance pool: which object and which slot each caller gets, and that
// no object can ever reach or release an instance that is not its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "api/InstanceTable.h"
#include "api/Pool.h"
#include "segment/MainSystem.h"

namespace {

using tavro::InstanceSlotCount;
using tavro_test::CFakeData;

// Text output with the word boundaries (spaces) removed: the input again,
// for inputs without spaces, however the pipeline cut it into words.
std::string Unsegmented(const char* sOutput) {
    std::string sText;
    for (const char* p = sOutput; *p != '\0'; ++p)
        if (*p != ' ') sText.push_back(*p);
    return sText;
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_data.Init(), 1); }
    CFakeData m_data;
};

TEST_F(PoolTest, FreeObjectsAreReusedOldestFirst) {
    CTAVRO* pFirst = GetActiveInstance();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->GetHandle(), 1u);
    EXPECT_FALSE(pFirst->IsAvailable());
    EXPECT_TRUE(pFirst->SetAvailable(true));
    EXPECT_TRUE(pFirst->IsAvailable());

    CTAVRO* pAgain = GetActiveInstance();
    EXPECT_EQ(pAgain, pFirst) << "a free object is reused, not a new one made";
    CTAVRO* pSecond = GetActiveInstance();
    EXPECT_EQ(pSecond->GetHandle(), 2u);
    pSecond->SetAvailable(true);
    pAgain->SetAvailable(true);
    EXPECT_EQ(GetActiveInstance(), pFirst);
    pFirst->SetAvailable(true);
}

TEST_F(PoolTest, TableGrowsFiveSlotsAtATime) {
    EXPECT_EQ(InstanceSlotCount(), 5u);
    std::vector<CTAVRO*> vHeld;
    for (unsigned i = 1; i <= 6; ++i) {
        vHeld.push_back(GetActiveInstance());
        ASSERT_NE(vHeld.back(), nullptr);
        EXPECT_EQ(vHeld.back()->GetHandle(), i);
        // Slot 0 is the shared instance, so the fifth object needs slot 5.
        EXPECT_EQ(InstanceSlotCount(), i < 5 ? 5u : 10u) << "after object " << i;
    }
    for (CTAVRO* pObject : vHeld) EXPECT_TRUE(pObject->SetAvailable(true));
}

TEST_F(PoolTest, TakeAndGiveBackChangeOnlyWhatTheyMay) {
    CTAVRO* pObject = GetActiveInstance();
    ASSERT_NE(pObject, nullptr);
    EXPECT_FALSE(pObject->SetAvailable(false)) << "a held object cannot be taken again";
    EXPECT_FALSE(pObject->IsAvailable());
    EXPECT_TRUE(pObject->SetAvailable(true));
    EXPECT_FALSE(pObject->SetAvailable(true)) << "a free object cannot be given back";
    EXPECT_TRUE(pObject->IsAvailable());
    // The stray give-back did not lose the object to the pool.
    EXPECT_EQ(GetActiveInstance(), pObject);
    pObject->SetAvailable(true);
}

TEST_F(PoolTest, HostObjectFreesItsSlotForTheNextConstructor) {
    std::vector<CTAVRO*> vHeld;
    for (int i = 0; i < 3; ++i) vHeld.push_back(GetActiveInstance());
    auto* pHost = new CTAVRO();
    EXPECT_EQ(pHost->GetHandle(), 4u);
    CTAVRO beyond;
    EXPECT_EQ(beyond.GetHandle(), 5u);
    delete pHost;
    CTAVRO reuse;
    EXPECT_EQ(reuse.GetHandle(), 4u) << "the lowest free slot is reused";
    EXPECT_EQ(Unsegmented(reuse.ParagraphProcess("works", 0)), "works");
    for (CTAVRO* pObject : vHeld) pObject->SetAvailable(true);
}

TEST_F(PoolTest, CopiesShareAnInstanceThatOnlyItsCreatorReleases) {
    auto* pFirst = new CTAVRO();
    auto* pSecond = new CTAVRO();
    const unsigned nFirstSlot = pFirst->GetHandle();
    *pSecond = *pFirst;
    EXPECT_EQ(pSecond->GetHandle(), nFirstSlot);
    EXPECT_EQ(Unsegmented(pSecond->ParagraphProcess("shared", 0)), "shared");

    // The copy goes first: the instance it only borrowed stays alive.
    delete pSecond;
    EXPECT_EQ(Unsegmented(pFirst->ParagraphProcess("still here", 0)), "stillhere");
    delete pFirst;

    // The creator's destructor freed the slot, and a new object gets it.
    // (The copy's own first slot stays taken until shutdown: after the
    // assignment nothing names it any more.)
    CTAVRO fresh;
    EXPECT_EQ(fresh.GetHandle(), nFirstSlot);
    EXPECT_EQ(Unsegmented(fresh.ParagraphProcess("fresh", 0)), "fresh");

    CTAVRO source;
    CTAVRO target;
    target = source;
    const CTAVRO& sameObject = target;
    target = sameObject;   // self-assignment changes nothing
    EXPECT_EQ(Unsegmented(target.ParagraphProcess("self", 0)), "self");
}

TEST_F(PoolTest, StaleObjectsCannotReachTheNextTable) {
    auto* pSurvivor = new CTAVRO();
    const unsigned nHandle = pSurvivor->GetHandle();
    ASSERT_TRUE(TAVRO_Exit());
    ASSERT_EQ(m_data.Init(), 1);
    CTAVRO* pPooled = GetActiveInstance();
    ASSERT_NE(pPooled, nullptr);
    EXPECT_EQ(pPooled->GetHandle(), nHandle) << "the new table hands out the same slot";
    EXPECT_STREQ(pSurvivor->ParagraphProcess("stale", 0), "");
    delete pSurvivor;   // must not destroy the pooled object's instance
    EXPECT_EQ(Unsegmented(pPooled->ParagraphProcess("alive", 0)), "alive");
    pPooled->SetAvailable(true);
}

TEST_F(PoolTest, ExitFreesPooledObjectsAndKeepsTheirClearedEntries) {
    CTAVRO* pObject = GetActiveInstance();
    pObject->SetAvailable(true);
    const size_t nEntries = tavro::PoolListSize();
    ASSERT_TRUE(TAVRO_Exit());
    EXPECT_EQ(InstanceSlotCount(), 0u);
    EXPECT_EQ(tavro::PoolListSize(), nEntries);
    ASSERT_EQ(m_data.Init(), 1);
    CTAVRO* pNew = GetActiveInstance();
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetHandle(), 1u);
    pNew->SetAvailable(true);
}

TEST_F(PoolTest, SetPOSmapReachesEveryInstanceAndIgnoresBadIndexes) {
    CTAVRO host;
    EXPECT_EQ(TAVRO_SetPOSmap(3), 0);
    EXPECT_EQ(TAVRO_SetPOSmap(4), 0);
    EXPECT_EQ(TAVRO_SetPOSmap(-1), 0);
    int nSeen = 0;
    tavro::ForEachInstance([&](tavro::CMainSystem& system) {
        EXPECT_EQ(system.m_nPOSmap, 3);
        ++nSeen;
    });
    EXPECT_EQ(nSeen, 2) << "the shared instance and the host's";
    CTAVRO later;   // starts with the current index
    tavro::ForEachInstance([&](tavro::CMainSystem& system) { EXPECT_EQ(system.m_nPOSmap, 3); });
}

}  // namespace
