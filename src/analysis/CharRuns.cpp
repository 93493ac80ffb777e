#include "analysis/CharRuns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/Resources.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"
#include "segment/POS.h"
#include "segment/POSmap.h"

namespace tavro {
namespace {

const char kCombinedTagText[] = "n_new";

// A candidate occurs at least this often.
constexpr int32_t kMinCount = 3;

// At its weakest split, a candidate's count over the geometric mean of its
// two parts' counts must reach this. A pair of characters that mostly
// occur together scores near 1; a chance meeting of two busy characters
// near 0.
constexpr double kMinCohesion = 0.12;
// A candidate whose first or last word is weak (below) in most occurrences
// must take at least this share of that word's occurrences: 使用 takes most
// uses of 用 in a text (which the dictionary tags a preposition), 的X few
// of 的.
constexpr double kMinWeakShare = 0.5;
// Each side's neighbours must be this varied (entropy in nats): two
// neighbours seen equally often give 0.69, three seen once each 1.10, one
// neighbour twice and another once 0.64, a single neighbour 0.
constexpr double kMinSideEntropy = 0.65;
// A firmly cohesive candidate (at least this at its weakest split) is a
// word even when its weak edge character also serves other words: 本 of
// 文本 is shared with 版本 and 本机, so 文本 takes less than half of it.
// Such a candidate needs no share of a weak edge, and each side's
// neighbours need only an entropy of kFirmSideEntropy: three uses beside
// one neighbour and one beside another (0.56) are enough when the
// characters seldom part.
constexpr double kFirmCohesion = 0.3;
constexpr double kFirmSideEntropy = 0.56;
// A candidate whose characters almost never part (at least this at its
// weakest split) may stand beside a single neighbour on a side, when no
// neighbour there can be part of it: no Chinese at all, or a word weak at
// that edge (在 本机, 和 核查 -, 欢迎 大家: a preposition, a conjunction, a
// pronoun). A content word beside it each time (粘滞 位, 今天 依赖) may be
// the rest of a longer unit, so that side still needs varied neighbours.
constexpr double kSoleCohesion = 0.5;

// A word of one or two characters is weak at either edge when this share of
// its dictionary frequency has a function tag (u p c y e o: particles,
// prepositions ...), a numeral (m) or pronoun (r) tag; weak at the start
// also when an adverb (d: 很 也 已), at the end also when a place word (f:
// 情况下) or a very common character (below).
constexpr double kWeakShare = 0.5;
// A character whose dictionary frequency exceeds this many times the
// keywords' limit for one-character words (ten times the mean frequency) is
// very common: 了 是 在 和 有 ... 很 已 它 最, some 90 characters in the
// default Data. Ending a candidate, it mostly ends a phrase (可能会, 连接到);
// at the start it may begin a word (上传, 要求).
constexpr double kCommonFactor = 30.0;

// A GBK two-byte Chinese character: lead byte 0x81..0xFE outside the
// symbol rows 0xA1..0xA9, and a trail byte of GBK.
uint16_t ChineseCharCode(const std::string& sWord) {
    if (sWord.size() != 2) return 0;
    const auto lead = static_cast<unsigned char>(sWord[0]);
    const auto trail = static_cast<unsigned char>(sWord[1]);
    if (lead < 0x81 || lead == 0xFF || (lead >= 0xA1 && lead <= 0xA9)) return 0;
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return 0;
    return static_cast<uint16_t>((lead << 8) | trail);
}

std::string TextOfKey(uint64_t nKey) {
    std::string sText;
    for (int nShift = 48; nShift >= 0; nShift -= 16) {
        const auto nCode = static_cast<uint16_t>(nKey >> nShift);
        if (nCode == 0) continue;
        sText.push_back(static_cast<char>(nCode >> 8));
        sText.push_back(static_cast<char>(nCode & 0xFF));
    }
    return sText;
}

double EntropyOf(const std::vector<context_t>& vList) {
    int64_t nTotal = 0;
    for (const context_t& c : vList) nTotal += c.nCount;
    double dEntropy = 0.0;
    for (const context_t& c : vList) {
        const double x = static_cast<double>(c.nCount) / static_cast<double>(nTotal);
        if (x > 0.0) dEntropy -= x * std::log(x);
    }
    return dEntropy;
}

struct accepted_t {
    uint64_t nKey = 0;
    size_t nChars = 0;
    int32_t nCount = 0;
    int32_t nWords = 0;
    double dCohesion = 0.0;
    std::vector<context_t> vLeft;
    std::vector<context_t> vRight;
};

}  // namespace

void CCharRuns::ClassifyTerms() {
    const std::vector<term_t>& vTerms = m_stat.Terms();
    m_vRoles.assign(vTerms.size(), role_t{});
    const CPOSmap* pTagSet = g_pPOSmaps[0].get();
    for (size_t k = 0; k < vTerms.size(); ++k) {
        const term_t& term = vTerms[k];
        role_t& role = m_vRoles[k];
        if (term.sWord.size() == 4) {
            const uint16_t nFirst = ChineseCharCode(term.sWord.substr(0, 2));
            const uint16_t nSecond = ChineseCharCode(term.sWord.substr(2));
            if (nFirst == 0 || nSecond == 0) continue;
            role.nChars = 2;
            role.nKey = (uint64_t{nFirst} << 16) | nSecond;
        } else {
            const uint16_t nCode = ChineseCharCode(term.sWord);
            if (nCode == 0) continue;
            role.nChars = 1;
            role.nKey = nCode;
        }
        // Shares of the word's dictionary frequency by tag letter; the tag
        // it carried in the text when the dictionary has no entry.
        double dTotal = 0.0, dFunction = 0.0, dNumeral = 0.0, dPronoun = 0.0, dPlace = 0.0;
        double dAdverb = 0.0, dParticle = 0.0;
        auto count = [&](char cTag, double dFrequency) {
            dTotal += dFrequency;
            if (cTag != '\0' && std::strchr("upcyeo", cTag) != nullptr) dFunction += dFrequency;
            if (cTag == 'm') dNumeral += dFrequency;
            if (cTag == 'r') dPronoun += dFrequency;
            if (cTag == 'f') dPlace += dFrequency;
            if (cTag == 'd') dAdverb += dFrequency;
            if (cTag == 'u' || cTag == 'y' || cTag == 'e') dParticle += dFrequency;
        };
        const int32_t nId = g_pCoreDict != nullptr ? g_pCoreDict->Search(term.sWord.c_str()) : -1;
        const PosEntry* pEntry = nullptr;
        const int32_t nEntries = nId >= 0 && g_pCorePOS != nullptr && pTagSet != nullptr
                                     ? g_pCorePOS->Entries(nId, &pEntry) : 0;
        for (int32_t e = 0; e < nEntries; ++e)
            count(pTagSet->GetText(pEntry[e].nTag)[0], std::max(pEntry[e].nFrequency, 0) + 1.0);
        if (dTotal <= 0.0) count(term.sTag.empty() ? '\0' : term.sTag[0], 1.0);
        const double dLimit = kWeakShare * dTotal;
        const bool bCommon = role.nChars == 1 && nId >= 0 && g_pCoreUnigram != nullptr &&
                             g_pCoreUnigram->GetValue(nId) > kCommonFactor * m_stat.FreqLimit();
        role.bFunction = dFunction >= dLimit;
        role.bParticle = dParticle >= dLimit;
        const bool bWeak = role.bFunction || dNumeral >= dLimit || dPronoun >= dLimit;
        role.bWeakStart = bWeak || dAdverb >= dLimit;
        role.bWeakEnd = bWeak || bCommon || dPlace >= dLimit;
    }
}

size_t CCharRuns::Collect(std::vector<term_t>* pvOut) {
    const std::vector<term_t>& vTerms = m_stat.Terms();
    const std::vector<int32_t>& vSequence = m_stat.Sequence();
    if (vSequence.empty()) return 0;
    ClassifyTerms();
    auto roleAt = [&](size_t p) -> const role_t& { return m_vRoles[static_cast<size_t>(vSequence[p])]; };
    // A span is a candidate occurrence when it joins two or more words, one
    // of them a single character, and no function word stands inside it
    // (用户和组 is two words and a conjunction).
    auto isJoinable = [&](size_t p, size_t nWords, size_t nChars) {
        if (nWords < 2 || nWords * 2 <= nChars) return false;
        for (size_t j = p + 1; j + 1 < p + nWords; ++j)
            if (roleAt(j).bFunction) return false;
        return true;
    };
    // Calls fVisit(first position, words, characters, key) for every span
    // of whole words of 2 to 4 characters inside a run.
    auto forEachSpan = [&](auto&& fVisit) {
        for (size_t p = 0; p < vSequence.size();) {
            if (roleAt(p).nChars == 0) {
                ++p;
                continue;
            }
            size_t nEnd = p;
            while (nEnd < vSequence.size() && roleAt(nEnd).nChars != 0) ++nEnd;
            for (size_t i = p; i < nEnd; ++i) {
                uint64_t nKey = 0;
                size_t nChars = 0;
                for (size_t j = i; j < nEnd; ++j) {
                    const role_t& role = roleAt(j);
                    if (nChars + role.nChars > kMaxChars) break;
                    nKey = (nKey << (16 * role.nChars)) | role.nKey;
                    nChars += role.nChars;
                    if (nChars >= kMinChars) fVisit(i, j + 1 - i, nChars, nKey);
                }
            }
            p = nEnd;
        }
    };

    // 1. Count every span: how often its text is a span at all (the parts'
    // counts for the cohesion test), and how often a span of two or more
    // words holding a one-character word (the candidate's count). When the
    // table grows too large, the rarest texts are forgotten; a candidate
    // needs several occurrences anyway.
    struct counts_t {
        int32_t nSpans = 0;
        int32_t nJoined = 0;
        int32_t nWeakStart = 0;   // joined spans with a weak first word
        int32_t nWeakEnd = 0;     // joined spans with a weak last word
        int32_t nParticleEnd = 0;   // joined spans whose last word is a particle
        int32_t nLongStart = 0;   // joined spans whose first word has two characters
        int32_t nLongEnd = 0;     // joined spans whose last word has two characters
        int64_t nJoinedWords = 0;   // words of the joined spans, summed
    };
    std::unordered_map<uint64_t, counts_t> mCounts;
    int32_t nForget = 1;
    forEachSpan([&](size_t p, size_t nWords, size_t nChars, uint64_t nKey) {
        counts_t& counts = mCounts[nKey];
        ++counts.nSpans;
        if (isJoinable(p, nWords, nChars)) {
            ++counts.nJoined;
            counts.nJoinedWords += static_cast<int64_t>(nWords);
            const role_t& first = roleAt(p);
            const role_t& last = roleAt(p + nWords - 1);
            counts.nWeakStart += first.bWeakStart ? 1 : 0;
            counts.nWeakEnd += last.bWeakEnd ? 1 : 0;
            counts.nParticleEnd += last.bParticle ? 1 : 0;
            counts.nLongStart += first.nChars == 2 ? 1 : 0;
            counts.nLongEnd += last.nChars == 2 ? 1 : 0;
        }
        if (mCounts.size() <= kMaxTableEntries) return;
        for (auto it = mCounts.begin(); it != mCounts.end();)
            it = it->second.nSpans <= nForget ? mCounts.erase(it) : std::next(it);
        if (mCounts.size() > kMaxTableEntries / 2) ++nForget;
    });
    // How often a text of nChars characters is a span, or, for one
    // character, a word of its own.
    auto countOf = [&](uint64_t nKey, size_t nChars) -> double {
        if (nChars == 1) {
            const int32_t nId = m_stat.FindTerm(TextOfKey(nKey));
            return nId >= 0 ? vTerms[static_cast<size_t>(nId)].nFreq : 0.0;
        }
        const auto it = mCounts.find(nKey);
        return it != mCounts.end() ? it->second.nSpans : 0.0;
    };

    // 2. Keep those that recur and hold together.
    std::vector<accepted_t> vAccepted;
    for (const auto& entry : mCounts) {
        const uint64_t nKey = entry.first;
        const int32_t nCount = entry.second.nJoined;
        size_t nChars = 0;
        while (nChars < 4 && (nKey >> (16 * nChars)) != 0) ++nChars;
        if (nCount < kMinCount) continue;
        bool bRepeat = false;
        for (size_t c = 0; c + 1 < nChars; ++c)
            bRepeat = bRepeat || ((nKey >> (16 * c)) & 0xFFFF) == ((nKey >> (16 * (c + 1))) & 0xFFFF);
        if (bRepeat) continue;
        // Cohesion at every split whose two parts were seen as spans or
        // words; a split inside a word has a part never seen alone.
        double dCohesion = 1.0;
        for (size_t nSplit = 1; nSplit < nChars; ++nSplit) {
            const size_t nRight = nChars - nSplit;
            const double dLeft = countOf(nKey >> (16 * nRight), nSplit);
            const double dRight = countOf(nKey & ((uint64_t{1} << (16 * nRight)) - 1), nRight);
            if (dLeft <= 0.0 || dRight <= 0.0) continue;
            dCohesion = std::min(dCohesion, nCount / std::sqrt(dLeft * dRight));
        }
        if (dCohesion < kMinCohesion) continue;
        // A weak first or last word (in most occurrences) is a word of its
        // own unless the candidate takes half its occurrences or more, or
        // holds together firmly.
        const counts_t& counts = entry.second;
        const bool bFirm = dCohesion >= kFirmCohesion;
        if (!bFirm && 2 * counts.nWeakStart > nCount) {
            const size_t nEdge = 2 * counts.nLongStart > nCount ? 2 : 1;
            if (nCount < kMinWeakShare * countOf(nKey >> (16 * (nChars - nEdge)), nEdge)) continue;
        }
        if (!bFirm && 2 * counts.nWeakEnd > nCount) {
            const size_t nEdge = 2 * counts.nLongEnd > nCount ? 2 : 1;
            // 拥有, 处于, 超出: the common ending is shared with many
            // words, but the single character before it seldom stands
            // without it. A particle (的 了 着) ends phrases, never words.
            const bool bOwnsStart = nChars == 2 && nEdge == 1 && 2 * counts.nParticleEnd <= nCount &&
                                    nCount >= kMinWeakShare * countOf(nKey >> 16, 1);
            if (!bOwnsStart && nCount < kMinWeakShare * countOf(nKey & ((uint64_t{1} << (16 * nEdge)) - 1), nEdge))
                continue;
        }
        accepted_t accepted;
        accepted.nKey = nKey;
        accepted.nChars = nChars;
        accepted.nCount = nCount;
        accepted.dCohesion = dCohesion;
        // The words one occurrence spans, as most often segmented.
        accepted.nWords = static_cast<int32_t>((counts.nJoinedWords + nCount / 2) / nCount);
        vAccepted.push_back(std::move(accepted));
    }
    if (vAccepted.empty()) return 0;
    // The table's order depends on hashing; candidates go out in the order
    // of their keys so that equal scores rank the same everywhere.
    std::sort(vAccepted.begin(), vAccepted.end(),
              [](const accepted_t& a, const accepted_t& b) { return a.nKey < b.nKey; });
    std::unordered_map<uint64_t, size_t> mAccepted;
    for (size_t k = 0; k < vAccepted.size(); ++k) mAccepted.emplace(vAccepted[k].nKey, k);

    // 3. Their neighbours, from a second pass over the runs.
    forEachSpan([&](size_t p, size_t nWords, size_t nChars, uint64_t nKey) {
        if (!isJoinable(p, nWords, nChars)) return;
        const auto it = mAccepted.find(nKey);
        if (it == mAccepted.end()) return;
        accepted_t& accepted = vAccepted[it->second];
        if (p > 0) CTermStat::AddContext(accepted.vLeft, vSequence[p - 1]);
        if (p + nWords < vSequence.size()) CTermStat::AddContext(accepted.vRight, vSequence[p + nWords]);
    });

    // 4. Keep those with varied neighbours on both sides that no dictionary
    // knows. A side also passes, for a candidate that holds together very
    // firmly, when none of its neighbours can be part of it.
    auto sideAccepted = [&](const std::vector<context_t>& vList, double dMinEntropy, bool bSole, bool bLeft) {
        if (EntropyOf(vList) >= dMinEntropy) return true;
        if (!bSole) return false;
        for (const context_t& c : vList) {
            const role_t& role = m_vRoles[static_cast<size_t>(c.nId)];
            if (role.nChars != 0 && !(bLeft ? role.bWeakEnd : role.bWeakStart)) return false;
        }
        return true;
    };
    std::unordered_set<std::string> present;
    for (const term_t& term : *pvOut) present.insert(term.sWord);
    size_t nAppended = 0;
    for (accepted_t& accepted : vAccepted) {
        std::string sWord = TextOfKey(accepted.nKey);
        const double dMinEntropy = accepted.dCohesion >= kFirmCohesion ? kFirmSideEntropy : kMinSideEntropy;
        const bool bSole = accepted.dCohesion >= kSoleCohesion;
        if (!sideAccepted(accepted.vLeft, dMinEntropy, bSole, true) ||
            !sideAccepted(accepted.vRight, dMinEntropy, bSole, false))
            continue;
        if (IsKnownWord(sWord.c_str()) || present.count(sWord) != 0) continue;
        if (g_pKeyBlackList != nullptr && g_pKeyBlackList->Search(sWord.c_str()) >= 0) continue;
        term_t term;
        // The starting weight of a combined term: each character's weight
        // in the share of its occurrences the candidate takes.
        for (size_t c = 0; c < accepted.nChars; ++c) {
            const uint64_t nCode = (accepted.nKey >> (16 * c)) & 0xFFFF;
            const double dFreq = countOf(nCode, 1);
            const double dProbability = WordProbability(TextOfKey(nCode).c_str());
            if (dFreq > 0.0 && dProbability > 0.0)
                term.dWeight -= std::min(accepted.nCount / dFreq, 1.0) * dProbability * std::log(dProbability);
        }
        term.dCohesion = accepted.dCohesion;
        term.sWord = std::move(sWord);
        term.sTag = kCombinedTagText;
        term.nTag = CTermStat::kCombinedTag;
        term.nFreq = accepted.nCount;
        term.nWords = accepted.nWords;
        term.bCharRun = true;
        term.vLeft = std::move(accepted.vLeft);
        term.vRight = std::move(accepted.vRight);
        present.insert(term.sWord);
        pvOut->push_back(std::move(term));
        ++nAppended;
    }
    return nAppended;
}

}  // namespace tavro
