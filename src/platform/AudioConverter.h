#pragma once
// A sample-rate and channel converter whose state carries over from one call to the next, so a
// stream converted buffer by buffer stays continuous. One thread at a time.

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/AudioInputBuffer.h"

namespace vantel {

enum class ConverterInputStatus { haveData, noDataNow, endOfStream };
// haveData: the output holds the whole capacity. inputRanDry: the input said noDataNow before
// that; the output is empty and what was converted waits for the next call. endOfStream: the
// input ended; the output holds the rest.
enum class ConverterOutputStatus { haveData, inputRanDry, endOfStream, error };

// Asked for input until it answers something other than haveData; sets `buffer` with haveData.
using ConverterInputBlock = std::function<ConverterInputStatus(const AudioInputBuffer*& buffer)>;

class AudioConverter {
public:
    virtual ~AudioConverter() = default;
    // Replaces `output` with at most `capacity` converted frames.
    virtual ConverterOutputStatus convert(std::vector<float>& output, std::size_t capacity, const ConverterInputBlock& input) = 0;
};

}  // namespace vantel
