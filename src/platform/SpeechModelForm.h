#pragma once

namespace vantel {

// Which files of a Whisper variant are fetched and loaded. The int8 files re-quantize the
// activations at every layer from float values whose last bits hang on the processor's vector
// width, so their decodes differ from one processor to the next and a flipped token can drop a
// phrase; the float files decode alike everywhere, for about 5 % more time and twice the memory.
enum class SpeechModelForm { int8, floating };

}  // namespace vantel
