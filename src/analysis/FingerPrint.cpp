// The fingerprint of a text: a hash of the words of its best keywords, so
// that texts about the same thing in the same words tend to share it.
#include "analysis/TermStat.h"
#include "segment/MainSystem.h"

namespace tavro {

uint32_t CMainSystem::TextFingerPrint(const char* sText) {
    CTermStat stat;
    // Always the Chinese branch and no user dictionaries: the value of a
    // text must not depend on what a user added.
    FeedChineseText(sText, &stat);
    stat.RankKeyWords();
    return stat.HashTopWords();
}

}  // namespace tavro
