// Whole paragraphs through the exported call on the default Data, with
// person names and tagging switched on and off, so the cost of each step
// shows as the difference between two rows:
//   BM_Paragraph/0  segmentation only (Person off, untagged output)
//   BM_Paragraph/1  + person names   (Person on, untagged output)
//   BM_Paragraph/2  + tagging        (Person on, tagged output)
// BM_ParagraphEncoded and BM_Convert show what encoding conversion costs.
// BM_Analysis puts keywords and new words beside segmentation of the same text.
// BM_LongSentence feeds one sentence of N words without a terminator through
// all three steps; time per byte must stay flat as N grows.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TAVRO.h"
#include "core/Resources.h"
#include "dict/CodeTran.h"

namespace {

namespace fs = std::filesystem;

std::string Iconv(const char* sTo, const std::string& sUtf8) {
    iconv_t hIconv = iconv_open(sTo, "UTF-8");
    if (hIconv == reinterpret_cast<iconv_t>(-1)) return "";
    std::vector<char> vIn(sUtf8.begin(), sUtf8.end());
    std::vector<char> vOut(sUtf8.size() * 2 + 4);
    char* pIn = vIn.data();
    char* pOut = vOut.data();
    size_t nIn = vIn.size();
    size_t nOut = vOut.size();
    const size_t nResult = iconv(hIconv, &pIn, &nIn, &pOut, &nOut);
    iconv_close(hIconv);
    if (nResult == static_cast<size_t>(-1)) return "";
    return std::string(vOut.data(), pOut);
}

std::string ToGbk(const std::string& sUtf8) { return Iconv("GBK", sUtf8); }

// Replaces the text between <sKey> and </sKey>.
void SetValue(std::string* pConfig, const std::string& sKey, const std::string& sValue) {
    const std::string sOpen = "<" + sKey + ">";
    const size_t nOpen = pConfig->find(sOpen);
    const size_t nClose = pConfig->find("</" + sKey + ">");
    if (nOpen == std::string::npos || nClose == std::string::npos) return;
    const size_t nStart = nOpen + sOpen.size();
    pConfig->replace(nStart, nClose - nStart, sValue);
}

// A root whose Data links to every file of the default Data except
// Configure.xml, which gets the given Person switch. "" when the default Data
// has not been built.
std::string DefaultDataRoot(bool bPerson) {
    const fs::path source = fs::path(TAVRO_DEFAULT_DATA_ROOT) / "Data";
    std::error_code error;
    if (!fs::exists(source / "CoreDict.pdat", error)) return "";
    std::string sTemplate = (fs::temp_directory_path() / "tavro-bench-pipe-XXXXXX").string();
    if (mkdtemp(&sTemplate[0]) == nullptr) return "";
    const fs::path data = fs::path(sTemplate) / "Data";
    fs::create_directory(data, error);
    for (const fs::directory_entry& entry : fs::directory_iterator(source, error)) {
        if (entry.path().filename() == "Configure.xml") continue;
        fs::create_symlink(entry.path(), data / entry.path().filename(), error);
    }
    std::ifstream in(source / "Configure.xml");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string sConfig = buffer.str();
    SetValue(&sConfig, "Person", bPerson ? "on" : "off");
    SetValue(&sConfig, "Tagger", "on");
    SetValue(&sConfig, "Log", "off");
    std::ofstream(data / "Configure.xml") << sConfig;
    return error ? "" : sTemplate;
}

class CDefaultSession {
public:
    explicit CDefaultSession(bool bPerson, int nEncoding = 0) : m_sRoot(DefaultDataRoot(bPerson)) {
        m_bReady = !m_sRoot.empty() && TAVRO_Init(m_sRoot.c_str(), nEncoding, nullptr) == 1;
    }
    ~CDefaultSession() {
        if (m_bReady) TAVRO_Exit();
        std::error_code error;
        if (!m_sRoot.empty()) fs::remove_all(m_sRoot, error);
    }
    bool Ready() const { return m_bReady; }

private:
    std::string m_sRoot;
    bool m_bReady = false;
};

const char* const kLines[] = {
    "王建国和李秀英昨天在北京参加了第三届自然语言处理会议。",
    "记者张伟报道：2024年3月5日，市政府宣布新建两座图书馆。",
    "约翰·史密斯说，这个项目的预算超过了1.5亿元。",
    "陈晓明教授认为，经济增长的速度将在明年放缓。",
    "她和刘德华、周杰伦一起出席了晚会，现场观众约有三千人。",
    "研究人员发现，这种材料在高温下仍然保持稳定的结构。",
    "赵丽颖的新电影上映后，票房在一周内突破了十亿。",
    "欧阳修是北宋时期著名的文学家和史学家。",
};

// The same in traditional characters, which BIG5 can hold.
const char* const kTraditionalLines[] = {
    "王建國和李秀英昨天在北京參加了第三屆自然語言處理會議。",
    "記者張偉報導：2024年3月5日，市政府宣布新建兩座圖書館。",
    "約翰史密斯說，這個項目的預算超過了1.5億元。",
    "陳曉明教授認為，經濟增長的速度將在明年放緩。",
    "她和劉德華、周杰倫一起出席了晚會，現場觀眾約有三千人。",
    "研究人員發現，這種材料在高溫下仍然保持穩定的結構。",
    "趙麗穎的新電影上映後，票房在一週內突破了十億。",
    "歐陽修是北宋時期著名的文學家和史學家。",
};

// The lines in one encoding: 0 GBK, 1 UTF-8, 2 BIG5.
std::vector<std::string> Lines(int nEncoding, bool bTraditional) {
    static const char* const kCharsets[] = {"GBK", "UTF-8", "BIG5"};
    std::vector<std::string> vLines;
    for (const char* sLine : bTraditional ? kTraditionalLines : kLines)
        vLines.push_back(Iconv(kCharsets[nEncoding], sLine));
    return vLines;
}

// News-like lines with Chinese and foreign names, numbers and times.
const std::vector<std::string>& Paragraphs() {
    static const std::vector<std::string> vLines = Lines(0, false);
    return vLines;
}

void RunParagraphs(benchmark::State& state, const std::vector<std::string>& vLines,
                   int nTagged) {
    int64_t nBytes = 0;
    for (auto _ : state) {
        for (const std::string& sLine : vLines) {
            const char* sResult = TAVRO_ParagraphProcess(sLine.c_str(), nTagged);
            benchmark::DoNotOptimize(sResult);
            nBytes += static_cast<int64_t>(sLine.size());
        }
    }
    state.SetBytesProcessed(nBytes);
}

void BM_Paragraph(benchmark::State& state) {
    const int nSteps = static_cast<int>(state.range(0));
    CDefaultSession session(nSteps >= 1);
    if (!session.Ready()) {
        state.SkipWithError("the default Data has not been built");
        return;
    }
    RunParagraphs(state, Paragraphs(), nSteps >= 2 ? 1 : 0);
}
BENCHMARK(BM_Paragraph)->DenseRange(0, 2);

// Segmentation and tagging of the same lines in GBK and in the caller's
// encoding: {0, 0} GBK and {1, 0} UTF-8 of the simplified lines, {0, 1} GBK
// and {2, 1} BIG5 of the traditional ones. The difference between the rows
// of one text is what conversion costs in a whole run.
void BM_ParagraphEncoded(benchmark::State& state) {
    const int nEncoding = static_cast<int>(state.range(0));
    CDefaultSession session(true, nEncoding);
    if (!session.Ready()) {
        state.SkipWithError("the default Data has not been built");
        return;
    }
    RunParagraphs(state, Lines(nEncoding, state.range(1) != 0), 1);
}
BENCHMARK(BM_ParagraphEncoded)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({2, 1});

// Conversion alone, both ways, in bytes of the caller's text per second:
// 1 UTF-8, 2 BIG5.
void BM_Convert(benchmark::State& state) {
    const int nEncoding = static_cast<int>(state.range(0));
    const bool bIntoGbk = state.range(1) == 0;
    CDefaultSession session(false, nEncoding);
    if (!session.Ready() || !tavro::g_pCodeTran) {
        state.SkipWithError("the default Data has not been built");
        return;
    }
    std::string sCaller;
    for (const std::string& sLine : Lines(nEncoding, nEncoding == 2)) sCaller += sLine;
    tavro::ConvertedText converted;
    tavro::g_pCodeTran->ToGbk(sCaller.data(), sCaller.size(), &converted);
    std::string sBack;
    for (auto _ : state) {
        if (bIntoGbk) {
            tavro::g_pCodeTran->ToGbk(sCaller.data(), sCaller.size(), &converted);
        } else {
            tavro::g_pCodeTran->FromGbk(converted.sGbk.data(), converted.sGbk.size(), converted, &sBack);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(sCaller.size()) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Convert)->ArgsProduct({{1, 2}, {0, 1}});

// Tagged English lines (0), and Chinese lines with English words (1): the
// English module next to the Chinese pipeline of BM_Paragraph.
void BM_English(benchmark::State& state) {
    CDefaultSession session(true);
    if (!session.Ready()) {
        state.SkipWithError("the default Data has not been built");
        return;
    }
    static const char* const kEnglishLines[] = {
        "Alice Smith went to London with the children on Monday.",
        "Microsoft and the University of Oxford released 1,234 new books in 2024.",
        "He saw the data, e.g. 3.14 or 50%, and it's John's book.",
        "The meeting in New York was moved to Beijing after the elections.",
        "To file a bug report, send an e-mail to the address that the maintainer gives.",
        "These tools work together, so the configuration files are often shared.",
    };
    static const char* const kMixedLines[] = {
        "我们用Python处理data，效果很好。",
        "我在Beijing的office里读English books。",
    };
    std::vector<std::string> vLines;
    if (state.range(0) == 0) {
        for (const char* sLine : kEnglishLines) vLines.push_back(ToGbk(sLine));
    } else {
        for (const char* sLine : kMixedLines) vLines.push_back(ToGbk(sLine));
    }
    RunParagraphs(state, vLines, 1);
}
BENCHMARK(BM_English)->Arg(0)->Arg(1);

void BM_LongSentence(benchmark::State& state) {
    CDefaultSession session(true);
    if (!session.Ready()) {
        state.SkipWithError("the default Data has not been built");
        return;
    }
    // Words and names joined by commas-free filler, so that nothing ends the
    // sentence before the last byte.
    const std::string sPiece = ToGbk("王建国和李秀英研究自然语言处理");
    std::string sText;
    const int64_t nWords = state.range(0);
    for (int64_t i = 0; i < nWords / 6; ++i) sText += sPiece;
    RunParagraphs(state, {sText}, 1);
}
BENCHMARK(BM_LongSentence)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// Text analysis against segmentation on the same text: the news lines of
// BM_Paragraph, one per line, repeated to N bytes of GBK.
//   BM_Analysis/0/N  segmentation into records (what every analysis starts with)
//   BM_Analysis/1/N  keywords (TAVRO_GetKeyWords, no limit)
//   BM_Analysis/2/N  new words (TAVRO_GetNewWords, no limit)
// The difference between a row and row 0 of the same N is what the term
// statistics, combination and ranking add to segmentation.
void BM_Analysis(benchmark::State& state) {
    CDefaultSession session(true);
    if (!session.Ready()) {
        state.SkipWithError("the default Data has not been built");
        return;
    }
    const int nMode = static_cast<int>(state.range(0));
    const size_t nBytes = static_cast<size_t>(state.range(1));
    std::string sText;
    while (sText.size() < nBytes)
        for (const std::string& sLine : Paragraphs()) sText += sLine + "\n";
    for (auto _ : state) {
        if (nMode == 0) {
            int nCount = 0;
            benchmark::DoNotOptimize(TAVRO_ParagraphProcessA(sText.c_str(), &nCount, true));
        } else if (nMode == 1) {
            benchmark::DoNotOptimize(TAVRO_GetKeyWords(sText.c_str(), -1, true));
        } else {
            benchmark::DoNotOptimize(TAVRO_GetNewWords(sText.c_str(), -1, true));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(sText.size()) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Analysis)->ArgsProduct({{0, 1, 2}, {64 << 10, 1 << 20}})->Unit(benchmark::kMillisecond);

}  // namespace
