// Atom segmentation and the best path on the fixture Data, over texts of
// 1 KiB to 1 MiB made of mixed sentences (Chinese words, numbers, times,
// Latin strings, punctuation). Bytes per second should stay flat across the
// sizes: both stages are linear in the text and reuse their buffers.
// BM_LongRun feeds single sentences of 100 000 characters without any
// terminator, which is where a quadratic step would show.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TAVRO.h"
#include "core/Resources.h"
#include "segment/PreProcess.h"
#include "segment/Segment.h"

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

// A copy of the fixture Data (the library writes its log there); "" when the
// fixture has not been built.
const std::string& FixtureRoot() {
    static const std::string sRoot = []() -> std::string {
        const fs::path source = fs::path(TAVRO_FIXTURE_ROOT) / "Data";
        std::error_code error;
        if (!fs::exists(source / "CoreDict.pdat", error)) return "";
        std::string sTemplate = (fs::temp_directory_path() / "tavro-bench-seg-XXXXXX").string();
        if (mkdtemp(&sTemplate[0]) == nullptr) return "";
        fs::copy(source, fs::path(sTemplate) / "Data", fs::copy_options::recursive, error);
        return error ? "" : sTemplate;
    }();
    return sRoot;
}

// The library initialised on the fixture for one benchmark run.
class CFixtureSession {
public:
    CFixtureSession() {
        const std::string& sRoot = FixtureRoot();
        m_bReady = !sRoot.empty() && TAVRO_Init(sRoot.c_str(), 0, nullptr) == 1;
    }
    ~CFixtureSession() {
        if (m_bReady) TAVRO_Exit();
    }
    bool Ready() const { return m_bReady; }

private:
    bool m_bReady = false;
};

const std::string& BenchText(size_t nBytes) {
    static std::vector<std::unique_ptr<std::string>> vTexts;
    for (const auto& pText : vTexts)
        if (pText->size() == nBytes) return *pText;
    static const char* const kSentences[] = {
        "我们在北京学习自然语言处理。",
        "研究生命的起源，是一个重要的科学问题！",
        "1998年3月5日，他说：今天天气很好。",
        "南京市长江大桥有1.5公里长，第三个城市在上海。",
        "中华人民共和国的经济发展非常快，GDP增长了7.5%。",
        "“你好”，她说道；TAVRO v2.0 使用了２０２４年的数据？",
        "三月份的时候，学生们开始看书——老师很高兴。",
    };
    std::vector<std::string> vGbk;
    for (const char* sSentence : kSentences) vGbk.push_back(ToGbk(sSentence));
    auto pText = std::make_unique<std::string>();
    for (size_t i = 0; pText->size() < nBytes; ++i) *pText += vGbk[i % vGbk.size()];
    pText->resize(nBytes);
    // Cutting may have split a two-byte character; the lone lead byte then
    // stands at the end, which the atomizer must handle anyway.
    vTexts.push_back(std::move(pText));
    return *vTexts.back();
}

// Atoms and best path over the whole text, once per benchmark iteration.
void SegmentEachIteration(benchmark::State& state, const std::string& sText) {
    tavro::CPreProcess preprocess(tavro::g_pCharset.get(), tavro::g_pCoreDict.get());
    tavro::CSegment segment(tavro::g_pCoreUnigram.get(), tavro::g_pBigram.get());
    int64_t nWords = 0;
    for (auto _ : state) {
        for (const char* p = sText.c_str(); *p != 0;) {
            p = preprocess.Atomize(p);
            nWords += segment.BestPath(preprocess);
        }
    }
    benchmark::DoNotOptimize(nWords);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sText.size()));
}

void BM_Atomize(benchmark::State& state) {
    CFixtureSession session;
    if (!session.Ready()) {
        state.SkipWithError("no fixture Data directory");
        return;
    }
    const std::string& sText = BenchText(static_cast<size_t>(state.range(0)));
    tavro::CPreProcess preprocess(tavro::g_pCharset.get(), tavro::g_pCoreDict.get());
    int64_t nAtoms = 0;
    for (auto _ : state) {
        for (const char* p = sText.c_str(); *p != 0;) {
            p = preprocess.Atomize(p);
            nAtoms += preprocess.AtomCount();
        }
    }
    benchmark::DoNotOptimize(nAtoms);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sText.size()));
}
BENCHMARK(BM_Atomize)->RangeMultiplier(8)->Range(1 << 10, 1 << 20);

// Atomizing is included: the best path reads the rows the same call built.
// Its own share is the difference to BM_Atomize.
void BM_BestPath(benchmark::State& state) {
    CFixtureSession session;
    if (!session.Ready()) {
        state.SkipWithError("no fixture Data directory");
        return;
    }
    const std::string& sText = BenchText(static_cast<size_t>(state.range(0)));
    SegmentEachIteration(state, sText);
}
BENCHMARK(BM_BestPath)->RangeMultiplier(8)->Range(1 << 10, 1 << 20);

// One sentence of state.range(0) bytes with no terminator: 0 digits,
// 1 letters, 2 Chinese characters. Time per byte must not grow with length.
void BM_LongRun(benchmark::State& state) {
    CFixtureSession session;
    if (!session.Ready()) {
        state.SkipWithError("no fixture Data directory");
        return;
    }
    const size_t nBytes = static_cast<size_t>(state.range(0));
    std::string sText;
    if (state.range(1) == 0) sText.assign(nBytes, '7');
    if (state.range(1) == 1) sText.assign(nBytes, 'x');
    if (state.range(1) == 2) {
        const std::string sWords = ToGbk("研究生命的起源南京市长江大桥");
        while (sText.size() < nBytes) sText += sWords;
        sText.resize(nBytes & ~size_t(1));
    }
    SegmentEachIteration(state, sText);
}
BENCHMARK(BM_LongRun)->ArgsProduct({{10000, 100000, 1000000}, {0, 1, 2}});

}  // namespace
