#include "segment/MainSystem.h"

#include <cstring>

namespace tavro {

CMainSystem::CMainSystem() {
    m_sResult.reserve(10240);
    m_vResult.reserve(2048);
}

CMainSystem::~CMainSystem() = default;

const char* CMainSystem::ParagraphProcess(const char* sText, bool /*bTagged*/) {
    m_sResult.assign(sText != nullptr ? sText : "");
    return m_sResult.c_str();
}

int CMainSystem::ParagraphProcessA(const char* sText, bool /*bUseDictionaries*/,
                                   bool /*bKeepInternalOffsets*/) {
    m_vResult.clear();
    const size_t nBytes = sText != nullptr ? std::strlen(sText) : 0;
    if (nBytes > 0) {
        result_t record{};
        record.start = 0;
        record.length = static_cast<int>(nBytes);
        record.pos_code = 255;
        record.word_id = -1;
        m_vResult.push_back(record);
    }
    return static_cast<int>(m_vResult.size());
}

const result_t* CMainSystem::Records(int* pnCount) const {
    *pnCount = static_cast<int>(m_vResult.size());
    return m_vResult.data();
}

const char* CMainSystem::ExtractKeyWords(const char*, int, bool) {
    m_sResult.clear();
    return m_sResult.c_str();
}

const char* CMainSystem::ExtractFileKeyWords(const char*, int, bool) {
    m_sResult.clear();
    return m_sResult.c_str();
}

const char* CMainSystem::ExtractNewWords(const char*, int, bool) {
    m_sResult.clear();
    return m_sResult.c_str();
}

const char* CMainSystem::ExtractFileNewWords(const char*, int, bool) {
    m_sResult.clear();
    return m_sResult.c_str();
}

double CMainSystem::FileProcess(const char*, const char*, bool) { return 0.0; }

uint32_t CMainSystem::TextFingerPrint(const char*) { return 0; }

void CMainSystem::BatchReset() {}

int CMainSystem::BatchAddFile(const char*) { return 0; }

int CMainSystem::BatchAddText(const char*) { return 0; }

const char* CMainSystem::BatchResult(bool) { return nullptr; }

int CMainSystem::BatchFinalList() { return 0; }

}  // namespace tavro
