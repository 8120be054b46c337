// Functions of a library opened at run time (dlopen), bound by name, for the backends that load
// their libraries only when they are first needed.
#pragma once

#include <dlfcn.h>

// Binds `function` to `name` in `library`; false if the library or the name is missing.
template <class Function> bool Bind(void* library, const char* name, Function& function) {
    function = library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
    return function != nullptr;
}
