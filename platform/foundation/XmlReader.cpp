/*
 * Runs expat over a whole document held in memory and passes its events to the reader's callbacks.
 * Each parse() makes its own parser with the reader as user data, which is how the static handlers
 * find the callbacks; the other overloads end in the string one. abort() reaches the running
 * parser through parser_, set only while parse() works, and leaves a reason that parse() prefers
 * to expat's own message.
 */
#include "platform/foundation/XmlReader.h"

#include <expat.h>

#include <limits>

#include "platform/foundation/FileUtilities.h"

namespace platform {

namespace {

void XMLCALL start(void* user, const XML_Char* name, const XML_Char** attrs) {
    auto* r = static_cast<XmlReader*>(user);
    if (!r->onStartElement) return;
    XmlReader::Attributes a;
    // Names and values alternate up to a null: {"a", "1", null} gives a["a"] = "1".
    for (int i = 0; attrs[i] != nullptr && attrs[i + 1] != nullptr; i += 2) a[attrs[i]] = attrs[i + 1];
    r->onStartElement(name, a);
}

void XMLCALL end(void* user, const XML_Char* name) {
    auto* r = static_cast<XmlReader*>(user);
    if (r->onEndElement) r->onEndElement(name);
}

void XMLCALL text(void* user, const XML_Char* s, int len) {
    auto* r = static_cast<XmlReader*>(user);
    // The text has no terminating NUL, so len decides its end. One run of text may arrive in
    // several calls, so a callback has to collect the pieces.
    if (r->onCharacters && len > 0) r->onCharacters(std::string(s, static_cast<size_t>(len)));
}

}  // namespace

bool XmlReader::parse(const std::string& document, std::string* error) {
    if (document.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        if (error) *error = "document too large";
        return false;
    }
    XML_Parser p = XML_ParserCreate("UTF-8");
    if (p == nullptr) {
        if (error) *error = "cannot create XML parser";
        return false;
    }
    parser_ = p;
    // A reason left by an earlier parse would hide this one's error.
    abortReason_.clear();
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, start, end);
    XML_SetCharacterDataHandler(p, text);
    if (onStartDocument) onStartDocument();
    const XML_Status status = XML_Parse(p, document.data(), static_cast<int>(document.size()), XML_TRUE);
    bool ok = status == XML_STATUS_OK;
    if (ok && onEndDocument) onEndDocument();
    if (!ok && error) {
        if (!abortReason_.empty()) {
            *error = abortReason_;
        } else {
            *error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                     std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
                     std::to_string(XML_GetCurrentColumnNumber(p));
        }
    }
    // Freed only now, because the error code and position above are read from the parser.
    XML_ParserFree(p);
    parser_ = nullptr;
    return ok;
}

bool XmlReader::parse(const Bytes& document, std::string* error) {
    return parse(std::string(document.begin(), document.end()), error);
}

bool XmlReader::parseFile(const std::string& path, std::string* error) {
    auto bytes = readFile(path, error);
    return bytes && parse(*bytes, error);
}

void XmlReader::abort(const std::string& reason) {
    abortReason_ = reason.empty() ? "reading stopped" : reason;
    if (parser_ != nullptr) XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

}  // namespace platform
