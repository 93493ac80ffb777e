// tavro: the command-line face of the library.
//
//   tavro --version            the library's version
//   tavro --status             what each call answers while uninitialised
//   tavro [-d DIR] [-t]        segment standard input, one paragraph per line
//
// DIR holds the Data directory (default: the current directory).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "TAVRO.h"

namespace {

void PrintUsage(std::FILE* fp) {
    std::fprintf(fp,
                 "usage: tavro [-d DIR] [-t]    segment standard input line by line\n"
                 "       tavro --status         show the library's answers before initialisation\n"
                 "       tavro --version\n"
                 "  -d DIR  folder that holds the Data directory (default: current directory)\n"
                 "  -t      tag every word with its part of speech\n");
}

int PrintStatus() {
    int nCount = -1;
    const result_t* pRecords = TAVRO_ParagraphProcessA("x", &nCount, true);
    std::printf("TAVRO %s\n", TAVRO_VERSION);
    std::printf("not initialised:\n");
    std::printf("  TAVRO_ParagraphProcess      -> \"%s\"\n", TAVRO_ParagraphProcess("x", 1));
    std::printf("  TAVRO_ParagraphProcessA     -> %s, count %d\n", pRecords ? "records" : "NULL",
                nCount);
    std::printf("  TAVRO_IsWord                -> %s\n", TAVRO_IsWord("x") ? "true" : "false");
    std::printf("  TAVRO_GetUniProb            -> %g\n", TAVRO_GetUniProb("x"));
    std::printf("  TAVRO_FingerPrint           -> %u\n", TAVRO_FingerPrint("x"));
    std::printf("  TAVRO_NWI_Complete          -> %s\n", TAVRO_NWI_Complete() ? "true" : "false");
    std::printf("  GetActiveInstance           -> %s\n", GetActiveInstance() ? "object" : "NULL");
    std::printf("  TAVRO_Exit                  -> %s\n", TAVRO_Exit() ? "true" : "false");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string sDirectory;
    bool bTagged = false;
    for (int i = 1; i < argc; ++i) {
        const char* sArg = argv[i];
        if (std::strcmp(sArg, "--version") == 0) {
            std::printf("TAVRO %s\n", TAVRO_VERSION);
            return 0;
        } else if (std::strcmp(sArg, "--status") == 0) {
            return PrintStatus();
        } else if (std::strcmp(sArg, "-h") == 0 || std::strcmp(sArg, "--help") == 0) {
            PrintUsage(stdout);
            return 0;
        } else if (std::strcmp(sArg, "-t") == 0) {
            bTagged = true;
        } else if (std::strcmp(sArg, "-d") == 0 && i + 1 < argc) {
            sDirectory = argv[++i];
        } else {
            std::fprintf(stderr, "tavro: unknown argument '%s'\n", sArg);
            PrintUsage(stderr);
            return 2;
        }
    }

    // The command line speaks UTF-8, whatever the library uses inside.
    if (TAVRO_Init(sDirectory.c_str(), 1, nullptr) != 1) {
        std::fprintf(stderr, "tavro: cannot initialise from '%s/Data': %s\n",
                     sDirectory.empty() ? "." : sDirectory.c_str(), TAVRO_GetLastErrorMsg());
        return 1;
    }
    std::string sLine;
    while (std::getline(std::cin, sLine)) {
        std::fputs(TAVRO_ParagraphProcess(sLine.c_str(), bTagged ? 1 : 0), stdout);
        std::fputc('\n', stdout);
    }
    TAVRO_Exit();
    return 0;
}
