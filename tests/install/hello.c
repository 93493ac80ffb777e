/* Segments its second argument with the Data under its first (UTF-8). */
#include <stdio.h>
#include "TAVRO.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: hello DATA_ROOT TEXT\n");
        return 2;
    }
    if (TAVRO_Init(argv[1], 1, NULL) != 1) {
        fprintf(stderr, "init failed: %s\n", TAVRO_GetLastErrorMsg());
        return 1;
    }
    puts(TAVRO_ParagraphProcess(argv[2], 1));
    TAVRO_Exit();
    return 0;
}
