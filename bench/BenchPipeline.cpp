// Whole paragraphs through the exported call on the default Data, with
// person names and tagging switched on and off, so the cost of each step
// shows as the difference between two rows:
//   BM_Paragraph/0  segmentation only (Person off, untagged output)
//   BM_Paragraph/1  + person names   (Person on, untagged output)
//   BM_Paragraph/2  + tagging        (Person on, tagged output)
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

namespace {

namespace fs = std::filesystem;

std::string ToGbk(const std::string& sUtf8) {
    iconv_t hIconv = iconv_open("GBK", "UTF-8");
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
    explicit CDefaultSession(bool bPerson) : m_sRoot(DefaultDataRoot(bPerson)) {
        m_bReady = !m_sRoot.empty() && TAVRO_Init(m_sRoot.c_str(), 0, nullptr) == 1;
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

// News-like lines with Chinese and foreign names, numbers and times.
const std::vector<std::string>& Paragraphs() {
    static const std::vector<std::string> vLines = [] {
        static const char* const kLines[] = {
            "王建国和李秀英昨天在北京参加了第三届自然语言处理会议。",
            "记者张伟报道：2024年3月5日，市政府宣布新建两座图书馆。",
            "约翰·史密斯说，这个项目的预算超过了1.5亿元。",
            "陈晓明教授认为，经济增长的速度将在明年放缓。",
            "她和刘德华、周杰伦一起出席了晚会，现场观众约有三千人。",
            "研究人员发现，这种材料在高温下仍然保持稳定的结构。",
            "赵丽颖的新电影上映后，票房在一周内突破了十亿。",
            "欧阳修是北宋时期著名的文学家和史学家。",
        };
        std::vector<std::string> vGbk;
        for (const char* sLine : kLines) vGbk.push_back(ToGbk(sLine));
        return vGbk;
    }();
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

}  // namespace
