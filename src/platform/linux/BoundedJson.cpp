#include "platform/linux/BoundedJson.h"

#include <new>
#include <string>

namespace vantel {

using nlohmann::json;

namespace {
struct OutOfBounds {
    std::string what;
};
}  // namespace

Result<json> parseBoundedJson(std::string_view text, JsonBounds bounds,
                              const std::function<bool(std::string_view key)>& keepKey) {
    try {
        // One pass: the callback sees every element with its depth before the parser stacks it,
        // and stops the parse by throwing at the first bound crossed.
        std::size_t elements = 0;
        const json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& value) {
            switch (event) {
                case json::parse_event_t::object_start:
                case json::parse_event_t::array_start:
                    if (static_cast<std::size_t>(depth) >= bounds.maxDepth)
                        throw OutOfBounds{"nests deeper than " + std::to_string(bounds.maxDepth) + " levels"};
                    [[fallthrough]];
                case json::parse_event_t::value:
                    if (++elements > bounds.maxElements)
                        throw OutOfBounds{"holds more than " + std::to_string(bounds.maxElements) + " elements"};
                    return true;
                case json::parse_event_t::key:
                    return !keepKey || keepKey(value.get_ref<const std::string&>());
                default:
                    return true;
            }
        };
        json tree = json::parse(text, callback, /*allow_exceptions=*/false);
        if (tree.is_discarded()) return Error("is not valid JSON");
        return tree;
    } catch (const OutOfBounds& bound) {
        return Error(bound.what);
    } catch (const std::bad_alloc&) {
        return Error("is too large to hold in memory");
    } catch (const std::exception& failure) {
        return Error(std::string("is not valid JSON: ") + failure.what());
    }
}

}  // namespace vantel
