#pragma once

#include <QtGlobal>

namespace orvix {

// The one instance of a process-wide store (the settings, the defaults files, the object store), behind
// its type's `shared()`. The composition root builds it and installs it here; a test installs its own.
// Nothing is built behind the root's back, so there is never a second instance. Reading before anything
// was installed is a programming error and stops the process with its name rather than reading through
// a null pointer.
// `Tag` tells apart two process-wide instances of one type (the defaults' shared and standard stores).
template <class T, class Tag = T>
class SharedInstance {
public:
    // `instance` must outlive its installation; installing null removes it.
    static void install(T* instance) { slot() = instance; }
    static bool isInstalled() { return slot() != nullptr; }
    // Installs `instance` for as long as it lives, then removes it again.
    class Scope {
    public:
        explicit Scope(T& instance) { install(&instance); }
        ~Scope() { install(nullptr); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    static T& get(const char* name)
    {
        T* instance = slot();
        if (!instance)
            qFatal("%s::shared() was read before the application installed it", name);
        return *instance;
    }

private:
    static T*& slot()
    {
        static T* instance = nullptr;
        return instance;
    }
};

} // namespace orvix
