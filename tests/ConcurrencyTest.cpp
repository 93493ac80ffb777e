// Many threads at once through the pool, the registry and the log. These run
// under ThreadSanitizer and AddressSanitizer in CI: a data race, a buffer
// freed while a caller still reads it, or one object handed to two threads
// shows up here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "api/Pool.h"
#include "core/Log.h"

namespace {

constexpr int kThreads = 8;

using tavro_test::CFakeData;

// Text output with the word boundaries (spaces) removed: the input again,
// for inputs without spaces, however the pipeline cut it into words.
std::string Unsegmented(const char* sOutput) {
    std::string sText;
    for (const char* p = sOutput; *p != '\0'; ++p)
        if (*p != ' ') sText.push_back(*p);
    return sText;
}

template <class F>
void RunThreads(int nThreads, F&& body) {
    std::vector<std::thread> vThreads;
    for (int i = 0; i < nThreads; ++i) vThreads.emplace_back(body, i);
    for (std::thread& thread : vThreads) thread.join();
}

TEST(ConcurrencyTest, PooledCallsReturnTheirOwnTextsWhileTheRegistryTrims) {
    CFakeData data;
    ASSERT_EQ(data.Init(), 1);
    // 8 x 3000 results pass the 10000 limit several times, so trims run
    // while other threads still read their fresh results.
    constexpr int kCalls = 3000;
    std::atomic<int> nWrong{0};
    RunThreads(kThreads, [&](int nThread) {
        for (int i = 0; i < kCalls; ++i) {
            const std::string sInput = "t" + std::to_string(nThread) + "-" + std::to_string(i);
            if ((i & 1) == 0) {
                const char* sResult = TAVRO_ParagraphProcess(sInput.c_str(), 0);
                if (sInput != Unsegmented(sResult)) ++nWrong;
            } else {
                int nCount = 0;
                const result_t* pRecords = TAVRO_ParagraphProcessA(sInput.c_str(), &nCount, true);
                // The records cover the input from its first byte to its last.
                if (nCount < 1 || pRecords[0].start != 0 ||
                    pRecords[nCount - 1].start + pRecords[nCount - 1].length !=
                        static_cast<int>(sInput.size()))
                    ++nWrong;
            }
        }
    });
    EXPECT_EQ(nWrong.load(), 0);
    EXPECT_LE(tavro::PoolListSize(), static_cast<size_t>(kThreads));
}

TEST(ConcurrencyTest, NoObjectIsHeldByTwoThreadsAtOnce) {
    CFakeData data;
    ASSERT_EQ(data.Init(), 1);
    std::mutex hHeldMutex;
    std::set<CTAVRO*> vHeld;
    std::atomic<int> nDoubleHolds{0}, nRefusedGiveBacks{0}, nNoInstance{0};
    RunThreads(kThreads, [&](int nThread) {
        for (int i = 0; i < 2000; ++i) {
            CTAVRO* pObject = GetActiveInstance();
            if (pObject == nullptr) {
                ++nNoInstance;
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(hHeldMutex);
                if (!vHeld.insert(pObject).second) ++nDoubleHolds;
            }
            // Work on the object's own instance while holding it.
            const std::string sInput = std::to_string(nThread * 100000 + i);
            if (sInput != Unsegmented(pObject->ParagraphProcess(sInput.c_str(), 0))) ++nDoubleHolds;
            {
                std::lock_guard<std::mutex> lock(hHeldMutex);
                vHeld.erase(pObject);
            }
            if (!pObject->SetAvailable(true)) ++nRefusedGiveBacks;
        }
    });
    EXPECT_EQ(nDoubleHolds.load(), 0);
    EXPECT_EQ(nRefusedGiveBacks.load(), 0);
    EXPECT_EQ(nNoInstance.load(), 0);
}

TEST(ConcurrencyTest, HostObjectsComeAndGoBesidePooledCalls) {
    CFakeData data;
    ASSERT_EQ(data.Init(), 1);
    std::atomic<int> nWrong{0};
    RunThreads(kThreads, [&](int nThread) {
        for (int i = 0; i < 300; ++i) {
            if (nThread % 2 == 0) {
                CTAVRO host;
                CTAVRO copy;
                copy = host;
                const std::string sInput = "host" + std::to_string(i);
                if (sInput != Unsegmented(copy.ParagraphProcess(sInput.c_str(), 0))) ++nWrong;
            } else {
                const std::string sInput = "pool" + std::to_string(i);
                if (sInput != Unsegmented(TAVRO_ParagraphProcess(sInput.c_str(), 0))) ++nWrong;
            }
        }
    });
    EXPECT_EQ(nWrong.load(), 0);
}

TEST(ConcurrencyTest, LastErrorIsReadableWhileOtherThreadsLog) {
    CFakeData data;
    ASSERT_EQ(data.Init(), 1);
    std::atomic<bool> bStop{false};
    std::atomic<size_t> nBytesSeen{0};
    std::thread reader([&] {
        while (!bStop) nBytesSeen += std::strlen(TAVRO_GetLastErrorMsg());
    });
    RunThreads(kThreads - 1, [&](int nThread) {
        for (int i = 0; i < 200; ++i) {
            tavro::WriteError("Concurrent failure " + std::to_string(nThread) + " " +
                              std::string(static_cast<size_t>(i % 50), 'x'));
            TAVRO_ParagraphProcess("text", 0);
        }
    });
    bStop = true;
    reader.join();
    EXPECT_NE(std::strstr(TAVRO_GetLastErrorMsg(), "Concurrent failure"), nullptr);
    // Every entry is a whole line of its own.
    const std::string sLog = tavro_test::ReadFile(tavro_test::TodayErrFile(data.DataPath()));
    size_t nLines = 0;
    for (char c : sLog) nLines += c == '\n';
    EXPECT_EQ(nLines, static_cast<size_t>((kThreads - 1) * 200));
}

// Keyword and new-word calls on several threads: each call has statistics
// of its own, so every thread gets the answer one thread alone gets.
TEST(ConcurrencyTest, KeywordsAndNewWordsOnManyThreads) {
    tavro_test::CFixtureData data;
    ASSERT_EQ(data.Init(), 1) << TAVRO_GetLastErrorMsg();
    const std::string sText = tavro_test::Gbk(
        "今天数据系统很好。我们的数据系统在北京。他们用数据系统工作。北京的学校和医院在城市里。");
    const std::string sKeywords = TAVRO_GetKeyWords(sText.c_str(), -1, true);
    const std::string sNewWords = TAVRO_GetNewWords(sText.c_str(), -1, true);
    ASSERT_NE(sNewWords, "");
    std::atomic<int> nWrong{0};
    RunThreads(4, [&](int) {
        for (int i = 0; i < 50; ++i) {
            if (sKeywords != TAVRO_GetKeyWords(sText.c_str(), -1, true)) ++nWrong;
            if (sNewWords != TAVRO_GetNewWords(sText.c_str(), -1, true)) ++nWrong;
        }
    });
    EXPECT_EQ(nWrong.load(), 0);
}

}  // namespace
