#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/foundation/PlistValue.h"

namespace platform {

// An event-driven XML reader: start and end of each element and the text between them are
// handed to the callbacks in document order. Malformed input ends reading with an error.
class XmlReader {
public:
    using Attributes = std::map<std::string, std::string>;

    std::function<void()> onStartDocument;
    std::function<void()> onEndDocument;  // only after a document that was read to its end
    std::function<void(const std::string& name, const Attributes& attributes)> onStartElement;
    std::function<void(const std::string& name)> onEndElement;
    std::function<void(const std::string& text)> onCharacters;

    // Answers whether the whole document was read; `error` says what went wrong and where.
    bool parse(const std::string& document, std::string* error = nullptr);
    bool parse(const Bytes& document, std::string* error = nullptr);
    bool parseFile(const std::string& path, std::string* error = nullptr);

    // Called from a callback: ends reading; parse() then answers false with this reason.
    void abort(const std::string& reason);

private:
    void* parser_ = nullptr;
    std::string abortReason_;
};

}  // namespace platform
