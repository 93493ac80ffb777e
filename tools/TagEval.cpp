// tavro-tag-eval: part-of-speech tagging accuracy on a CoNLL-U treebank with
// its own (gold) segmentation, so that segmentation errors do not count.
//
//   tavro-tag-eval [-d DIR] [--errors N] [--by-word] TREEBANK.conllu
//
// Each sentence's forms become the word list the tagger sees: a form that
// is a core-dictionary word takes that word's id; any other form takes the
// id and type of its atom when it is one atom (a number, a time, a Latin
// string), else no id. Our tags are read through tag set 2 (Universal POS
// tags) and tag set 3 (their groups) and compared with the treebank's UPOS
// column, folded onto the same groups: PROPN to NOUN, AUX to VERB, DET to
// PRON, CCONJ and SCONJ to CONJ, SYM to PUNCT. The groups are the coarse
// level the accuracy goal is stated on.
//
// Exit status: 0 done, 1 bad input or Data, 2 bad arguments.
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TAVRO.h"
#include "core/Globals.h"
#include "core/Resources.h"
#include "dict/PDAT.h"
#include "dict/Unigram.h"
#include "segment/HMMTagger.h"
#include "segment/POSmap.h"
#include "segment/PreProcess.h"

namespace {

using tavro::word_t;

std::string ToGbk(const std::string& sUtf8, bool* pbOk) {
    static iconv_t hIconv = iconv_open("GBK", "UTF-8");
    std::string sOut(sUtf8.size() * 2 + 4, '\0');
    char* pIn = const_cast<char*>(sUtf8.data());
    char* pOut = &sOut[0];
    size_t nIn = sUtf8.size(), nOut = sOut.size();
    iconv(hIconv, nullptr, nullptr, nullptr, nullptr);
    *pbOk = iconv(hIconv, &pIn, &nIn, &pOut, &nOut) != static_cast<size_t>(-1);
    sOut.resize(sOut.size() - nOut);
    return sOut;
}

const char* FoldUpos(const std::string& sUpos) {
    static const std::map<std::string, const char*> kFold = {
        {"PROPN", "NOUN"}, {"AUX", "VERB"}, {"DET", "PRON"}, {"CCONJ", "CONJ"},
        {"SCONJ", "CONJ"}, {"SYM", "PUNCT"}};
    const auto it = kFold.find(sUpos);
    return it != kFold.end() ? it->second : sUpos.c_str();
}

struct Token {
    std::string sForm;   // UTF-8
    std::string sUpos;
};

// The word list of one sentence, markers included; the forms' GBK text goes
// to *psText, which the words' offsets point into.
std::vector<word_t> WordList(const std::vector<Token>& vTokens, tavro::CPreProcess* pPreProcess,
                             std::string* psText) {
    psText->clear();
    std::vector<word_t> vWords;
    word_t begin;
    begin.id = tavro::g_nBeginId;
    begin.type = tavro::kTypeBeginMarker;
    vWords.push_back(begin);
    for (const Token& token : vTokens) {
        bool bOk = false;
        const std::string sGbk = ToGbk(token.sForm, &bOk);
        word_t word;
        word.id = bOk ? tavro::g_pCoreDict->Search(sGbk.c_str(), sGbk.size()) : -1;
        if (bOk) {
            word.start = static_cast<int32_t>(psText->size());
            psText->append(sGbk);
            word.end = static_cast<int32_t>(psText->size());
        }
        if (bOk && !sGbk.empty()) {
            pPreProcess->Atomize(sGbk.c_str());
            const std::vector<word_t>& vAtoms = pPreProcess->Atoms();
            // Begin marker, the atoms, end marker: one atom is vAtoms[1].
            if (vAtoms.size() >= 2) word.type = vAtoms[1].type;
            if (word.id < 0 && vAtoms.size() == 3) word.id = vAtoms[1].id;
        }
        vWords.push_back(word);
    }
    word_t end;
    end.id = tavro::g_nEndId;
    end.type = tavro::kTypeEndMarker;
    vWords.push_back(end);
    return vWords;
}

int Usage() {
    std::fprintf(stderr, "usage: tavro-tag-eval [-d DIR] [--errors N] [--by-word] TREEBANK.conllu\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string sDataDir = TAVRO_DEFAULT_DATA_ROOT, sFile;
    int nErrors = 15;
    bool bByWord = false;
    for (int i = 1; i < argc; ++i) {
        const std::string sArg = argv[i];
        if (sArg == "-d" && i + 1 < argc) {
            sDataDir = argv[++i];
        } else if (sArg == "--by-word") {
            bByWord = true;
        } else if (sArg == "--errors" && i + 1 < argc) {
            nErrors = std::atoi(argv[++i]);
        } else if (!sArg.empty() && sArg[0] == '-') {
            return Usage();
        } else if (sFile.empty()) {
            sFile = sArg;
        } else {
            return Usage();
        }
    }
    if (sFile.empty()) return Usage();
    std::ifstream in(sFile);
    if (!in) {
        std::fprintf(stderr, "tavro-tag-eval: cannot read %s\n", sFile.c_str());
        return 1;
    }
    if (TAVRO_Init(sDataDir.c_str(), 0, nullptr) != 1) {
        std::fprintf(stderr, "tavro-tag-eval: cannot load the Data under %s: %s\n", sDataDir.c_str(),
                     TAVRO_GetLastErrorMsg());
        return 1;
    }
    if (!tavro::g_pCorePOS || !tavro::g_pPOSmaps[2] || !tavro::g_pPOSmaps[3]) {
        std::fprintf(stderr, "tavro-tag-eval: the Data has no tag tables (is Tagger off?)\n");
        TAVRO_Exit();
        return 1;
    }
    tavro::CPreProcess preprocess(tavro::g_pCharset.get(), tavro::g_pCoreDict.get());
    tavro::CHMMTagger tagger(tavro::g_pCorePOS.get(), tavro::g_pCoreContext.get(),
                             tavro::CHMMTagger::kPosDefaultTag, tavro::g_pCoreUnigram->Vocab(),
                             tavro::g_pCoreSuffixPOS.get(), tavro::g_pCoreDict.get());
    tagger.SetWordContext(tavro::g_pCoreWordContext.get());

    long nTokens = 0, nUposRight = 0, nGroupRight = 0, nSentences = 0;
    std::map<std::pair<std::string, std::string>, long> confusions;
    std::vector<Token> vTokens;
    std::string sLine, sText;
    auto flush = [&]() {
        if (vTokens.empty()) return;
        std::vector<word_t> vWords = WordList(vTokens, &preprocess, &sText);
        tagger.Tag(static_cast<int32_t>(vWords.size()), vWords.data(), sText.c_str(),
                   static_cast<int32_t>(sText.size()));
        for (size_t i = 0; i < vTokens.size(); ++i) {
            const uint8_t nTag = vWords[i + 1].tag;
            const std::string sUpos = tavro::g_pPOSmaps[2]->GetText(nTag);
            const std::string sGroup = tavro::g_pPOSmaps[3]->GetText(nTag);
            const std::string sGoldGroup = FoldUpos(vTokens[i].sUpos);
            ++nTokens;
            if (sUpos == vTokens[i].sUpos) ++nUposRight;
            if (sGroup == sGoldGroup) ++nGroupRight;
            else ++confusions[{sGoldGroup, sGroup + "/" + tavro::g_pPOSmaps[0]->GetText(nTag) +
                                                (bByWord ? " " + vTokens[i].sForm : std::string())}];
        }
        ++nSentences;
        vTokens.clear();
    };
    while (std::getline(in, sLine)) {
        if (sLine.empty()) {
            flush();
            continue;
        }
        if (sLine[0] == '#') continue;
        std::vector<std::string> vColumns;
        size_t nStart = 0;
        for (size_t nTab; (nTab = sLine.find('\t', nStart)) != std::string::npos; nStart = nTab + 1)
            vColumns.push_back(sLine.substr(nStart, nTab - nStart));
        vColumns.push_back(sLine.substr(nStart));
        if (vColumns.size() < 4) continue;
        if (vColumns[0].find_first_of("-.") != std::string::npos) continue;   // ranges, empty nodes
        vTokens.push_back({vColumns[1], vColumns[3]});
    }
    flush();
    TAVRO_Exit();
    if (nTokens == 0) {
        std::fprintf(stderr, "tavro-tag-eval: no tokens in %s\n", sFile.c_str());
        return 1;
    }
    std::printf("sentences        %ld\ntokens           %ld\n", nSentences, nTokens);
    // The counts beside the ratios let a script add up several runs exactly.
    std::printf("UPOS accuracy    %.4f  %ld of %ld\ngroup accuracy   %.4f  %ld of %ld\n",
                double(nUposRight) / nTokens, nUposRight, nTokens, double(nGroupRight) / nTokens, nGroupRight,
                nTokens);
    std::vector<std::pair<long, std::pair<std::string, std::string>>> vTop;
    for (const auto& item : confusions) vTop.push_back({item.second, item.first});
    std::sort(vTop.rbegin(), vTop.rend());
    if (nErrors > 0 && !vTop.empty())
        std::printf("most frequent group errors (gold group -> our group/fine tag%s):\n", bByWord ? " word" : "");
    for (size_t i = 0; i < vTop.size() && static_cast<int>(i) < nErrors; ++i)
        std::printf("  %-6s -> %-6s %ld\n", vTop[i].second.first.c_str(), vTop[i].second.second.c_str(),
                    vTop[i].first);
    return 0;
}
