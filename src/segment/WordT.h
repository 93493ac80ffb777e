#pragma once
// One atom, lattice candidate or best-path word of a sentence. Offsets count
// bytes of the sentence's GBK text.
#include <cstdint>

namespace tavro {

// Marker values of word_t::type set by atom segmentation and tagging.
constexpr uint8_t kTypeString = 8;          // a run reclassified as a string
constexpr uint8_t kTypeNumber = 9;          // a run classified as a number
constexpr uint8_t kTypeCaretSpan = 99;      // a ^^...^^ span
constexpr uint8_t kTypeOverlaid = 101;      // replaced by a dictionary overlay
constexpr uint8_t kTypePersonName = 102;    // a recognised person name
constexpr uint8_t kTypeBeginMarker = 120;
constexpr uint8_t kTypeEndMarker = 121;
constexpr uint8_t kNoTag = 255;

struct word_t {
    int32_t id = -1;       // core-dictionary or placeholder id; -1 = no word
    int32_t start = -1;    // first byte
    int32_t end = -1;      // one past the last byte
    double weight = 0.0;   // unigram frequency, filled by the best-path search
    uint8_t type = 255;    // type of the first character, or a marker above
    uint8_t tag = kNoTag;  // tag code; 255 = none
};

}  // namespace tavro
