// tavro-build-data: builds a Data directory from its plain-text sources.
//
//   tavro-build-data [--quiet] [--no-encoding-tables] SOURCE_DIR OUTPUT_DIR
//
// OUTPUT_DIR becomes the Data directory itself (TAVRO_Init wants its parent).
#include <cstdio>
#include <cstring>
#include <string>

#include "DataBuilder.h"

int main(int argc, char** argv) {
    tavro_tools::BuildOptions options;
    std::string vPaths[2];
    int nPaths = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) {
            options.bQuiet = true;
        } else if (std::strcmp(argv[i], "--no-encoding-tables") == 0) {
            options.bEncodingTables = false;
        } else if (argv[i][0] != '-' && nPaths < 2) {
            vPaths[nPaths++] = argv[i];
        } else {
            nPaths = -1;
            break;
        }
    }
    if (nPaths != 2) {
        std::fprintf(stderr,
                     "usage: tavro-build-data [--quiet] [--no-encoding-tables] SOURCE_DIR OUTPUT_DIR\n"
                     "Builds the Data directory OUTPUT_DIR from the text sources in SOURCE_DIR.\n");
        return 2;
    }
    if (!options.bQuiet) std::printf("building %s from %s\n", vPaths[1].c_str(), vPaths[0].c_str());
    std::string sError;
    tavro_tools::BuildReport report;
    const bool bBuilt = tavro_tools::BuildData(vPaths[0], vPaths[1], options, &report, &sError);
    // Skipped lines are listed (the first ones; the rest are counted), so a
    // source problem is visible without flooding the terminal.
    constexpr size_t kListed = 20;
    for (size_t i = 0; i < report.vSkipped.size() && i < kListed; ++i)
        std::fprintf(stderr, "tavro-build-data: skipped %s\n", report.vSkipped[i].c_str());
    if (report.vSkipped.size() > kListed)
        std::fprintf(stderr, "tavro-build-data: ... and %zu more skipped lines\n",
                     report.vSkipped.size() - kListed);
    if (!bBuilt) {
        std::fprintf(stderr, "tavro-build-data: %s\n", sError.c_str());
        return 1;
    }
    if (!options.bQuiet || !report.vSkipped.empty())
        std::printf("done: %zu source lines skipped\n", report.vSkipped.size());
    return 0;
}
