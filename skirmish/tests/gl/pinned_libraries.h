#pragma once
// The window tests' libraries kept loaded to the end of the test program.
#include <dlfcn.h>
#include <link.h>

#include <cstddef>

// Keeps every library loaded so far mapped for good: the GL driver, unloaded when the window
// closes, would leave its own leaks unnamed for the leak checker's suppressions.
inline void PinLoadedLibraries()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                if (void* h = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
            }
            return 0;
        },
        nullptr);
}
