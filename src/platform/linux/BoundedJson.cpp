#include "platform/linux/BoundedJson.h"

#include <new>
#include <string>

namespace vantel {

namespace {

using nlohmann::json;

// Counts depth and elements and stops the parse at the first bound crossed.
class BoundsCheck final : public nlohmann::json_sax<json> {
public:
    explicit BoundsCheck(JsonBounds bounds) : bounds_(bounds) {}

    enum class Verdict { fits, tooDeep, tooMany, invalid };
    Verdict verdict = Verdict::fits;

    bool null() override { return element(); }
    bool boolean(bool) override { return element(); }
    bool number_integer(number_integer_t) override { return element(); }
    bool number_unsigned(number_unsigned_t) override { return element(); }
    bool number_float(number_float_t, const string_t&) override { return element(); }
    bool string(string_t&) override { return element(); }
    bool binary(binary_t&) override { return element(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        verdict = Verdict::invalid;
        return false;
    }

private:
    bool element() {
        if (++elements_ <= bounds_.maxElements) return true;
        verdict = Verdict::tooMany;
        return false;
    }
    bool open() {
        if (!element()) return false;
        if (++depth_ <= bounds_.maxDepth) return true;
        verdict = Verdict::tooDeep;
        return false;
    }
    bool close() {
        --depth_;
        return true;
    }

    JsonBounds bounds_;
    std::size_t depth_ = 0;
    std::size_t elements_ = 0;
};

}  // namespace

Result<json> parseBoundedJson(std::string_view text, JsonBounds bounds,
                              const std::function<bool(std::string_view key)>& keepKey) {
    try {
        BoundsCheck check(bounds);
        const bool parsed = json::sax_parse(text, &check, json::input_format_t::json, /*strict=*/true);
        switch (check.verdict) {
            case BoundsCheck::Verdict::tooDeep:
                return Error("nests deeper than " + std::to_string(bounds.maxDepth) + " levels");
            case BoundsCheck::Verdict::tooMany:
                return Error("holds more than " + std::to_string(bounds.maxElements) + " elements");
            case BoundsCheck::Verdict::invalid:
                return Error("is not valid JSON");
            case BoundsCheck::Verdict::fits:
                break;
        }
        if (!parsed) return Error("is not valid JSON");
        json::parser_callback_t callback = nullptr;
        if (keepKey) {
            callback = [&keepKey](int, json::parse_event_t event, json& value) {
                return event != json::parse_event_t::key || keepKey(value.get_ref<const std::string&>());
            };
        }
        json tree = json::parse(text, callback, /*allow_exceptions=*/false);
        if (tree.is_discarded()) return Error("is not valid JSON");
        return tree;
    } catch (const std::bad_alloc&) {
        return Error("is too large to hold in memory");
    } catch (const std::exception& failure) {
        return Error(std::string("is not valid JSON: ") + failure.what());
    }
}

}  // namespace vantel
