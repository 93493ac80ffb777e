#pragma once
// Builds a complete Data directory from plain-text sources. This is the only
// way Data is made: every binary file the library loads is written here, by
// the same classes that load it, from UTF-8 text that people can read, diff
// and review. Builds are deterministic: the same sources give the same bytes.
//
// The source folder (all files UTF-8, one record per line, fields separated
// by TAB, blank lines and lines starting with '#' ignored):
//
//   Configure.xml          copied as it is; its TagSet key names the first tag map
//   NOTICE.txt             optional: licences and credits, copied as it is
//   tagset.txt             one tag per line, in code order (line n = code n):
//                          tag  first-level  alternative  alternative-first-level
//                          (the four columns become the four tag-set maps)
//   words.txt              core dictionary, ids in line order:
//                          word  frequency  [tag:count tag:count ...]
//   bigrams.txt            word  word  count
//   pos-context.txt        tag  tag  count   (a tag pair seen in that order), or
//                          tag  count        (how often the tag was seen; defaults
//                                             to the sum of its row)
//   word-context.txt       optional: word  before  tag  other  count   (the word
//                          took tag after a word tagged other), word  after
//                          tag  other  count   (a word tagged other followed the
//                          word in tag), and tag  count   (how often the tag
//                          was followed by any tag, in the same counting);
//                          becomes TAVRO.wctx
//   roles.txt              one person-name role per line, in code order
//   roles-by-word.txt      word  role:count [role:count ...]   (core words)
//   role-context.txt       as pos-context.txt, over roles
//   names.fsa.txt          the name automaton: "state Q" or "state Q accept TAG"
//                          lines declare states (0 starts), "Q ROLE R" lines are
//                          transitions
//   charset.txt            U+XXXX[..U+YYYY]  class   (later lines override)
//   stopwords.txt          one word per line (keyword stop list)
//   english/words.txt      word  frequency  [tag:count ...]
//   english/irregular.txt  irregular-form  regular-form
//   english/names.txt      name  tag:count [tag:count ...]
//   optional: userdict.txt (word [tag]), fielddict.txt (word  tag),
//   grandict.txt (word  tag:count ...), sentiment.txt (word  weight)
//
// Encoding tables for UTF-8 and BIG5 callers are generated from the system's
// character-set converter; they need no source.
//
// A bad line (a malformed record, an unknown tag, a word with no GBK form or
// longer than 100 GBK bytes, a pair of unknown words) is reported with its
// file and line, skipped and counted; the build goes on. Repeated words are
// merged. What cannot be skipped stops the build with an error naming the
// file: a missing or empty required source, text that is not UTF-8, a
// broken tag set or role list, a file that cannot be written.
#include <cstddef>
#include <string>
#include <vector>

namespace tavro_tools {

struct BuildOptions {
    bool bQuiet = false;              // no progress lines
    bool bEncodingTables = true;      // the UTF-8 and BIG5 tables (slowest part)
};

// What a build skipped.
struct BuildReport {
    std::vector<std::string> vSkipped;   // "file:line: reason", in order
};

// Builds the sources of sSourceDir into sOutputDir (the Data directory
// itself), which is created when missing. Skipped lines go to *pReport. On
// failure returns false and puts into *psError a message that names the
// source file (and line, where there is one).
bool BuildData(const std::string& sSourceDir, const std::string& sOutputDir,
               const BuildOptions& options, BuildReport* pReport, std::string* psError);

}  // namespace tavro_tools
