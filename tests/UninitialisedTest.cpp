// Every export must answer with its documented failure value while the
// library is not initialised, and must survive null arguments in any state.
#include <gtest/gtest.h>

#include <cstring>

#include "TAVRO.h"
#include "TestSupport.h"

namespace {

using tavro_test::CFakeData;

// Calls every export once with ordinary or with null arguments and checks
// only that the answer is one a caller can use: nothing crashes, text
// results are never null, counts are written as documented.
void CallEveryExportWith(bool bNullArguments, bool bInitialised) {
    const char* sText = bNullArguments ? nullptr : "abc";
    int nCount = 99;
    EXPECT_NE(TAVRO_ParagraphProcess(sText, 1), nullptr);
    TAVRO_ParagraphProcessA(sText, bNullArguments ? nullptr : &nCount, true);
    EXPECT_GE(TAVRO_GetParagraphProcessAWordCount(sText), 0);
    TAVRO_ParagraphProcessAW(1, nullptr);
    TAVRO_ParagraphProcessAW(0, nullptr);
    if (bNullArguments) {
        // A null path is a file that cannot be opened, a null word no word.
        EXPECT_EQ(TAVRO_FileProcess(sText, sText, 0), 0.0);
        EXPECT_EQ(TAVRO_ImportUserDict(sText), 0);
        EXPECT_EQ(TAVRO_AddUserWord(sText), bInitialised ? -1 : 0);
        EXPECT_EQ(TAVRO_DelUsrWord(sText), -1);
    }
    EXPECT_NE(TAVRO_GetKeyWords(sText, 5, true), nullptr);
    EXPECT_NE(TAVRO_GetFileKeyWords(sText, 5, true), nullptr);
    EXPECT_NE(TAVRO_GetNewWords(sText, 5, true), nullptr);
    EXPECT_NE(TAVRO_GetFileNewWords(sText, 5, true), nullptr);
    TAVRO_FingerPrint(sText);
    EXPECT_EQ(TAVRO_GetUniProb(nullptr), 0.0);
    EXPECT_FALSE(TAVRO_IsWord(nullptr));
    EXPECT_EQ(TAVRO_NWI_AddFile(nullptr), 0);
    TAVRO_NWI_AddMem(sText);
    EXPECT_NE(TAVRO_NWI_GetResult(true), nullptr);
    EXPECT_NE(TAVRO_GetLastErrorMsg(), nullptr);
}

TEST(UninitialisedTest, EveryExportGivesItsFailureValue) {
    int nCount = 42;
    const char* sText = TAVRO_ParagraphProcess("abc", 1);
    ASSERT_NE(sText, nullptr);
    EXPECT_STREQ(sText, "");
    EXPECT_EQ(TAVRO_ParagraphProcessA("abc", &nCount, true), nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(TAVRO_GetParagraphProcessAWordCount("abc"), 0);

    result_t record;
    std::memset(&record, 0x5a, sizeof(record));
    TAVRO_ParagraphProcessAW(1, &record);
    EXPECT_EQ(record.start, 0x5a5a5a5a);

    EXPECT_EQ(TAVRO_FileProcess("in.txt", "out.txt", 1), 0.0);
    EXPECT_STREQ(TAVRO_GetKeyWords("abc", 10, true), "");
    EXPECT_STREQ(TAVRO_GetFileKeyWords("in.txt", 10, true), "");
    EXPECT_STREQ(TAVRO_GetNewWords("abc", 10, true), "");
    EXPECT_STREQ(TAVRO_GetFileNewWords("in.txt", 10, true), "");
    EXPECT_EQ(TAVRO_FingerPrint("abc"), 0u);
    EXPECT_EQ(TAVRO_SetPOSmap(1), 0);
    EXPECT_EQ(TAVRO_GetUniProb("abc"), 0.0);
    EXPECT_FALSE(TAVRO_IsWord("abc"));
    EXPECT_FALSE(TAVRO_NWI_Start());
    EXPECT_EQ(TAVRO_NWI_AddFile("in.txt"), 0);
    EXPECT_FALSE(TAVRO_NWI_AddMem("abc"));
    EXPECT_FALSE(TAVRO_NWI_Complete());
    EXPECT_STREQ(TAVRO_NWI_GetResult(true), "");
    EXPECT_EQ(TAVRO_NWI_Result2UserDict(), 0u);
    EXPECT_EQ(TAVRO_AddUserWord("abc n"), 0);
    EXPECT_EQ(TAVRO_DelUsrWord("abc"), -1);
    EXPECT_EQ(TAVRO_SaveTheUsrDic(), 0);
    EXPECT_EQ(TAVRO_ImportUserDict("in.txt"), 0);
    EXPECT_EQ(GetActiveInstance(), nullptr);
    EXPECT_FALSE(TAVRO_Exit());
}

TEST(UninitialisedTest, MembersOfAnObjectBuiltBeforeInitFail) {
    CTAVRO object;
    int nCount = 42;
    EXPECT_EQ(object.GetHandle(), 0u);
    EXPECT_STREQ(object.ParagraphProcess("abc", 1), "");
    EXPECT_EQ(object.ParagraphProcessA("abc", &nCount, true), nullptr);
    EXPECT_EQ(nCount, 42) << "the count is left alone before initialisation";
    EXPECT_EQ(object.GetParagraphProcessAWordCount("abc"), 0);
    EXPECT_EQ(object.FileProcess("a", "b", 0), 0.0);
    EXPECT_STREQ(object.GetKeyWords("abc", 5, false), "");
    EXPECT_STREQ(object.GetFileKeyWords("abc", 5, false), "");
    EXPECT_EQ(object.GetNewWords("abc", 5, false), nullptr);
    EXPECT_STREQ(object.GetFileNewWords("abc", 5, false), "");

    // Still no slot after a later initialisation: handle 0 is the shared
    // instance and must never be reached through an object.
    CFakeData data;
    ASSERT_EQ(data.Init(), 1);
    EXPECT_STREQ(object.ParagraphProcess("abc", 1), "");
    EXPECT_EQ(object.ParagraphProcessA("abc", &nCount, true), nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(object.GetParagraphProcessAWordCount("abc"), 0);
    EXPECT_STREQ(object.GetNewWords("abc", 5, false), "");
    EXPECT_GT(TAVRO_GetParagraphProcessAWordCount("abc"), 0);
}

TEST(UninitialisedTest, NullArgumentsAreHarmlessInEveryState) {
    {
        SCOPED_TRACE("before init");
        CallEveryExportWith(true, false);
    }
    CFakeData data;
    ASSERT_EQ(data.Init(), 1);
    for (bool bNull : {true, false}) {
        SCOPED_TRACE(bNull ? "initialised, null arguments" : "initialised, ordinary arguments");
        CallEveryExportWith(bNull, true);
    }
    int nCount = 99;
    EXPECT_NE(TAVRO_ParagraphProcessA(nullptr, &nCount, true), nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_STREQ(TAVRO_ParagraphProcess(nullptr, 0), "");
    ASSERT_TRUE(TAVRO_Exit());
    SCOPED_TRACE("after exit");
    CallEveryExportWith(true, false);
    EXPECT_EQ(GetActiveInstance(), nullptr);
}

}  // namespace
