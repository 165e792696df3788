#include "core/BoundedJson.h"

#include <new>
#include <string>
#include <vector>

namespace vantel {

using nlohmann::json;

namespace {

// Builds the tree from the parser's events, each at a constant cost: nlohmann's own filtering
// parser walks the parent's members again after every object, quadratic in a long list.
class BoundedBuilder final : public json::json_sax_t {
public:
    BoundedBuilder(JsonBounds bounds, const std::function<bool(std::string_view)>& keepKey,
                   const std::atomic<bool>* cancel)
        : bounds_(bounds), keepKey_(keepKey), cancel_(cancel) {}

    json root;
    std::string failure;  // empty while within bounds

    bool null() override { return value(nullptr); }
    bool boolean(bool v) override { return value(v); }
    bool number_integer(number_integer_t v) override { return value(v); }
    bool number_unsigned(number_unsigned_t v) override { return value(v); }
    bool number_float(number_float_t v, const string_t&) override { return value(v); }
    bool string(string_t& v) override { return value(std::move(v)); }
    bool binary(binary_t&) override { return false; }  // JSON text has none

    bool start_object(std::size_t) override { return open(json::value_t::object); }
    bool start_array(std::size_t) override { return open(json::value_t::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (dropped_ > 0) return true;
        dropNext_ = keepKey_ && !keepKey_(name);
        key_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        failure = "is not valid JSON";
        return false;
    }

private:
    // Counts one element and checks the bounds and the cancel; false stops the parse.
    bool count() {
        if (++elements_ > bounds_.maxElements) {
            failure = "holds more than " + std::to_string(bounds_.maxElements) + " elements";
            return false;
        }
        if (cancel_ && elements_ % 4096 == 0 && cancel_->load(std::memory_order_relaxed)) {
            failure = "was cancelled";
            return false;
        }
        return true;
    }

    // Where the next value goes: nullptr when it is dropped.
    json* slot() {
        if (dropped_ > 0) return nullptr;
        if (dropNext_) {
            dropNext_ = false;
            return nullptr;
        }
        if (open_.empty()) return &root;
        json& parent = *open_.back();
        if (parent.is_array()) return &parent.emplace_back();
        return &parent[key_];
    }

    template <typename T>
    bool value(T&& v) {
        if (!count()) return false;
        if (json* target = slot()) *target = std::forward<T>(v);
        return true;
    }

    bool open(json::value_t type) {
        if (depth_ >= bounds_.maxDepth) {
            failure = "nests deeper than " + std::to_string(bounds_.maxDepth) + " levels";
            return false;
        }
        if (!count()) return false;
        ++depth_;
        json* target = slot();
        if (!target) {
            ++dropped_;  // this container and all it holds
            return true;
        }
        *target = json(type);
        open_.push_back(target);
        return true;
    }

    bool close() {
        --depth_;
        if (dropped_ > 0) --dropped_;
        else open_.pop_back();
        return true;
    }

    JsonBounds bounds_;
    const std::function<bool(std::string_view)>& keepKey_;
    const std::atomic<bool>* cancel_;
    std::size_t elements_ = 0;
    std::size_t depth_ = 0;           // containers open, dropped ones included
    std::size_t dropped_ = 0;         // containers open inside a dropped member
    bool dropNext_ = false;           // the value after the last key is dropped
    std::string key_;                 // of the member being read
    std::vector<json*> open_;         // kept containers being filled, innermost last
};

}  // namespace

Result<json> parseBoundedJson(std::string_view text, JsonBounds bounds,
                              const std::function<bool(std::string_view key)>& keepKey,
                              const std::atomic<bool>* cancel) {
    try {
        BoundedBuilder builder(bounds, keepKey, cancel);
        if (!json::sax_parse(text, &builder)) return Error(builder.failure.empty() ? "is not valid JSON" : builder.failure);
        return std::move(builder.root);
    } catch (const std::bad_alloc&) {
        return Error("is too large to hold in memory");
    } catch (const std::exception& failure) {
        return Error(std::string("is not valid JSON: ") + failure.what());
    }
}

}  // namespace vantel
