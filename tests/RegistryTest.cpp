// The returned-buffer registry keeps every result readable until 5000 later
// results have been registered, and frees in batches of 5000 above 10000.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "api/Registry.h"

namespace {

using tavro::kRegistryLimit;
using tavro::kRegistryTrim;
using tavro::ReturnedBufferCount;

// Text output with the word boundaries (spaces) removed: the input again,
// for inputs without spaces, however the pipeline cut it into words.
std::string Unsegmented(const char* sOutput) {
    std::string sText;
    for (const char* p = sOutput; *p != '\0'; ++p)
        if (*p != ' ') sText.push_back(*p);
    return sText;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { tavro::FreeReturnedBuffers(); }
    void TearDown() override { tavro::FreeReturnedBuffers(); }
};

TEST_F(RegistryTest, TrimsOnlyAboveTheLimitAndKeepsTheNewest) {
    std::vector<const char*> vTexts;
    for (size_t i = 0; i < kRegistryLimit; ++i) {
        tavro::TrimReturnedBuffers();
        vTexts.push_back(tavro::RegisterText(std::to_string(i).c_str()));
    }
    tavro::TrimReturnedBuffers();
    EXPECT_EQ(ReturnedBufferCount(), kRegistryLimit) << "exactly at the limit nothing is freed";

    vTexts.push_back(tavro::RegisterText("one more"));
    ASSERT_EQ(ReturnedBufferCount(), kRegistryLimit + 1);
    tavro::TrimReturnedBuffers();
    EXPECT_EQ(ReturnedBufferCount(), kRegistryLimit + 1 - kRegistryTrim);
    // The newest 5001 are intact (ASan would report a read of a freed one).
    for (size_t i = kRegistryTrim; i < kRegistryLimit; ++i)
        ASSERT_EQ(Unsegmented(vTexts[i]), std::to_string(i));
    EXPECT_STREQ(vTexts.back(), "one more");
}

void FillPastTheLimit() {
    for (size_t i = 0; i <= kRegistryLimit; ++i) {
        tavro::TrimReturnedBuffers();
        tavro::RegisterText("filler");
    }
    tavro::TrimReturnedBuffers();
}

TEST_F(RegistryTest, ASlowThreadKeepsItsResultUntilItComesBack) {
    // The other thread takes a result, then stalls before reading it while
    // this thread produces far more than 5000 results.
    std::mutex hMutex;
    std::condition_variable cv;
    int nStage = 0;
    const char* sSlowResult = nullptr;
    std::thread slow([&] {
        sSlowResult = tavro::RegisterText("slow caller's result");
        std::unique_lock<std::mutex> lock(hMutex);
        nStage = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return nStage == 2; });
        // Came back: reads its result, then makes its next call.
        EXPECT_STREQ(sSlowResult, "slow caller's result");
        tavro::RegisterText("next");
        nStage = 3;
        cv.notify_all();
        cv.wait(lock, [&] { return nStage == 4; });
    });
    {
        std::unique_lock<std::mutex> lock(hMutex);
        cv.wait(lock, [&] { return nStage == 1; });
    }
    FillPastTheLimit();
    FillPastTheLimit();
    EXPECT_TRUE(tavro::IsReturnedBuffer(sSlowResult)) << "two trims passed it by";
    {
        std::unique_lock<std::mutex> lock(hMutex);
        nStage = 2;
        cv.notify_all();
        cv.wait(lock, [&] { return nStage == 3; });
    }
    // The thread moved on, so the next trims may take its old result.
    FillPastTheLimit();
    FillPastTheLimit();
    EXPECT_FALSE(tavro::IsReturnedBuffer(sSlowResult));
    {
        std::unique_lock<std::mutex> lock(hMutex);
        nStage = 4;
        cv.notify_all();
    }
    slow.join();
}

TEST_F(RegistryTest, AFinishedThreadsResultsAreNotSparedForever) {
    const char* sResult = nullptr;
    std::thread([&] { sResult = tavro::RegisterText("from a thread that ends"); }).join();
    FillPastTheLimit();
    EXPECT_FALSE(tavro::IsReturnedBuffer(sResult));
}

TEST_F(RegistryTest, CopiesAreIndependentOfTheirSource) {
    std::string sSource = "source text";
    const char* sCopy = tavro::RegisterText(sSource.c_str());
    sSource.assign("changed!!!!");
    EXPECT_STREQ(sCopy, "source text");
    EXPECT_STREQ(tavro::RegisterText(nullptr), "");

    result_t records[2] = {};
    records[1].start = 7;
    const result_t* pCopy = tavro::RegisterRecords(records, 2);
    records[1].start = 9;
    EXPECT_EQ(pCopy[1].start, 7);
    // An empty array is still a valid pointer with room for one record.
    EXPECT_NE(tavro::RegisterRecords(nullptr, 0), nullptr);
    EXPECT_NE(tavro::RegisterRecords(records, -5), nullptr);
}

TEST_F(RegistryTest, PlainExportsRegisterTheirResultsAndExitFreesThem) {
    tavro_test::CFakeData data;
    ASSERT_EQ(data.Init(), 1);
    const char* sFirst = TAVRO_ParagraphProcess("first", 0);
    int nCount = 0;
    TAVRO_ParagraphProcessA("second", &nCount, true);
    TAVRO_GetKeyWords("third", 5, false);
    EXPECT_EQ(ReturnedBufferCount(), 3u);
    EXPECT_EQ(Unsegmented(sFirst), "first");
    ASSERT_TRUE(TAVRO_Exit());
    EXPECT_EQ(ReturnedBufferCount(), 0u);
}

TEST_F(RegistryTest, AResultSurvivesFiveThousandLaterCalls) {
    tavro_test::CFakeData data;
    ASSERT_EQ(data.Init(), 1);
    std::vector<const char*> vTexts;
    for (size_t i = 0; i <= kRegistryLimit + 1; ++i)
        vTexts.push_back(TAVRO_ParagraphProcess(std::to_string(i).c_str(), 0));
    // The last call found 10001 buffers and freed the oldest 5000 first.
    EXPECT_EQ(ReturnedBufferCount(), kRegistryLimit + 2 - kRegistryTrim);
    for (size_t i = kRegistryTrim; i < vTexts.size(); ++i)
        ASSERT_EQ(Unsegmented(vTexts[i]), std::to_string(i));
}

}  // namespace
