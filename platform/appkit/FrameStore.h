#pragma once

#include <map>
#include <optional>
#include <string>

namespace appkit {

// Where named window frames are kept (the program's user defaults). Programs install their
// store once; the default keeps frames in memory for the life of the process.
class FrameStore {
public:
    virtual ~FrameStore() = default;
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;

    static FrameStore& current();
    // Installs a store (nullptr: back to the in-memory one); answers the previous one.
    static FrameStore* setCurrent(FrameStore* store);
};

class MemoryFrameStore final : public FrameStore {
public:
    std::optional<std::string> string(const std::string& key) const override {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void setString(const std::string& key, const std::string& value) override { values_[key] = value; }

private:
    std::map<std::string, std::string> values_;
};

}  // namespace appkit
