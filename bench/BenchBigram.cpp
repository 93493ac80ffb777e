// Benchmarks of the word-pair table at the size of the default Data: 1.4
// million pairs over 350 000 word ids, drawn with a Zipf-like skew so that a
// few words have thousands of pairs and most have a handful. The lookups
// mimic the best-path search: runs of 24 pairs (the edges of one short
// sentence), the first word repeated over a row's successors, about one pair
// in seven present. Generated, not read from Data, so the figures are
// reproducible anywhere.
//
// BM_BigramGetCount asks the pairs one at a time, BM_BigramGetCounts as one
// batch per sentence. Medians of 5 on the 2-core development machine (2 MiB
// L2 per core), in M pairs/s: 9-11 when the table binary-searched each
// word's range; 25-31 for single calls and 51-62 for batches with the hash
// and its filter (without the filter: 20 and 36).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "dict/Bigram.h"

namespace {

constexpr int32_t kWordCount = 350000;
constexpr size_t kPairCount = 1400000;
constexpr size_t kQueryCount = 1 << 20;
constexpr size_t kSentenceEdges = 24;

// Ids with weight 1 / (id + 10): low ids are the frequent words.
class CZipfIds {
public:
    explicit CZipfIds(uint32_t nSeed) : m_rng(nSeed) {
        double dSum = 0;
        for (int32_t i = 0; i < kWordCount; ++i) m_vCumulative.push_back(dSum += 1.0 / (i + 10.0));
    }
    int32_t Next() {
        const double dU = std::uniform_real_distribution<double>(0, m_vCumulative.back())(m_rng);
        return static_cast<int32_t>(std::lower_bound(m_vCumulative.begin(), m_vCumulative.end(), dU) -
                                    m_vCumulative.begin());
    }
    std::mt19937& Rng() { return m_rng; }

private:
    std::mt19937 m_rng;
    std::vector<double> m_vCumulative;
};

struct Workload {
    tavro::CBigram table;
    std::vector<int32_t> vFirst, vSecond;
};

const Workload& TheWorkload() {
    static const Workload* pWork = [] {
        auto* p = new Workload;   // lives until exit
        CZipfIds ids(2024);
        std::vector<std::tuple<int32_t, int32_t, int32_t>> vTriples;
        std::vector<std::pair<int32_t, int32_t>> vPresent;
        for (size_t i = 0; i < kPairCount; ++i) {
            const int32_t nFirst = ids.Next(), nSecond = ids.Next();
            vTriples.emplace_back(nFirst, nSecond, 1 + static_cast<int32_t>(ids.Rng()() % 1000));
            vPresent.emplace_back(nFirst, nSecond);
        }
        p->table.Assign(std::move(vTriples), kWordCount);
        // Rows of three successors per left word; one pair in seven is one
        // the table holds.
        while (p->vFirst.size() < kQueryCount) {
            const int32_t nFirst = ids.Next();
            for (int k = 0; k < 3; ++k) {
                if (ids.Rng()() % 7 == 0) {
                    const auto& pair = vPresent[ids.Rng()() % vPresent.size()];
                    p->vFirst.push_back(pair.first);
                    p->vSecond.push_back(pair.second);
                } else {
                    p->vFirst.push_back(nFirst);
                    p->vSecond.push_back(ids.Next());
                }
            }
        }
        return p;
    }();
    return *pWork;
}

void BM_BigramGetCount(benchmark::State& state) {
    const Workload& work = TheWorkload();
    size_t i = 0;
    int64_t nSum = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < kSentenceEdges; ++k, ++i) nSum += work.table.GetCount(work.vFirst[i], work.vSecond[i]);
        if (i + kSentenceEdges > work.vFirst.size()) i = 0;
    }
    benchmark::DoNotOptimize(nSum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kSentenceEdges));
}
BENCHMARK(BM_BigramGetCount);

void BM_BigramGetCounts(benchmark::State& state) {
    const Workload& work = TheWorkload();
    std::vector<int32_t> vCounts(kSentenceEdges);
    size_t i = 0;
    for (auto _ : state) {
        work.table.GetCounts(&work.vFirst[i], &work.vSecond[i], kSentenceEdges, vCounts.data());
        benchmark::DoNotOptimize(vCounts.data());
        i += kSentenceEdges;
        if (i + kSentenceEdges > work.vFirst.size()) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kSentenceEdges));
}
BENCHMARK(BM_BigramGetCounts);

}  // namespace
