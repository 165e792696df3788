/*
 * Checks a GGUF model file before llama.cpp loads it and answers with a message naming the first
 * problem found, or nothing. The file is read once, front to back, through a bounds-checked
 * FileReader. The header's counts are weighed against the file's size. Each key-value pair is then
 * read into Metadata: types, a few strings, u32 counts, and the vocabulary's token hashes and
 * fallback bytes. Each tensor record is checked for a storable shape and data that fits. Only
 * after that pass do the key-type, layer and expert count, repeated-token and byte-fallback checks
 * run; the repeated-token check seeks back into the file.
 */
#include "platform/linux/llama/GgufModelCheck.h"

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace vantel {
namespace {

// llama.cpp's LLAMA_MAX_LAYERS and LLAMA_MAX_EXPERTS (llama-hparams.h, not in its public headers).
constexpr std::uint32_t mostLayers = 512;
constexpr std::uint32_t mostExperts = 1024;
// Keys and values longer than this are none the check reads.
constexpr std::size_t longestName = 256;

// A file read front to back, every count weighed against the bytes left.
class FileReader {
public:
    // The stream must start at offset 0, and size must be the file's length; position_ only grows
    // by reads within left() or seeks up to size_, so it never passes size_.
    FileReader(std::ifstream& in, std::uint64_t size) : in_(in), size_(size) {}

    std::uint64_t position() const { return position_; }
    std::uint64_t left() const { return size_ - position_; }

    bool read(void* into, std::uint64_t count) {
        // A count beyond the bytes left fails without touching the stream, so a huge length taken
        // from the file never becomes a huge read.
        if (count > left() || !in_.read(static_cast<char*>(into), static_cast<std::streamsize>(count))) return false;
        position_ += count;
        return true;
    }

    // GGUF is little-endian, as is every processor the application runs on.
    template <typename T>
    std::optional<T> value() {
        T v{};
        if (!read(&v, sizeof v)) return std::nullopt;
        return v;
    }

    bool skip(std::uint64_t count) {
        if (count > left()) return false;
        // Short skips are read: a seek drops the stream's buffer, and the vocabulary's lists hold
        // hundreds of thousands of short strings.
        if (count <= scratch_.size()) return read(scratch_.data(), count);
        return seekTo(position_ + count);
    }

    bool seekTo(std::uint64_t offset) {
        if (offset > size_) return false;
        // clear() comes first, since a stream whose failbit is set does not seek.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        if (!in_) return false;
        position_ = offset;
        return true;
    }

    // A string's length, once the bytes left hold it.
    std::optional<std::uint64_t> stringLength() {
        const auto length = value<std::uint64_t>();
        if (!length || *length > left()) return std::nullopt;
        return length;
    }

    // A string of at most `most` bytes; a longer one is passed over and reads as empty.
    std::optional<std::string> text(std::size_t most) {
        const auto length = stringLength();
        if (!length) return std::nullopt;
        // A name longer than `most` still consumes its bytes, so the reader stays aligned on the
        // next field; the caller sees an empty string.
        if (*length > most) return skip(*length) ? std::optional<std::string>(std::string()) : std::nullopt;
        std::string bytes(*length, '\0');
        if (!read(bytes.data(), *length)) return std::nullopt;
        return bytes;
    }

    // The next `count` bytes in pieces of the scratch buffer's size.
    template <typename Piece>
    bool pieces(std::uint64_t count, Piece&& piece) {
        // Fails before reading anything when count exceeds the bytes left; the callback sees each
        // piece once, in order; for example, 40000 bytes arrive as 16384, 16384 and 7232.
        if (count > left()) return false;
        while (count > 0) {
            const auto now = std::min<std::uint64_t>(count, scratch_.size());
            if (!read(scratch_.data(), now)) return false;
            piece(scratch_.data(), static_cast<std::size_t>(now));
            count -= now;
        }
        return true;
    }

private:
    std::ifstream& in_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::array<char, 16384> scratch_{};
};

// Byte size of a fixed-size GGUF value type; 0 for any code not listed, including strings and
// arrays, which callers treat as "not a scalar".
std::uint64_t scalarSize(std::uint32_t type) {
    switch (type) {
        case GGUF_TYPE_UINT8: case GGUF_TYPE_INT8: case GGUF_TYPE_BOOL: return 1;
        case GGUF_TYPE_UINT16: case GGUF_TYPE_INT16: return 2;
        case GGUF_TYPE_UINT32: case GGUF_TYPE_INT32: case GGUF_TYPE_FLOAT32: return 4;
        case GGUF_TYPE_UINT64: case GGUF_TYPE_INT64: case GGUF_TYPE_FLOAT64: return 8;
        default: return 0;
    }
}

// One token of the vocabulary: where its text is, and a hash of it to find repeats by.
struct Token {
    std::uint64_t hash;
    std::uint64_t length;
    std::uint64_t offset;
    // The defaulted ordering compares hash, then length, then offset, so sorting puts tokens with
    // equal hash and length next to each other.
    auto operator<=>(const Token&) const = default;
};

struct Vocabulary {
    std::vector<Token> tokens;
    std::bitset<256> bytes;  // the bytes that have a token, as "<0xHH>" or as themselves
};

// The byte a token stands for when SentencePiece falls back to bytes: "<0x0A>" (upper-case
// digits, as llama.cpp spells them) or the byte itself, and the empty token for the byte 0.
std::optional<unsigned char> fallbackByte(const char* text, std::size_t length) {
    // Length 1 is the byte itself, so "A" gives 0x41; "<0x0A>" gives 0 * 16 + 10 = 10; lower-case
    // digits or any other shape give nothing.
    if (length == 0) return 0;
    if (length == 1) return static_cast<unsigned char>(text[0]);
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    if (length != 6 || std::memcmp(text, "<0x", 3) != 0 || text[5] != '>') return std::nullopt;
    const int high = digit(text[3]), low = digit(text[4]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<unsigned char>(high * 16 + low);
}

// The `count` strings of tokenizer.ggml.tokens, hashed (FNV-1a) as they are read.
bool readVocabulary(FileReader& reader, std::uint64_t count, Vocabulary& vocabulary) {
    // Room for a real vocabulary at most: the count is the file's word.
    vocabulary.tokens.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 20)));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto length = reader.stringLength();
        if (!length) return false;
        // The text starts at the current position, right after its length; this offset lets
        // repeatedToken read it back later.
        Token token{0xcbf29ce484222325ull, *length, reader.position()};
        // Six bytes is the longest fallback spelling, and such a token arrives in one piece
        // because the scratch buffer is far larger, so fallbackByte sees it whole.
        const bool whole = *length <= 6;
        const bool read = reader.pieces(*length, [&](const char* bytes, std::size_t size) {
            for (std::size_t k = 0; k < size; ++k)
                token.hash = (token.hash ^ static_cast<unsigned char>(bytes[k])) * 0x100000001b3ull;
            if (whole)
                if (const auto byte = fallbackByte(bytes, size)) vocabulary.bytes.set(*byte);
        });
        if (!read) return false;
        // An empty token produces no piece, so the callback never runs for it; byte 0 is marked
        // here instead.
        if (*length == 0) vocabulary.bytes.set(0);
        vocabulary.tokens.push_back(token);
    }
    return true;
}

// The text of a token that the vocabulary holds twice, for the message; nothing when none is.
std::optional<std::string> repeatedToken(FileReader& reader, std::vector<Token> tokens) {
    // Sorts its own copy, so candidate repeats sit side by side.
    std::sort(tokens.begin(), tokens.end());
    const auto textAt = [&](const Token& token, std::uint64_t most) {
        std::string text(static_cast<std::size_t>(std::min(token.length, most)), '\0');
        // Seeks freely, so this must run only after the sequential pass is over; a failed seek or
        // read gives nothing.
        if (!reader.seekTo(token.offset) || !reader.read(text.data(), text.size())) return std::optional<std::string>();
        return std::optional<std::string>(text);
    };
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const auto& a = tokens[i - 1];
        const auto& b = tokens[i];
        if (a.hash != b.hash || a.length != b.length) continue;
        // Equal hashes: compared byte for byte, a piece at a time.
        bool same = true;
        // A 10000-byte pair is compared as 4096, 4096 and 1808 bytes, stopping at the first piece
        // that differs.
        for (std::uint64_t at = 0; same && at < a.length; at += 4096) {
            const auto size = std::min<std::uint64_t>(4096, a.length - at);
            const auto left = textAt({0, size, a.offset + at}, size);
            const auto right = textAt({0, size, b.offset + at}, size);
            same = left && right && *left == *right;
        }
        // Only the first 40 bytes are returned for the message; an unreadable text gives the empty
        // string.
        if (same) return textAt(a, 40).value_or("");
    }
    return std::nullopt;
}

std::string printable(const std::string& text) {
    std::string shown;
    for (const unsigned char c : text) {
        // Printable ASCII and bytes from 0x80 up pass through unchanged; control bytes, DEL, the
        // quote and the backslash become \xHH, so a newline becomes \x0a and the text can sit
        // inside quotes in a message.
        if (c >= 0x20 && c != 0x7f && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 15];
        }
    }
    return shown;
}

struct Metadata {
    std::map<std::string, std::uint32_t> types;          // a key's type; an array's is its elements'
    // Keys whose value is a list, so that a list and a scalar with the same element type can be
    // told apart.
    std::set<std::string> arrays;
    std::map<std::string, std::string> texts;             // the strings the check reads
    std::map<std::string, std::uint32_t> counts;          // every u32 value
    std::map<std::string, std::uint32_t> largestInArray;  // the largest of a list of u32 or i32
    Vocabulary vocabulary;
};

// The layer and expert counts that llama.cpp asserts on while it reads the hyperparameters
// (llama_model::load_hparams), whatever the architecture. Counts of another type, or of an
// architecture the library does not know, it rejects with an error of its own.
std::optional<std::string> countsProblem(const Metadata& metadata, const std::string& architecture) {
    const auto count = [&](const char* name) -> std::optional<std::uint32_t> {
        const auto found = metadata.counts.find(architecture + "." + name);
        if (found == metadata.counts.end()) return std::nullopt;
        return found->second;
    };
    const auto layers = count("block_count");
    // Without a block_count, there is nothing here to check.
    if (!layers) return std::nullopt;
    if (*layers == 0 || *layers > mostLayers)
        return "its " + architecture + ".block_count is " + std::to_string(*layers) + ", not 1 to " +
               std::to_string(mostLayers) + " layers";
    // nextn_predict_layers may not exceed the layer count; an absent value counts as 0.
    if (const auto ahead = count("nextn_predict_layers").value_or(0); ahead > *layers)
        return "its " + architecture + ".nextn_predict_layers is " + std::to_string(ahead) + ", more than its " +
               std::to_string(*layers) + " layers";
    std::uint32_t experts = count("expert_count").value_or(0);
    std::uint32_t used = count("expert_used_count").value_or(0);
    // A per-layer list of expert_used_count overrides the scalar with its largest entry.
    if (const auto list = metadata.largestInArray.find(architecture + ".expert_used_count");
        list != metadata.largestInArray.end())
        used = list->second;
    const std::uint32_t groups = count("expert_group_count").value_or(0);
    const std::uint32_t groupsUsed = count("expert_group_used_count").value_or(0);
    if ((architecture == "hunyuan-dense" || architecture == "hunyuan_vl") && experts <= 1) experts = used = 0;
    // With experts, every step must hold: 8 experts, 2 used, and 4 groups of which 2 are used fits
    // (4 < 8, 8 % 4 == 0, 0 < 2 < 4); with no experts, used and groups must both be 0.
    bool fits = experts <= mostExperts && used <= experts;
    if (fits && experts > 0) {
        fits = used > 0 && groups < experts;
        if (fits && groups > 1) fits = experts % groups == 0 && groupsUsed > 0 && groupsUsed < groups;
    } else if (fits) {
        fits = used == 0 && groups == 0;
    }
    if (fits) return std::nullopt;
    return "its expert counts do not fit together (" + architecture + ".expert_count " + std::to_string(experts) +
           ", expert_used_count " + std::to_string(used) + ", expert_group_count " + std::to_string(groups) +
           ", expert_group_used_count " + std::to_string(groupsUsed) + ")";
}

// Past one value of `type`, keeping what the check reads of `key`. False when it runs past the end.
bool readValue(FileReader& reader, const std::string& key, std::uint32_t type, Metadata& metadata) {
    if (type == GGUF_TYPE_STRING) {
        // Only these two strings are kept; any other is skipped by its length without being
        // copied.
        const bool wanted = key == "general.architecture" || key == "tokenizer.ggml.model";
        if (!wanted) {
            const auto length = reader.stringLength();
            return length && reader.skip(*length);
        }
        auto text = reader.text(longestName);
        if (!text) return false;
        metadata.texts[key] = std::move(*text);
        return true;
    }
    if (type == GGUF_TYPE_UINT32) {
        const auto number = reader.value<std::uint32_t>();
        if (!number) return false;
        // Every u32 is kept by its key, whatever it means, since the alignment and the
        // architecture's counts are looked up by name later.
        metadata.counts[key] = *number;
        return true;
    }
    // Other scalars are skipped by their size; unknown types were already turned away by the
    // caller.
    return reader.skip(scalarSize(type));
}

bool readArray(FileReader& reader, const std::string& key, std::uint32_t elementType, std::uint64_t count,
               Metadata& metadata) {
    if (elementType == GGUF_TYPE_STRING) {
        // Every string takes its length's 8 bytes at least.
        if (count > reader.left() / 8) return false;
        if (key == "tokenizer.ggml.tokens") return readVocabulary(reader, count, metadata.vocabulary);
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto length = reader.stringLength();
            if (!length || !reader.skip(*length)) return false;
        }
        return true;
    }
    const auto size = scalarSize(elementType);
    // scalarSize is nonzero here because the caller rejects unknown element types; dividing rather
    // than multiplying keeps count * size below from overflowing.
    if (count > reader.left() / size) return false;
    // i32 lists are read as u32 too, keeping only the largest element.
    if ((elementType == GGUF_TYPE_UINT32 || elementType == GGUF_TYPE_INT32) && key.ends_with(".expert_used_count")) {
        std::uint32_t largest = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto number = reader.value<std::uint32_t>();
            if (!number) return false;
            largest = std::max(largest, *number);
        }
        metadata.largestInArray[key] = largest;
        return true;
    }
    return reader.skip(count * size);
}

// The size in bytes of a tensor's data; nothing when its shape cannot be stored.
std::optional<std::uint64_t> tensorBytes(std::uint32_t type, const std::array<std::int64_t, GGML_MAX_DIMS>& shape) {
    const auto block = ggml_blck_size(static_cast<ggml_type>(type));
    // The first dimension must hold whole blocks; blocks of 32 elements taking 18 bytes, with a
    // 4096 by 4096 shape, give 18 * 128 * 4096 = 9437184 bytes.
    if (block <= 0 || shape[0] % block != 0) return std::nullopt;
    std::uint64_t bytes = ggml_type_size(static_cast<ggml_type>(type));
    if (__builtin_mul_overflow(bytes, static_cast<std::uint64_t>(shape[0] / block), &bytes)) return std::nullopt;
    // Unused dimensions stay 1 and leave the product unchanged; any overflow gives nothing.
    for (std::size_t d = 1; d < shape.size(); ++d)
        if (__builtin_mul_overflow(bytes, static_cast<std::uint64_t>(shape[d]), &bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::string> ggufModelProblem(const std::filesystem::path& file) {
    const auto notA = [&](const std::string& why) { return file.string() + " is not a GGUF model: " + why; };
    const auto cannotLoad = [&](const std::string& why) {
        return file.string() + " is not a model llama.cpp can load: " + why;
    };
    std::error_code error;
    // file_size gives the bound that FileReader weighs every count against.
    const auto size = std::filesystem::file_size(file, error);
    if (error) return file.string() + " cannot be read: " + error.message();
    if (size == 0) return notA("it is empty");
    std::ifstream in(file, std::ios::binary);
    if (!in) return file.string() + " cannot be read";
    FileReader reader(in, size);

    char magic[4] = {};
    if (!reader.read(magic, 4) || std::memcmp(magic, GGUF_MAGIC, 4) != 0) return notA("it does not begin with GGUF");
    // The counts are read as signed 64-bit values; negative ones are rejected below.
    const auto version = reader.value<std::uint32_t>();
    const auto tensorCount = reader.value<std::int64_t>();
    const auto pairCount = reader.value<std::int64_t>();
    if (!version || !tensorCount || !pairCount) return notA("it is cut short in its header");
    if (*version < 2 || *version > GGUF_VERSION)
        return notA("its version is " + std::to_string(*version) + ", and llama.cpp reads versions 2 to " +
                    std::to_string(GGUF_VERSION));
    // A pair takes 13 bytes at least (the key's length, the type, a one-byte value), a tensor's
    // record 24 (its name's length, the dimensions' count, the type, the offset).
    const auto bytesLeft = std::to_string(reader.left());
    // For example, 1300 bytes left allow at most 100 pairs; dividing instead of multiplying cannot
    // overflow.
    if (*pairCount < 0 || static_cast<std::uint64_t>(*pairCount) > reader.left() / 13)
        return notA("it claims " + std::to_string(*pairCount) + " key-value pairs, more than its " + bytesLeft +
                    " bytes after the header can hold");
    if (*tensorCount < 0 || static_cast<std::uint64_t>(*tensorCount) > reader.left() / 24)
        return notA("it claims " + std::to_string(*tensorCount) + " tensors, more than its " + bytesLeft +
                    " bytes after the header can hold");

    Metadata metadata;
    for (std::int64_t i = 0; i < *pairCount; ++i) {
        const auto pastEnd = [&] {
            return notA("its key-value pair " + std::to_string(i + 1) + " of " + std::to_string(*pairCount) +
                        " runs past the end of the file");
        };
        const auto key = reader.text(longestName);
        // Each later read runs only when the earlier one succeeded, so a single nullopt means the
        // record ran out.
        const auto type = key ? reader.value<std::uint32_t>() : std::nullopt;
        if (!type) return pastEnd();
        if (*type == GGUF_TYPE_ARRAY) {
            const auto elementType = reader.value<std::uint32_t>();
            const auto count = elementType ? reader.value<std::uint64_t>() : std::nullopt;
            if (!count) return pastEnd();
            // Unknown element types are refused here, before readArray divides by their size.
            if (*elementType != GGUF_TYPE_STRING && scalarSize(*elementType) == 0)
                return notA("its key " + printable(*key) + " is a list of the unknown type " +
                            std::to_string(*elementType));
            metadata.types[*key] = *elementType;
            metadata.arrays.insert(*key);
            if (!readArray(reader, *key, *elementType, *count, metadata)) return pastEnd();
        } else {
            if (*type != GGUF_TYPE_STRING && scalarSize(*type) == 0)
                return notA("its key " + printable(*key) + " has the unknown type " + std::to_string(*type));
            metadata.types[*key] = *type;
            if (!readValue(reader, *key, *type, metadata)) return pastEnd();
        }
    }

    // A general.alignment of another type is not in counts and leaves the default; a value such as
    // 48, which shares bits with 47, is refused.
    std::uint64_t alignment = GGUF_DEFAULT_ALIGNMENT;
    if (const auto found = metadata.counts.find(GGUF_KEY_GENERAL_ALIGNMENT); found != metadata.counts.end()) {
        alignment = found->second;
        if (alignment == 0 || (alignment & (alignment - 1)) != 0)
            return notA("its " GGUF_KEY_GENERAL_ALIGNMENT " is " + std::to_string(alignment) + ", not a power of two");
    }
    std::uint64_t dataEnd = 0;
    std::string lastTensor;
    for (std::int64_t i = 0; i < *tensorCount; ++i) {
        const auto pastEnd = [&] {
            return notA("its tensor record " + std::to_string(i + 1) + " of " + std::to_string(*tensorCount) +
                        " runs past the end of the file");
        };
        const auto name = reader.text(longestName);
        const auto dimensions = name ? reader.value<std::uint32_t>() : std::nullopt;
        if (!dimensions) return pastEnd();
        // A name longer than 256 bytes was skipped and shows as empty here.
        const auto tensor = "its tensor " + printable(*name);
        if (*dimensions > GGML_MAX_DIMS) return notA(tensor + " has " + std::to_string(*dimensions) + " dimensions");
        std::array<std::int64_t, GGML_MAX_DIMS> shape{1, 1, 1, 1};
        // A tensor with fewer dimensions keeps 1 in the rest of shape.
        for (std::uint32_t d = 0; d < *dimensions; ++d) {
            const auto extent = reader.value<std::int64_t>();
            if (!extent) return pastEnd();
            if (*extent < 0) return notA(tensor + " has a negative size");
            shape[d] = *extent;
        }
        const auto type = reader.value<std::uint32_t>();
        const auto offset = type ? reader.value<std::uint64_t>() : std::nullopt;
        if (!offset) return pastEnd();
        if (*type >= GGML_TYPE_COUNT) return notA(tensor + " has the unknown type " + std::to_string(*type));
        const auto bytes = tensorBytes(*type, shape);
        // offset + bytes is checked not to wrap before it is formed.
        if (!bytes || *offset > UINT64_MAX - *bytes) return notA(tensor + " has a shape its type cannot store");
        // dataEnd is the furthest end of any tensor's data, measured from the start of the data
        // section; on a tie, the later tensor is named.
        if (*offset + *bytes >= dataEnd) {
            dataEnd = *offset + *bytes;
            lastTensor = tensor;
        }
    }
    // The data is aligned after the records, when there are tensors.
    const auto dataStart = (reader.position() + alignment - 1) / alignment * alignment;
    // With records ending at 1000 and an alignment of 32, the data starts at (1000 + 31) / 32 * 32
    // = 1024; dataStart > size is tested first, so size - dataStart cannot wrap.
    if (*tensorCount > 0 && (dataStart > size || dataEnd > size - dataStart))
        return notA("it is cut short: the data of " + lastTensor + " runs past the end of the file");

    // A missing key is reported as lacking rather than as "not a GGUF model"; a key with the right
    // element type but the wrong list-ness also fails.
    const auto wrongType = [&](const std::string& key, std::uint32_t type, bool array) {
        const auto found = metadata.types.find(key);
        if (found == metadata.types.end()) return std::optional<std::string>(file.string() + " lacks the key " + key);
        if (found->second != type || metadata.arrays.contains(key) != array)
            return std::optional<std::string>(
                notA("its key " + key + " is not " + (array ? "a list of strings" : "a string")));
        return std::optional<std::string>();
    };
    for (const auto& [key, array] : {std::pair{"general.architecture", false}, std::pair{"tokenizer.ggml.model", false},
                                     std::pair{"tokenizer.ggml.tokens", true}})
        if (auto problem = wrongType(key, GGUF_TYPE_STRING, array)) return problem;

    // The architecture's text exists here, since the checks above required it, so operator[] adds
    // no entry.
    if (const auto problem = countsProblem(metadata, metadata.texts["general.architecture"]))
        return cannotLoad(*problem);
    // Runs after every sequential read, since it seeks the reader back to the token texts.
    if (const auto repeated = repeatedToken(reader, metadata.vocabulary.tokens))
        return cannotLoad("its vocabulary holds the token \"" + printable(*repeated) + "\" twice");
    // Only a "llama" tokenizer needs a token for each of the 256 bytes; the lowest missing byte is
    // named, so 0x0A is reported when only the newline lacks a token.
    if (metadata.texts["tokenizer.ggml.model"] == "llama" && !metadata.vocabulary.bytes.all()) {
        std::size_t byte = 0;
        while (metadata.vocabulary.bytes.test(byte)) ++byte;
        static constexpr char hex[] = "0123456789ABCDEF";
        return cannotLoad(std::string("its vocabulary has no token for the byte 0x") + hex[byte >> 4] + hex[byte & 15]);
    }
    return std::nullopt;
}

}  // namespace vantel
