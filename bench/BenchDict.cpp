// Benchmarks of the double-array dictionary: building a core-sized
// dictionary, and the three lookups that segmentation makes at every
// character. The words are generated, not read from Data, so the figures are
// reproducible anywhere: 350 000 distinct words of 1-4 GBK characters drawn
// from 6000 common characters with a Zipf-like skew, which gives the
// dictionary the alphabet and prefix sharing of real text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "dict/PDAT.h"

namespace {

constexpr size_t kWordCount = 350000;
constexpr size_t kAlphabetSize = 6000;
constexpr size_t kTextBytes = 1 << 20;

// The GB2312 characters in code order (0xB0A1 onwards): their order there
// follows frequency of use closely enough for a benchmark.
std::vector<std::string> CommonCharacters() {
    std::vector<std::string> vChars;
    for (int nLead = 0xB0; nLead <= 0xF7 && vChars.size() < kAlphabetSize; ++nLead)
        for (int nTrail = 0xA1; nTrail <= 0xFE && vChars.size() < kAlphabetSize; ++nTrail) {
            if (nLead == 0xD7 && nTrail > 0xF9) continue;   // unassigned
            vChars.push_back(std::string{static_cast<char>(nLead), static_cast<char>(nTrail)});
        }
    return vChars;
}

// Words in order of first generation, all distinct.
const std::vector<std::string>& Words() {
    static const std::vector<std::string> vWords = [] {
        const std::vector<std::string> vChars = CommonCharacters();
        // Zipf weights 1 / (rank + 10): the most common 1000 characters make
        // up about three quarters of all draws.
        std::vector<double> vCumulative;
        double dSum = 0;
        for (size_t r = 0; r < vChars.size(); ++r) vCumulative.push_back(dSum += 1.0 / (static_cast<double>(r) + 10));
        std::mt19937 rng(12345);
        auto drawChar = [&]() -> const std::string& {
            const double dU = static_cast<double>(rng()) / 4294967296.0 * dSum;
            const size_t r = static_cast<size_t>(std::upper_bound(vCumulative.begin(), vCumulative.end(), dU) -
                                                 vCumulative.begin());
            return vChars[std::min(r, vChars.size() - 1)];
        };
        std::vector<std::string> vOut;
        std::unordered_set<std::string> seen;
        while (vOut.size() < kWordCount) {
            const uint32_t nPick = rng() % 100;   // 3% one, 55% two, 25% three, 17% four characters
            const int nLength = nPick < 3 ? 1 : nPick < 58 ? 2 : nPick < 83 ? 3 : 4;
            std::string sWord;
            for (int i = 0; i < nLength; ++i) sWord += drawChar();
            if (seen.insert(sWord).second) vOut.push_back(sWord);
        }
        return vOut;
    }();
    return vWords;
}

const tavro::CPDAT& Dictionary() {
    static const tavro::CPDAT* pDict = [] {
        auto* p = new tavro::CPDAT(false);   // lives until exit
        p->BeginBuild();
        for (const std::string& sWord : Words()) p->AddBuildWord(sWord.c_str());
        p->EndBuild();
        return p;
    }();
    return *pDict;
}

std::vector<std::string> Shuffled(std::vector<std::string> vWords, uint32_t nSeed) {
    std::mt19937 rng(nSeed);
    std::shuffle(vWords.begin(), vWords.end(), rng);
    return vWords;
}

// About 1 MiB of dictionary words in random order.
const std::string& Text() {
    static const std::string sText = [] {
        std::string s;
        const std::vector<std::string> vWords = Shuffled(Words(), 7);
        for (size_t i = 0; s.size() < kTextBytes; i = (i + 1) % vWords.size()) s += vWords[i];
        return s;
    }();
    return sText;
}

void BM_PDATBuild(benchmark::State& state) {
    const std::vector<std::string>& vWords = Words();
    int32_t nCells = 0;
    for (auto _ : state) {
        tavro::CPDAT dict(false);
        dict.BeginBuild();
        for (const std::string& sWord : vWords) dict.AddBuildWord(sWord.c_str());
        dict.EndBuild();
        nCells = dict.GetMaxIndex() + 1;
        benchmark::DoNotOptimize(nCells);
    }
    state.counters["words"] = static_cast<double>(vWords.size());
    state.counters["cells"] = nCells;
    state.counters["words/cell"] = nCells > 0 ? static_cast<double>(vWords.size()) / nCells : 0;
}
BENCHMARK(BM_PDATBuild)->Unit(benchmark::kMillisecond);

// Arg 0: queries in sorted byte order (neighbouring words share cells);
// arg 1: shuffled, which is what a text does to the cache.
void BM_PDATSearch(benchmark::State& state) {
    const tavro::CPDAT& dict = Dictionary();
    std::vector<std::string> vQueries = Words();
    if (state.range(0) == 0)
        std::sort(vQueries.begin(), vQueries.end());
    else
        vQueries = Shuffled(vQueries, 99);
    size_t i = 0;
    int64_t nFound = 0;
    for (auto _ : state) {
        const int32_t nId = dict.Search(vQueries[i].data(), vQueries[i].size());
        benchmark::DoNotOptimize(nId);
        nFound += nId >= 0;
        if (++i == vQueries.size()) i = 0;
    }
    if (nFound != static_cast<int64_t>(state.iterations())) state.SkipWithError("a word was not found");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PDATSearch)->Arg(0)->Arg(1);

// Greedy longest-match walk over the text: one lookup per step.
void BM_PDATMatchLongest(benchmark::State& state) {
    const tavro::CPDAT& dict = Dictionary();
    const std::string& sText = Text();
    size_t nPos = 0;
    for (auto _ : state) {
        int32_t nId = -1;
        const int32_t nLength = dict.MatchLongest(sText.c_str() + nPos, &nId);
        benchmark::DoNotOptimize(nId);
        nPos += nLength > 0 ? static_cast<size_t>(nLength) : 2;
        if (nPos >= sText.size()) nPos = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PDATMatchLongest);

// Every character position, as atom segmentation does; the arrays are reused.
void BM_PDATMatchAllPrefixes(benchmark::State& state) {
    const tavro::CPDAT& dict = Dictionary();
    const std::string& sText = Text();
    std::vector<int32_t> vIds, vEnds;
    size_t nPos = 0;
    int64_t nListed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dict.MatchAllPrefixes(sText.c_str() + nPos, vIds, vEnds, 0));
        nListed += static_cast<int64_t>(vIds.size());
        nPos += 2;
        if (nPos >= sText.size()) nPos = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["words/lookup"] =
        state.iterations() > 0 ? static_cast<double>(nListed) / static_cast<double>(state.iterations()) : 0;
}
BENCHMARK(BM_PDATMatchAllPrefixes);

}  // namespace
