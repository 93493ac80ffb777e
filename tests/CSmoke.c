/* Compiled as C99 against the public header and run against libTAVRO.so:
 * the header must be valid C, and every call must answer sanely before
 * initialisation. */
#include <stdio.h>
#include <string.h>

#include "TAVRO.h"

/* Counts the failed checks; main turns a nonzero count into exit status 1, so a runner needs only
   the status. */
static int g_nFailures = 0;

/* Reports a failed check on stderr and keeps going, so one run lists every broken call rather than
   only the first. */
static void Check(int bOk, const char* sWhat) {
    if (!bOk) {
        fprintf(stderr, "FAILED: %s\n", sWhat);
        ++g_nFailures;
    }
}

int main(void) {
    /* Starts at 7 so the check below can show that ParagraphProcessA set the count to 0 rather
       than leaving it alone. */
    int nCount = 7;
    result_t record;
    const char* sText;

    Check(sizeof(result_t) == 64, "result_t is 64 bytes");
    sText = TAVRO_ParagraphProcess("abc", 1);
    Check(sText != NULL && sText[0] == '\0', "ParagraphProcess gives \"\"");
    Check(TAVRO_ParagraphProcessA("abc", &nCount, true) == NULL && nCount == 0,
          "ParagraphProcessA gives NULL and count 0");
    Check(TAVRO_GetParagraphProcessAWordCount("abc") == 0, "word count 0");
    /* Fills the record with 0x5a bytes, so any write by ParagraphProcessAW would change start from
       0x5a5a5a5a. */
    memset(&record, 0x5a, sizeof record);
    TAVRO_ParagraphProcessAW(1, &record);
    Check(record.start == 0x5a5a5a5a, "ParagraphProcessAW copies nothing");
    Check(TAVRO_FileProcess("a", "b", 0) == 0.0, "FileProcess 0.0");
    Check(TAVRO_GetKeyWords("abc", 5, true)[0] == '\0', "GetKeyWords \"\"");
    Check(TAVRO_NWI_GetResult(false)[0] == '\0', "NWI_GetResult \"\"");
    Check(!TAVRO_IsWord("abc") && TAVRO_GetUniProb("abc") == 0.0, "word questions fail");
    Check(TAVRO_SetPOSmap(1) == 0 && TAVRO_FingerPrint("abc") == 0u, "SetPOSmap, FingerPrint");
    Check(!TAVRO_NWI_Start() && !TAVRO_NWI_Complete(), "NWI before init");
    Check(GetActiveInstance() == NULL, "no instance before init");
    /* Checked before Init, while no instance exists. */
    Check(!TAVRO_Exit(), "Exit before Init is false");
    Check(TAVRO_GetLastErrorMsg() != NULL, "last error is never NULL");
    /* The directory does not exist, so Init has no configuration to read and must return 0 and
       leave a message. */
    Check(TAVRO_Init("/nonexistent/tavro-c-smoke", 1, NULL) == 0, "Init without Data fails");
    /* strstr returns the message pointer itself only when the text matches at offset 0, so this
       checks that the message begins with it. */
    Check(strstr(TAVRO_GetLastErrorMsg(), "Cannot Open Configure file ") ==
              TAVRO_GetLastErrorMsg(),
          "Init failure names the configuration file");

    if (g_nFailures == 0) printf("C smoke test passed\n");
    return g_nFailures == 0 ? 0 : 1;
}
