// TAVRO_Init on a Data directory the size of a full core dictionary:
// 350 000 words with tags and 1 000 000 word pairs, generated once into a
// temporary folder by the Data builder (the fixture's other sources are
// reused). What is measured is loading and validating every file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "DataBuilder.h"
#include "TAVRO.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kWordCount = 350000;
constexpr size_t kPairCount = 1000000;

// Example: 0x4E00 gives 0xE4 0xB8 0x80. Code points from 0x10000 upward would need four bytes and
// are not handled.
std::string Utf8(uint32_t nCodePoint) {   // CJK range only: three bytes
    return {static_cast<char>(0xE0 | (nCodePoint >> 12)),
            static_cast<char>(0x80 | ((nCodePoint >> 6) & 0x3F)),
            static_cast<char>(0x80 | (nCodePoint & 0x3F))};
}

// Builds the large Data directory once; returns its parent ("" on failure).
const std::string& LargeDataRoot() {
    // The lambda runs once per process. Later calls get the same result, including "" after a
    // failure, so a failed build is not retried.
    static const std::string sRoot = []() -> std::string {
        std::string sTemplate = (fs::temp_directory_path() / "tavro-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so sTemplate then holds the created directory's
        // path.
        if (mkdtemp(&sTemplate[0]) == nullptr) return "";
        const fs::path sources = fs::path(sTemplate) / "sources";
        fs::copy(TAVRO_FIXTURE_SOURCES, sources, fs::copy_options::recursive);

        std::mt19937 rng(2024);
        std::vector<std::string> vWords;
        std::unordered_set<std::string> seen;
        {
            // Words already in the fixture are recorded first, so the generated ones never repeat
            // them. The key is the text before the first tab, and lines starting with '#' are
            // skipped.
            std::ifstream in(sources / "words.txt");
            std::string sLine;
            while (std::getline(in, sLine))
                if (!sLine.empty() && sLine[0] != '#') seen.insert(sLine.substr(0, sLine.find('\t')));
        }
        std::ofstream words(sources / "words.txt", std::ios::app);
        const char* kTags[] = {"n", "v", "a", "d", "vn", "ns", "nr", "t", "m", "q"};
        // Drawn duplicates are discarded and redrawn. That leaves exactly kWordCount new words of
        // 1-4 characters from the 6000 code points starting at 0x4E00.
        while (vWords.size() < kWordCount) {
            std::string sWord;
            const int nLength = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < nLength; ++i) sWord += Utf8(0x4E00 + rng() % 6000);
            if (!seen.insert(sWord).second) continue;
            vWords.push_back(sWord);
            // Each line is the word, a count of 1-5000, and two tag:count entries. The two tags
            // may be the same.
            words << sWord << '\t' << 1 + rng() % 5000 << '\t' << kTags[rng() % 10] << ':'
                  << 1 + rng() % 100 << ' ' << kTags[rng() % 10] << ':' << 1 + rng() % 10 << '\n';
        }
        words.close();
        std::ofstream pairs(sources / "bigrams.txt", std::ios::app);
        // Both words come from vWords, which holds exactly kWordCount entries, so the index is
        // always valid. The same pair may be written more than once.
        for (size_t i = 0; i < kPairCount; ++i)
            pairs << vWords[rng() % kWordCount] << '\t' << vWords[rng() % kWordCount] << '\t'
                  << 1 + rng() % 50 << '\n';
        pairs.close();

        tavro_tools::BuildOptions options;
        options.bQuiet = true;
        std::string sError;
        tavro_tools::BuildReport report;
        if (!tavro_tools::BuildData(sources.string(), sTemplate + "/Data", options, &report, &sError)) {
            std::fprintf(stderr, "cannot build the benchmark Data: %s\n", sError.c_str());
            return "";
        }
        return sTemplate;
    }();
    return sRoot;
}

void BM_Init(benchmark::State& state) {
    const std::string& sRoot = LargeDataRoot();
    if (sRoot.empty()) {
        state.SkipWithError("no Data directory");
        return;
    }
    for (auto _ : state) {
        if (TAVRO_Init(sRoot.c_str(), 0, nullptr) != 1) {
            state.SkipWithError(TAVRO_GetLastErrorMsg());
            break;
        }
        // TAVRO_Exit is left out of the timing, and each iteration starts from an uninitialised
        // library.
        state.PauseTiming();
        TAVRO_Exit();
        state.ResumeTiming();
    }
    state.counters["words"] = kWordCount;
    state.counters["pairs"] = kPairCount;
}
// The count is fixed at 10 because each iteration loads the whole generated dictionary.
BENCHMARK(BM_Init)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
