// Conversion between the caller's encodings and GBK, through the tables the
// Data builder writes. glibc's iconv is the independent judge of what each
// GBK character is in the other encoding.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "TAVRO.h"
#include "TestSupport.h"
#include "core/Resources.h"
#include "dict/CodeTran.h"

namespace {

using tavro_test::CFixtureData;

// iconv of one text; "" when it cannot be converted.
std::string Iconv(const char* sTo, const char* sFrom, const std::string& sText) {
    iconv_t hIconv = iconv_open(sTo, sFrom);
    if (hIconv == reinterpret_cast<iconv_t>(-1)) return "";
    std::vector<char> vIn(sText.begin(), sText.end());
    std::vector<char> vOut(sText.size() * 4 + 8);
    char* pIn = vIn.data();
    char* pOut = vOut.data();
    size_t nIn = vIn.size();
    size_t nOut = vOut.size();
    const bool bOk = iconv(hIconv, &pIn, &nIn, &pOut, &nOut) != static_cast<size_t>(-1);
    iconv_close(hIconv);
    return bOk ? std::string(vOut.data(), pOut) : "";
}

// Every GBK character that the caller's encoding can hold goes there as
// iconv says and comes back unchanged; one it cannot hold still comes back
// unchanged. Where two GBK characters share one character of the other
// encoding, only one can come back through it; the other is counted and
// must be rare.
TEST(CodeTranTest, EveryGbkCharacterRoundTrips) {
    struct EncodingCase {
        int nEncoding;
        const char* sIconvName;
    };
    for (const EncodingCase& c : {EncodingCase{1, "UTF-8"}, EncodingCase{2, "BIG5"}}) {
        SCOPED_TRACE(c.sIconvName);
        CFixtureData data;
        ASSERT_EQ(data.Init(c.nEncoding), 1) << TAVRO_GetLastErrorMsg();
        ASSERT_TRUE(tavro::g_pCodeTran && tavro::g_pCodeTran->IsComplete());
        const tavro::CCodeTran& tran = *tavro::g_pCodeTran;
        tavro::ConvertedText none;
        tavro::ConvertedText converted;
        int nHeld = 0;
        int nShared = 0;
        for (int nLead = 0x81; nLead <= 0xFE; ++nLead) {
            for (int nTrail = 0x40; nTrail <= 0xFE; ++nTrail) {
                const std::string sGbk{static_cast<char>(nLead), static_cast<char>(nTrail)};
                const std::string sUtf8 = Iconv("UTF-8", "GBK", sGbk);
                if (sUtf8.empty()) continue;   // no GBK character
                std::string sCaller;
                tran.FromGbk(sGbk.data(), sGbk.size(), none, &sCaller);
                const std::string sExpected = Iconv(c.sIconvName, "GBK", sGbk);
                if (sExpected.empty()) {
                    EXPECT_EQ(sCaller, sGbk) << "copied as it is";
                    continue;
                }
                ++nHeld;
                ASSERT_EQ(sCaller, sExpected) << std::hex << nLead << nTrail;
                tran.ToGbk(sCaller.data(), sCaller.size(), &converted);
                if (converted.sGbk != sGbk) {
                    ++nShared;
                    // Not lost: its caller bytes still come back.
                    std::string sBack;
                    tran.FromGbk(converted.sGbk.data(), converted.sGbk.size(), converted, &sBack);
                    EXPECT_EQ(sBack, sCaller);
                }
            }
        }
        EXPECT_GT(nHeld, c.nEncoding == 1 ? 21000 : 13000);
        EXPECT_LT(nShared, 20);
        TAVRO_Exit();
    }
}

// The traditional-character encodings (3 in GBK, 4 in UTF-8) analyse text in
// simplified form and give every word back as the caller wrote it. Over the
// whole GBK range, a character comes back unchanged unless it is a
// traditional one, which comes back as its simplified form.
TEST(CodeTranTest, TraditionalTextIsAnalysedSimplified) {
    const std::string sVariants = tavro_test::ReadFile(std::string(TAVRO_FIXTURE_SOURCES) + "/variants.txt");
    for (int nEncoding : {3, 4}) {
        SCOPED_TRACE(nEncoding);
        CFixtureData data;
        ASSERT_EQ(data.Init(nEncoding), 1) << TAVRO_GetLastErrorMsg();
        ASSERT_TRUE(tavro::g_pCodeTran && tavro::g_pCodeTran->IsComplete());
        const tavro::CCodeTran& tran = *tavro::g_pCodeTran;
        const char* sCharset = nEncoding == 3 ? "GBK" : "UTF-8";

        const std::string sText = Iconv(sCharset, "UTF-8", "我們學習語言，發展經濟。");
        int nCount = 0;
        const result_t* pRecords = TAVRO_ParagraphProcessA(sText.c_str(), &nCount, true);
        std::vector<std::string> vWords;
        for (int i = 0; i < nCount; ++i)
            vWords.push_back(Iconv("UTF-8", sCharset, sText.substr(pRecords[i].start, pRecords[i].length)));
        EXPECT_EQ(vWords, (std::vector<std::string>{"我們", "學習", "語言", "，", "發展", "經濟", "。"}));
        const std::string sOut = TAVRO_ParagraphProcess(sText.c_str(), 0);
        EXPECT_EQ(Iconv("UTF-8", sCharset, sOut), "我們 學習 語言 ， 發展 經濟 。 ");

        tavro::ConvertedText none;
        tavro::ConvertedText converted;
        int nSimplified = 0;
        for (int nLead = 0x81; nLead <= 0xFE; ++nLead) {
            for (int nTrail = 0x40; nTrail <= 0xFE; ++nTrail) {
                const std::string sGbk{static_cast<char>(nLead), static_cast<char>(nTrail)};
                const std::string sUtf8 = Iconv("UTF-8", "GBK", sGbk);
                if (sUtf8.empty()) continue;
                std::string sCaller;
                tran.FromGbk(sGbk.data(), sGbk.size(), none, &sCaller);
                tran.ToGbk(sCaller.data(), sCaller.size(), &converted);
                if (converted.sGbk == sGbk) continue;
                ++nSimplified;
                const std::string sBack = Iconv("UTF-8", "GBK", converted.sGbk);
                EXPECT_NE(sVariants.find(sUtf8 + "\t" + sBack + "\t"), std::string::npos)
                    << sUtf8 << " came back as " << sBack;
            }
        }
        EXPECT_GT(nSimplified, 0);
        TAVRO_Exit();
    }
}

// Stand-ins: one per distinct character while codes last, then one shared
// code whose characters go back in order; offsets count caller bytes.
TEST(CodeTranTest, StandInsKeepEveryCharacter) {
    CFixtureData data;
    ASSERT_EQ(data.Init(1), 1) << TAVRO_GetLastErrorMsg();
    const tavro::CCodeTran& tran = *tavro::g_pCodeTran;
    // More distinct Hangul syllables than there are stand-in codes.
    std::string sText = "\xEF\xBB\xBF" "a";
    for (uint32_t nCode = 0xAC00; nCode < 0xAC00 + tavro::CCodeTran::StandInCount() + 50; ++nCode) {
        sText += static_cast<char>(0xE0 | (nCode >> 12));
        sText += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        sText += static_cast<char>(0x80 | (nCode & 0x3F));
        if (nCode % 7 == 0) sText += "\xE4\xB8\xAD";   // a character GBK holds
    }
    tavro::ConvertedText converted;
    tran.ToGbk(sText.data(), sText.size(), &converted);
    ASSERT_EQ(converted.vOffsets.size(), converted.sGbk.size() + 1);
    EXPECT_EQ(converted.vOffsets.front(), 3u) << "the byte-order mark is skipped";
    EXPECT_EQ(converted.vOffsets.back(), sText.size());
    EXPECT_EQ(converted.vStandIns.size() + 1, tavro::CCodeTran::StandInCount());
    EXPECT_EQ(converted.vOverflow.size(), 51u);
    std::string sBack;
    tran.FromGbk(converted.sGbk.data(), converted.sGbk.size(), converted, &sBack);
    EXPECT_EQ(sBack, sText.substr(3));

    std::string sEmpty = "x";
    tran.FromGbk("", 0, converted, &sEmpty);
    EXPECT_EQ(sEmpty, "");
    TAVRO_Exit();
}

}  // namespace
