#include "platform/LeakCheckSupport.h"

#include <QCoreApplication>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>
#endif

namespace LeakCheckSupport {

void keepLoadedLibraries() {
#if defined(__SANITIZE_ADDRESS__)
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    // A second reference that is never given back, flagged never to be unloaded.
    for (const std::string& name : names) {
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
#endif
}

void keepLibrariesWhenTheApplicationCloses() {
#if defined(__SANITIZE_ADDRESS__)
    // Routines added here run first thing when the application object is destroyed.
    qAddPostRoutine(keepLoadedLibraries);
#endif
}

} // namespace LeakCheckSupport
