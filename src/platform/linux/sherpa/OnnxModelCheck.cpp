/*
 * Checks an ONNX file against an expected shape by walking its protocol-buffer fields straight
 * from the stream. Field 7 (the graph) is descended into for its inputs (11) and outputs (12),
 * each field 14 entry gives a metadata key, and every other field is skipped by its length.
 * WireReader holds the stream and the end offset that bounds every seek and length. The scanners
 * share one reader and rely on its position landing exactly past each value they consume. The
 * collected names are then compared with the expected lists, and the first list with a gap becomes
 * the message.
 */
#include "platform/linux/sherpa/OnnxModelCheck.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>

namespace vantel {
namespace {

// The protocol-buffer wire format, read from a file: enough to walk the fields of ModelProto and
// GraphProto and to skip the others whatever their size.
class WireReader {
public:
    WireReader(std::ifstream& in, std::uint64_t end) : in_(in), end_(end) {}

    bool atEnd() { return position() >= end_; }
    std::uint64_t position() { return static_cast<std::uint64_t>(in_.tellg()); }

    // Base-128 with seven bits per byte and the high bit set on all but the last byte, so 0x96
    // 0x01 gives 0x16 | 1<<7 = 150. It reads ten bytes at most (shifts 0 to 63); a longer run, or
    // a stream that ends mid-number, gives nothing.
    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const int c = in_.get();
            if (c == EOF) return std::nullopt;
            value |= static_cast<std::uint64_t>(c & 0x7f) << shift;
            if (!(c & 0x80)) return value;
        }
        return std::nullopt;
    }

    // The next field's number and wire type; nothing at the end or on a malformed tag.
    std::optional<std::pair<std::uint64_t, int>> tag() {
        if (atEnd()) return std::nullopt;
        const auto key = varint();
        // The key packs the field number over a three-bit wire type, so key 0x3A gives field 7,
        // wire type 2. Field number 0 is not allowed in the wire format, so it is treated as
        // malformed.
        if (!key || (*key >> 3) == 0) return std::nullopt;
        return std::pair{*key >> 3, static_cast<int>(*key & 7)};
    }

    // Past the value of a field of `wireType`; false when it is malformed or runs past the end.
    bool skip(int wireType) {
        switch (wireType) {
            case 0: return varint().has_value();
            case 1: return seek(8);
            case 5: return seek(4);
            case 2: {
                const auto length = varint();
                return length && seek(*length);
            }
            default: return false;  // groups are not used by ONNX
        }
    }

    // A length-delimited value: its end, once its length is read.
    std::optional<std::uint64_t> lengthEnd() {
        const auto length = varint();
        if (!length) return std::nullopt;
        const auto start = position();
        // The length is compared with the bytes left instead of being added to start, so the sum
        // cannot wrap. Clamping start to end_ leaves a reader past the end with zero bytes left. A
        // length of 10 at offset 95 of a 100-byte file gives nothing.
        if (*length > end_ - std::min(end_, start)) return std::nullopt;
        return start + *length;
    }

    std::optional<std::string> bytes(std::size_t most) {
        const auto end = lengthEnd();
        if (!end) return std::nullopt;
        const auto length = *end - position();
        // A value longer than `most` is stepped over and comes back as an empty string, so an
        // oversized name is never allocated while the walk goes on.
        if (length > most) return seek(length) ? std::optional<std::string>(std::string()) : std::nullopt;
        std::string text(length, '\0');
        if (!in_.read(text.data(), static_cast<std::streamsize>(length))) return std::nullopt;
        return text;
    }

    bool seekTo(std::uint64_t offset) {
        in_.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(in_);
    }

private:
    bool seek(std::uint64_t count) {
        const auto target = position() + count;
        // Every seek is bounded by end_, so a length read from the file cannot move the reader
        // beyond the size given at construction.
        return target <= end_ && seekTo(target);
    }

    std::ifstream& in_;
    std::uint64_t end_;
};

constexpr std::size_t longestName = 4096;

// The name (field 1) of a ValueInfoProto ending at `end`.
std::optional<std::string> valueName(WireReader& reader, std::uint64_t end) {
    std::string name;
    // Fields other than the name are skipped. If field 1 appears twice, the last one wins; a value
    // without it gives an empty name, not a failure.
    while (reader.position() < end) {
        const auto tag = reader.tag();
        if (!tag) return std::nullopt;
        if (tag->first == 1 && tag->second == 2) {
            auto text = reader.bytes(longestName);
            if (!text) return std::nullopt;
            name = std::move(*text);
        } else if (!reader.skip(tag->second)) {
            return std::nullopt;
        }
    }
    return name;
}

// The key (field 1) of a StringStringEntryProto ending at `end`.
std::optional<std::string> entryKey(WireReader& reader, std::uint64_t end) { return valueName(reader, end); }

struct Scanned {
    bool graph = false;
    std::set<std::string> inputs, outputs, metadata;
};

bool scanGraph(WireReader& reader, std::uint64_t end, Scanned& scanned) {
    while (reader.position() < end) {
        const auto tag = reader.tag();
        if (!tag) return false;
        // Graph fields 11 and 12 are the repeated input and output ValueInfoProtos. Everything
        // else in the graph, the nodes and the initializers holding the weights included, is
        // skipped by its length.
        if ((tag->first == 11 || tag->first == 12) && tag->second == 2) {
            const auto valueEnd = reader.lengthEnd();
            if (!valueEnd) return false;
            const auto name = valueName(reader, *valueEnd);
            if (!name) return false;
            (tag->first == 11 ? scanned.inputs : scanned.outputs).insert(*name);
        } else if (!reader.skip(tag->second)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> onnxModelProblem(const std::filesystem::path& file, const OnnxModelShape& expected) {
    const auto notA = [&](const std::string& why) { return file.string() + " is not " + expected.kind + ": " + why; };
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return file.string() + " cannot be read: " + error.message();
    std::ifstream in(file, std::ios::binary);
    if (!in) return file.string() + " cannot be read";
    WireReader reader(in, size);
    Scanned scanned;
    // A second top-level field 7 would be scanned into the same sets, so its names add to the
    // first graph's.
    while (!reader.atEnd()) {
        const auto tag = reader.tag();
        if (!tag) return notA("it is no ONNX model");
        if (tag->first == 7 && tag->second == 2) {
            const auto end = reader.lengthEnd();
            if (!end || !scanGraph(reader, *end, scanned)) return notA("its graph is cut short or malformed");
            scanned.graph = true;
        } else if (tag->first == 14 && tag->second == 2) {
            const auto end = reader.lengthEnd();
            // entryKey stops at `end`, so the reader sits just past the entry for the next
            // top-level tag.
            const auto key = end ? entryKey(reader, *end) : std::nullopt;
            if (!key) return notA("its metadata is malformed");
            scanned.metadata.insert(*key);
        } else if (!reader.skip(tag->second)) {
            return notA("it is no ONNX model");
        }
    }
    if (!scanned.graph) return notA("it holds no graph");
    // Joins the wanted names missing from `found` with commas, in the wanted order: wanted {x, y}
    // with found {x} gives "y".
    const auto lacking = [](const std::vector<std::string>& wanted, const std::set<std::string>& found) {
        std::string missing;
        for (const auto& name : wanted)
            if (!found.contains(name)) missing += (missing.empty() ? "" : ", ") + name;
        return missing;
    };
    if (const auto missing = lacking(expected.inputs, scanned.inputs); !missing.empty())
        return notA("its graph lacks the input " + missing);
    if (const auto missing = lacking(expected.outputs, scanned.outputs); !missing.empty())
        return notA("its graph lacks the output " + missing);
    if (const auto missing = lacking(expected.metadata, scanned.metadata); !missing.empty())
        return notA("its metadata lacks " + missing);
    return std::nullopt;
}

}  // namespace vantel
