#pragma once
// One loaded shared library and the look-up of its exported functions by name. The object
// owns the library: destroying it or loading another one unloads it.

#include <string>

namespace qel {

class DynamicSharedObject {
public:
    DynamicSharedObject() = default;
    explicit DynamicSharedObject(const std::string& file) { load(file); }
    ~DynamicSharedObject();
    DynamicSharedObject(const DynamicSharedObject&) = delete;
    DynamicSharedObject& operator=(const DynamicSharedObject&) = delete;

    // Unloads the current library, then loads the file. A name without a slash is taken from
    // the working folder, not searched for. False, with an empty name, when it does not load.
    bool load(const std::string& file);
    // The exported symbol's address; null when nothing is loaded or it is not exported.
    void* getSymbol(const std::string& symbol) const;
    bool isNull() const { return module_ == nullptr; }
    const std::string& name() const { return name_; }
    // Why the last load failed; empty after a success.
    const std::string& error() const { return error_; }

private:
    void unload();

    std::string name_;
    void* module_ = nullptr;
    std::string error_;
};

} // namespace qel
