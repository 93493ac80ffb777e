#include "dict/CodeTran.h"

#include "core/Log.h"
#include "core/Platform.h"
#include "dict/IDMaps.h"
#include "dict/PDAT.h"
#include "dict/WordList.h"

namespace tavro {
namespace {

// The six files of each encoding, in load order: GBK-side dictionary and
// word list, caller-side dictionary and word list, map into GBK, map out.
struct EncodingFiles {
    const char* sGbkName;
    const char* sSourceName;
    const char* sToGbk;
    const char* sFromGbk;
};
const EncodingFiles kEncodingFiles[] = {
    {"GBKA", "UTF8", "UTF2GBKA.map", "GBKA2UTF.map"},
    {"GBK", "BIG5", "BIG2GBK.map", "GBK2BIG.map"},
    {"GBK", "GBKC", "GBKC2GBK.map", "GBK2GBKC.map"},
    // This encoding has one map, used in both directions.
    {"GBK", "FTU8", "GBK2FTU8.map", "GBK2FTU8.map"},
};

template <class T, class... Args>
std::unique_ptr<T> LoadTable(const std::string& sPath, int* pnLoaded, Args... args) {
    std::unique_ptr<T> pTable(new T(args...));
    if (pTable->Load(sPath)) {
        ++*pnLoaded;
    } else {
        WriteError(sPath + " cannot load!\n");
    }
    return pTable;
}

}  // namespace

CCodeTran::CCodeTran(const std::string& sDataPath, int nEncoding) : m_nEncoding(nEncoding) {
    if (nEncoding < 1 || nEncoding > 4) return;
    const EncodingFiles& files = kEncodingFiles[nEncoding - 1];
    const std::string sDir = sDataPath + kPathSeparator;
    m_pGbkDict = LoadTable<CPDAT>(sDir + files.sGbkName + ".pdat", &m_nLoaded, true);
    m_pGbkWords = LoadTable<CWordList>(sDir + files.sGbkName + ".wordlist", &m_nLoaded);
    m_pSourceDict = LoadTable<CPDAT>(sDir + files.sSourceName + ".pdat", &m_nLoaded, true);
    m_pSourceWords = LoadTable<CWordList>(sDir + files.sSourceName + ".wordlist", &m_nLoaded);
    m_pToGbk = LoadTable<CIDMaps>(sDir + files.sToGbk, &m_nLoaded);
    m_pFromGbk = LoadTable<CIDMaps>(sDir + files.sFromGbk, &m_nLoaded);
}

CCodeTran::~CCodeTran() = default;

}  // namespace tavro
