#include "platform/foundation/PropertyListSerialization.h"

#include "platform/foundation/BinaryPlistCheck.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace platform {

namespace {

constexpr const char* kNulInString = "a string or key holding a NUL character cannot be written to a property list";

struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

plist_t toNode(const PlistValue& v, std::string& error) {
    using T = PlistValue::Type;
    switch (v.type()) {
        case T::Null: error = "a null value cannot be written to a property list"; return nullptr;
        case T::Dictionary: {
            plist_t d = plist_new_dict();
            for (const auto& [key, child] : *v.dictionary()) {
                plist_t c = toNode(child, error);
                if (c == nullptr) {
                    plist_free(d);
                    return nullptr;
                }
                // The library keeps keys and strings as C strings: one with a NUL would be cut.
                if (key.find('\0') != std::string::npos) {
                    error = kNulInString;
                    plist_free(c);
                    plist_free(d);
                    return nullptr;
                }
                plist_dict_set_item(d, key.c_str(), c);
            }
            return d;
        }
        case T::Array: {
            plist_t a = plist_new_array();
            for (const auto& child : *v.array()) {
                plist_t c = toNode(child, error);
                if (c == nullptr) {
                    plist_free(a);
                    return nullptr;
                }
                plist_array_append_item(a, c);
            }
            return a;
        }
        case T::Data: {
            const Bytes& b = *v.data();
            return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
        }
        case T::String:
            if (v.string()->find('\0') != std::string::npos) {
                error = kNulInString;
                return nullptr;
            }
            return plist_new_string(v.string()->c_str());
        case T::Integer: return plist_new_uint(static_cast<uint64_t>(*v.integer()));
        case T::Real: return plist_new_real(*v.real());
        case T::Bool: return plist_new_bool(*v.boolean() ? 1 : 0);
        case T::Date: {
            // Dates are kept to the microsecond: rounded to the nearest, carried into the seconds.
            const double s = v.date()->secondsSince2001;
            double whole = std::floor(s);
            double micro = std::isfinite(s) ? std::round((s - whole) * 1e6) : 0;
            if (micro >= 1e6) {
                whole += 1;
                micro = 0;
            }
            if (!std::isfinite(s) || whole < std::numeric_limits<int32_t>::min() ||
                whole > std::numeric_limits<int32_t>::max()) {
                error = "date out of range";
                return nullptr;
            }
            return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(micro));
        }
        case T::UID: return plist_new_uid(v.uid()->value);
    }
    error = "unknown value type";
    return nullptr;
}

bool isValidUtf8(std::string_view text);
constexpr const char* kStringNotUtf8 = "malformed property list: a string or key is not UTF-8 text";

std::optional<PlistValue> fromNode(plist_t node, int depth, std::string& error) {
    if (depth > PropertyListSerialization::kMaxDepth) {
        error = "property list nested too deeply";
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PlistValue(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return PlistValue(static_cast<long long>(static_cast<int64_t>(u)));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return PlistValue(d);
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            std::string text(s != nullptr ? s : "");
            std::free(s);
            // Text is UTF-8 everywhere in the program; other bytes (an "ASCII" string of the binary
            // form holding bytes above 0x7F) could not be written back as they were read.
            if (!isValidUtf8(text)) {
                error = kStringNotUtf8;
                return std::nullopt;
            }
            return PlistValue(std::move(text));
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t len = 0;
            plist_get_data_val(node, &d, &len);
            Bytes b(reinterpret_cast<uint8_t*>(d), reinterpret_cast<uint8_t*>(d) + (d != nullptr ? len : 0));
            std::free(d);
            return PlistValue(std::move(b));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The library gives the seconds rounded toward zero and the microseconds without their
            // sign: before 2001 the fraction counts backwards. (Within the first second before 2001
            // the sign is lost to the library; such a date reads as the same fraction after it.)
            return PlistValue(PlistDate{sec < 0 ? sec - usec / 1e6 : sec + usec / 1e6});
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            return PlistValue(PlistUID{u});
        }
        case PLIST_ARRAY: {
            PlistArray a;
            const uint32_t n = plist_array_get_size(node);
            a.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                auto child = fromNode(plist_array_get_item(node, i), depth + 1, error);
                if (!child) return std::nullopt;
                a.push_back(std::move(*child));
            }
            return PlistValue(std::move(a));
        }
        case PLIST_DICT: {
            PlistDictionary d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &key, &child);
                if (child == nullptr) {
                    std::free(key);
                    break;
                }
                auto value = fromNode(child, depth + 1, error);
                std::string k = key != nullptr ? key : "";
                std::free(key);
                if (value && !isValidUtf8(k)) {
                    error = kStringNotUtf8;
                    value.reset();
                }
                if (!value) {
                    std::free(it);
                    return std::nullopt;
                }
                d.set(k, std::move(*value));
            }
            std::free(it);
            // The XML form writes an object reference as {"CF$UID": n}; read it back as one.
            if (d.size() == 1) {
                if (const PlistValue* ref = d.find("CF$UID"); ref != nullptr && ref->isInteger() && *ref->integer() >= 0) {
                    return PlistValue(PlistUID{static_cast<uint64_t>(*ref->integer())});
                }
            }
            return PlistValue(std::move(d));
        }
        default: error = "unsupported property-list element"; return std::nullopt;
    }
}

// Whether the text is well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate and nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Checks XML text before the library parses it, with the bounds the binary check gives binary
// input: a NUL byte (which XML does not allow, and on which the library's parser fails an
// assertion) and text that is not UTF-8 are refused; so is element nesting deeper than
// `maxDepth`, which the library's recursive parser would follow until the stack overflows, and a
// document of more than `maxElements` elements. Entity declarations are refused: a property list
// never needs one, and none is ever expanded. Comments, CDATA sections and quoted attribute values
// are skipped, so no tag hidden in them is counted and none is missed.
bool checkXmlText(std::string_view text, int maxDepth, size_t maxElements, std::string& why) {
    if (text.find('\0') != std::string_view::npos) {
        why = "malformed XML property list: it holds a NUL byte";
        return false;
    }
    if (!isValidUtf8(text)) {
        why = "malformed XML property list: it is not UTF-8 text";
        return false;
    }
    size_t elements = 0;
    int depth = 0;
    size_t i = text.find('<');
    while (i != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        size_t end;
        if (rest.starts_with("<!--")) {
            end = text.find("-->", i + 4);
            if (end == std::string_view::npos) return true;  // unterminated: the parser refuses it
            i = text.find('<', end + 3);
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            end = text.find("]]>", i + 9);
            if (end == std::string_view::npos) return true;
            i = text.find('<', end + 3);
            continue;
        }
        // A tag, declaration or processing instruction: up to the first '>' outside quotes.
        char quote = 0;
        end = i + 1;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= text.size()) return true;
        const char first = i + 1 < text.size() ? text[i + 1] : 0;
        if (first == '!' && text.substr(i, end - i).find("<!ENTITY") != std::string_view::npos) {
            why = "XML property list declares an entity";
            return false;
        }
        if (first != '/' && first != '?' && first != '!' && ++elements > maxElements) {
            why = "property list too large";
            return false;
        }
        if (first == '/') {
            --depth;
        } else if (first != '?' && first != '!' && text[end - 1] != '/') {
            if (++depth > maxDepth) {
                why = "property list nested too deeply";
                return false;
            }
        }
        i = text.find('<', end + 1);
    }
    return true;
}

}  // namespace

std::optional<Bytes> PropertyListSerialization::dataFromValue(const PlistValue& value, Format format,
                                                              std::string* error) {
    std::string why;
    PlistPtr node(toNode(value, why));
    if (!node) {
        if (error) *error = why;
        return std::nullopt;
    }
    char* out = nullptr;
    uint32_t len = 0;
    if (format == Format::XML) plist_to_xml(node.get(), &out, &len);
    else plist_to_bin(node.get(), &out, &len);
    if (out == nullptr) {
        if (error) *error = "property list could not be encoded";
        return std::nullopt;
    }
    Bytes bytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + len);
    if (format == Format::XML) plist_to_xml_free(out);
    else plist_to_bin_free(out);
    return bytes;
}

std::optional<PlistValue> PropertyListSerialization::valueFromData(const uint8_t* bytes, size_t size,
                                                                   std::string* error, Format* detected) {
    auto fail = [&](const char* why) -> std::optional<PlistValue> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (bytes == nullptr || size == 0) return fail("empty property list");
    if (size > std::numeric_limits<uint32_t>::max()) return fail("property list too large");
    const char* p = reinterpret_cast<const char*>(bytes);
    const auto len = static_cast<uint32_t>(size);
    plist_t raw = nullptr;
    Format format;
    if (size >= 8 && std::memcmp(p, "bplist00", 8) == 0) {
        format = Format::Binary;
        std::string why;
        if (!BinaryPlistCheck(bytes, size).run(kMaxExpandedValues, kMaxDepth, why)) {
            if (error) *error = "malformed binary property list: " + why;
            return std::nullopt;
        }
        plist_from_bin(p, len, &raw);
    } else {
        size_t i = 0;
        while (i < size && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n')) ++i;
        // A UTF-8 byte-order mark may precede the XML declaration.
        if (i + 3 <= size && std::memcmp(p + i, "\xEF\xBB\xBF", 3) == 0) i += 3;
        if (i >= size || p[i] != '<') return fail("not a property list (neither XML nor binary)");
        format = Format::XML;
        // The <plist> element and a leaf element add two levels to the value nesting.
        std::string why;
        if (!checkXmlText(std::string_view(p, size), kMaxDepth + 2, kMaxExpandedValues, why)) {
            if (error) *error = why;
            return std::nullopt;
        }
        plist_from_xml(p, len, &raw);
    }
    PlistPtr node(raw);
    if (!node) return fail(format == Format::XML ? "malformed XML property list" : "malformed binary property list");
    std::string why;
    auto value = fromNode(node.get(), 0, why);
    if (!value) {
        if (error) *error = why;
        return std::nullopt;
    }
    if (detected) *detected = format;
    return value;
}

}  // namespace platform
