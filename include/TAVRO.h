/** @file
 * TAVRO: Chinese lexical analysis.
 *
 * This header is the whole public interface of libTAVRO.so. It compiles as C
 * (C99 or later) and as C++; the class CTAVRO is visible to C++ only.
 *
 * Life of a host program
 *   1. TAVRO_Init(dir, encoding, NULL) once, from one thread, with no other
 *      call running. dir holds the "Data" directory (NULL or "" means the
 *      current working directory). encoding: 0 GBK, 1 UTF-8, 2 BIG5, 3 GBKC,
 *      4 FTU8; any other value means GBK. Returns 1 on success, 0 on failure.
 *   2. Any number of calls, from one thread or many (see "Threads" below).
 *   3. TAVRO_Exit() once, after every other call has returned. TAVRO_Init may
 *      then be called again.
 *
 * Text in and out is a NUL-terminated byte string in the encoding chosen at
 * initialisation. Offsets and lengths in result_t count bytes of the caller's
 * text.
 *
 * Who owns returned memory
 *   - Texts and arrays returned by the plain TAVRO_ functions belong to the
 *     library. Never free them. Each stays valid until at least 5000 further
 *     results have been returned by any thread, and never past TAVRO_Exit.
 *     Copy a result you need to keep for longer.
 *   - Pointers returned by CTAVRO members point into that object's own
 *     working buffers and are overwritten by the next call on that object.
 *   - TAVRO_GetLastErrorMsg returns a text that stays readable while the
 *     library is loaded; a later failure may make it show a newer message.
 *
 * What a failure looks like
 *   Nothing is thrown and nothing aborts. A failing call returns its failure
 *   value (NULL, "", 0, 0.0 or false, as documented per call), and the reason
 *   is kept as the last error message and appended to the day's log file
 *   `<Data>/YYYYMMDD.err` (unless Configure.xml says `<Log>off</Log>`).
 *   Before TAVRO_Init succeeds and after TAVRO_Exit, every call returns its
 *   failure value.
 *
 * Threads
 *   - May run at the same time, from any number of threads:
 *     TAVRO_ParagraphProcess, TAVRO_ParagraphProcessA, TAVRO_FileProcess,
 *     TAVRO_GetKeyWords, TAVRO_GetFileKeyWords, TAVRO_GetNewWords,
 *     TAVRO_GetFileNewWords, TAVRO_IsWord, TAVRO_GetUniProb,
 *     TAVRO_GetLastErrorMsg and GetActiveInstance. Each pooled call borrows
 *     its own working instance, so no caller waits for another.
 *   - One thread at a time, and not while any other call runs: the word-count
 *     pair (TAVRO_GetParagraphProcessAWordCount, TAVRO_ParagraphProcessAW),
 *     TAVRO_FingerPrint, the TAVRO_NWI_ batch functions, the user-dictionary
 *     functions and TAVRO_SetPOSmap. They work on shared state without a lock.
 *   - TAVRO_Init and TAVRO_Exit: alone, as said above.
 */
#ifndef TAVRO_H_
#define TAVRO_H_

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#  if defined(TAVRO_BUILDING)
#    define TAVRO_API __declspec(dllexport)
#  else
#    define TAVRO_API __declspec(dllimport)
#  endif
#else
#  define TAVRO_API __attribute__((visibility("default")))
#endif

/** One word of array output: 64 bytes, little-endian, laid out exactly so. */
typedef struct result_t {
    int  start;         /**< byte offset of the word in the caller's text */
    int  length;        /**< byte length of the word */
    char pos_text[40];  /**< tag text, NUL-terminated, at most 39 bytes; "" when none */
    int  pos_code;      /**< index of the tag in the current tag set; 255 = none */
    int  word_id;       /**< core-dictionary id; -1 for placeholders, blanks, overlays */
    int  word_type;     /**< 0 ordinary, 1 user or field dictionary, 2 person name */
    int  weight;        /**< -1000 x ln(probability of the word), cut toward zero */
} result_t;

#ifdef __cplusplus
class CTAVRO;
extern "C" {
#else
typedef struct CTAVRO CTAVRO; /**< opaque in C: use it only through GetActiveInstance */
#endif

/** @name Start-up and shutdown */
/** @{ */
/** Start-up and shutdown. Init returns 1 when the library is initialised on
 * return (also when it already was), 0 on failure; the third argument is
 * accepted and ignored. Exit returns false when the library was not
 * initialised. */
TAVRO_API int  TAVRO_Init(const char* sDirectory, int nEncoding, const char* sUnused);
TAVRO_API bool TAVRO_Exit(void);
/** @} */

/** The latest failure message; "" when there has been none. Never NULL. */
TAVRO_API const char* TAVRO_GetLastErrorMsg(void);

/** Segments one paragraph. With nTagged non-zero every word is followed by the
 * tag delimiter and its tag. Returns a library-owned text, never NULL ("" on
 * failure or before initialisation). */
TAVRO_API const char* TAVRO_ParagraphProcess(const char* sText, int nTagged);

/** Segments one paragraph into records. *pnCount receives the record count
 * (0 on failure; pnCount may be NULL). Returns a library-owned array, NULL
 * when the library is not initialised. bUseDictionaries overlays the user and
 * field dictionaries. */
TAVRO_API const result_t* TAVRO_ParagraphProcessA(const char* sText, int* pnCount,
                                                  bool bUseDictionaries);

/** @name The word-count pair */
/** @{ */
/** A pair on the library's shared instance (one thread at a time): the first
 * segments sText and returns its record count; the second copies exactly that
 * many records into pDest, and copies nothing when nCount differs. */
TAVRO_API int  TAVRO_GetParagraphProcessAWordCount(const char* sText);
TAVRO_API void TAVRO_ParagraphProcessAW(int nCount, result_t* pDest);
/** @} */

/** Segments a text file line by line into sResultFile. Returns the speed in
 * bytes per second of processor time, 0.0 on failure. */
TAVRO_API double TAVRO_FileProcess(const char* sSourceFile, const char* sResultFile,
                                   int nTagged);

/** @name User and field dictionaries */
/** @{ */
/** User and field dictionaries (one thread at a time, no other call running;
 * docs/USERDICT.md). Words, lines and tags are in the encoding chosen at
 * initialisation; a change counts from the next processing call.
 *
 * TAVRO_AddUserWord: sEntry is "word [tag]" (tag "n" when missing). Returns
 * 2 when the word had been added before, 1 when it is added now, and also 1
 * when the line is refused (1024 bytes or more, a tag of 40 bytes or more, a
 * character with no GBK form); -1 for NULL or ""; 0 before initialisation.
 * The first call creates the user dictionary when none was loaded.
 *
 * TAVRO_DelUsrWord: deletes a word (trailing CR, LF, TAB and spaces are
 * ignored). Returns the id the word had, or -1 when it is no user word.
 *
 * TAVRO_SaveTheUsrDic: writes `<Data>/UserDict.pdat`, through a temporary file
 * renamed into place. Returns 1 when written, 0 otherwise (no user
 * dictionary, no word ever added, or the file could not be written; the
 * words stay in memory and in use all the same).
 *
 * TAVRO_ImportUserDict: rebuilds the field dictionary from a text file of
 * "word [tag]" lines and writes `<Data>/FieldDict.pdat` and `FieldDict.pos`.
 * Returns the number of lines imported; 0 on failure, when the previous
 * field dictionary stays in use and on disk. Bad lines are logged with
 * their line numbers and skipped. */
TAVRO_API int TAVRO_ImportUserDict(const char* sFile);
TAVRO_API int TAVRO_AddUserWord(const char* sEntry);
TAVRO_API int TAVRO_SaveTheUsrDic(void);
TAVRO_API int TAVRO_DelUsrWord(const char* sWord);
/** @} */

/** @name Keywords and new words */
/** @{ */
/** Keywords and new words (docs/ANALYSIS.md). The result is a library-owned
 * text, never NULL: entries best first, each ended by "#" ("w1#w2#"), with
 * bWeights each word followed by "/tag/score" (score with two decimals:
 * "w1/n/8.74#"). At most nLimit entries; any negative nLimit means no
 * limit, 0 writes none; past the first two, only entries scoring 1.0 or
 * more. When no entry is written the text is one word without "#" (the
 * text's first word that is no blank), or "" for an empty text, a missing
 * file or before initialisation. The file calls read the file line by line
 * in bounded memory and print `"Line N\r"` on standard output every 1000
 * lines. TAVRO_GetNewWords also appends its result to `<Data>/NewWord.lst`
 * when logging is on. At most 30 000 000 words are counted per call; the
 * rest is refused with a logged error. */
TAVRO_API const char* TAVRO_GetKeyWords(const char* sText, int nLimit, bool bWeights);
TAVRO_API const char* TAVRO_GetFileKeyWords(const char* sFile, int nLimit, bool bWeights);
TAVRO_API const char* TAVRO_GetNewWords(const char* sText, int nLimit, bool bWeights);
TAVRO_API const char* TAVRO_GetFileNewWords(const char* sFile, int nLimit, bool bWeights);
/** @} */

/** A 32-bit fingerprint of a text: a hash of its six best keywords, found
 * without the user dictionaries. 0 for an empty text, one without keywords,
 * or before initialisation. One thread at a time. */
TAVRO_API unsigned int TAVRO_FingerPrint(const char* sText);

/** Selects the tag set 0..3 for later output. Always returns 0; an index
 * outside 0..3 changes nothing. */
TAVRO_API int TAVRO_SetPOSmap(int nPOSmap);

/** Smoothed unigram probability of a word; 0.0 on failure. The word is
 * looked up as given, so it is GBK whatever encoding TAVRO_Init chose
 * (ASCII words are the same in every encoding). */
TAVRO_API double TAVRO_GetUniProb(const char* sWord);

/** True when the core or the English dictionary knows the word. The word
 * is looked up as given, so it is GBK whatever encoding TAVRO_Init chose. */
TAVRO_API bool TAVRO_IsWord(const char* sWord);

/** @name Batch new words */
/** @{ */
/** New words across a batch of texts and files (one thread at a time, not
 * while other calls run). The calls may come in any order: the batch holds
 * what was added since the last TAVRO_NWI_Start (nothing after TAVRO_Init).
 *   Start: empties the batch; true.
 *   AddFile: 1 read to its end, 0 cannot be read (nothing logged; NULL, a
 *     directory), -1 the word limit (30 000 000 words) stopped it, logged;
 *     what was read before stays.
 *   AddMem: true when something was fed, also when the limit refused it;
 *     false for NULL or "".
 *   Complete: does nothing; true when the library is initialised.
 *   GetResult: the batch's new words as for TAVRO_GetNewWords, without a
 *     limit; "" for an empty batch.
 *   Result2UserDict: enters each new word GetResult would write into the
 *     user dictionary with the tag n_new, saves it, and returns how many.
 * GetResult and Result2UserDict rank again on every call, starting from the
 * scores the previous one left, so scores may change between calls. Before
 * initialisation: false, 0 or "". */
TAVRO_API bool TAVRO_NWI_Start(void);
TAVRO_API int  TAVRO_NWI_AddFile(const char* sFile);
TAVRO_API bool TAVRO_NWI_AddMem(const char* sText);
TAVRO_API bool TAVRO_NWI_Complete(void);
TAVRO_API const char* TAVRO_NWI_GetResult(bool bWeights);
TAVRO_API unsigned int TAVRO_NWI_Result2UserDict(void);
/** @} */

/** Borrows a working instance from the library's pool; NULL before
 * initialisation. Give it back with CTAVRO::SetAvailable(true) (C++ only). */
TAVRO_API CTAVRO* GetActiveInstance(void);

#ifdef __cplusplus
}  /* extern "C" */

/**
 * One working instance. Objects from GetActiveInstance belong to the library:
 * give them back with SetAvailable(true) and never delete them. An object you
 * construct yourself owns a fresh instance until you destroy it; destroy it
 * before TAVRO_Exit. Members return pointers into the object's own buffers,
 * overwritten by its next call. One thread at a time per object.
 */
class TAVRO_API CTAVRO {
public:
    /** Makes an object that owns a fresh working instance until destroyed. */
    CTAVRO();
    /** Releases the instance this object made (never the pool's). */
    ~CTAVRO();
    /** Copies the object's four fields; both objects then name the same
     * instance, which only the object that created it releases. */
    CTAVRO& operator=(const CTAVRO& other);

    /** The slot of the object's instance in the instance table; 0 = none. */
    unsigned int GetHandle();
    /** false: try to take the object (true when you now hold it);
     * true: give it back (true when it was held and is now free). */
    bool SetAvailable(bool bAvailable);
    /** True when the object is free to be taken. */
    bool IsAvailable();

    /** As TAVRO_ParagraphProcess, on this object's own instance. */
    const char* ParagraphProcess(const char* sText, int nTagged);
    /** As TAVRO_ParagraphProcessA, on this object's own instance. */
    const result_t* ParagraphProcessA(const char* sText, int* pnCount, bool bUseDictionaries);
    /** As TAVRO_ParagraphProcessAW, on this object's own instance. */
    void ParagraphProcessAW(int nCount, result_t* pDest);
    /** As TAVRO_GetParagraphProcessAWordCount, on this object's own instance. */
    int GetParagraphProcessAWordCount(const char* sText);
    /** As TAVRO_FileProcess, on this object's own instance. */
    double FileProcess(const char* sSourceFile, const char* sResultFile, int nTagged);
    /** As TAVRO_GetKeyWords, on this object's own instance. */
    const char* GetKeyWords(const char* sText, int nLimit, bool bWeights);
    /** As TAVRO_GetFileKeyWords, on this object's own instance. */
    const char* GetFileKeyWords(const char* sFile, int nLimit, bool bWeights);
    /** As TAVRO_GetNewWords, on this object's own instance. */
    const char* GetNewWords(const char* sText, int nLimit, bool bWeights);
    /** As TAVRO_GetFileNewWords, on this object's own instance. */
    const char* GetFileNewWords(const char* sFile, int nLimit, bool bWeights);

private:
    unsigned int m_nHandle;   /* slot of this object's instance; 0 = none */
    bool m_bAvailable;        /* the object may be taken */
    int  m_nUsers;            /* callers holding the object (0 or 1) */
    bool m_bBusy;             /* a take or give-back is in progress */
};
#endif  /* __cplusplus */

#endif  /* TAVRO_H_ */
