/*
 * Keeps one dlopen handle, which is closed before each new load and on destruction, and looks
 * symbols up in it.
 */
#include "qel/dynamic_shared_object.h"

#include <dlfcn.h>

namespace qel {

DynamicSharedObject::~DynamicSharedObject() { unload(); }

void DynamicSharedObject::unload()
{
    if (module_) dlclose(module_);
    module_ = nullptr;
    name_.clear();
}

bool DynamicSharedObject::load(const std::string& file)
{
    // Addresses got from the earlier library must not be used after this, even when the new load
    // fails.
    unload();
    error_.clear();
    name_ = file;
    const std::string path = file.find('/') == std::string::npos ? "./" + file : file;
    // RTLD_NOW makes a missing function fail here rather than at its first call.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        const char* why = dlerror();
        error_ = why ? why : "cannot be loaded";
        name_.clear();
        return false;
    }
    return true;
}

void* DynamicSharedObject::getSymbol(const std::string& symbol) const
{
    return module_ ? dlsym(module_, symbol.c_str()) : nullptr;
}

} // namespace qel
