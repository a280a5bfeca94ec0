// Alone in its file: SDL's window-system header brings Xlib's macros (None, Status, ...).
#include "host/detail/DisplayConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

namespace host::detail {

namespace {

// A function of a library SDL has loaded already; SDL loads the window system's libraries at
// run time, so nothing of ours links them.
void* loadedSymbol(const char* library, const char* name) {
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* sym = ::dlsym(handle, name);
    ::dlclose(handle);  // SDL's own reference keeps the library loaded
    return sym;
}

}  // namespace

int displayConnectionFd(SDL_Window* window) {
    if (!window) return -1;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return -1;
    switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
        case SDL_SYSWM_X11: {
            auto fn = reinterpret_cast<int (*)(void*)>(loadedSymbol("libX11.so.6", "XConnectionNumber"));
            return fn && info.info.x11.display ? fn(info.info.x11.display) : -1;
        }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
        case SDL_SYSWM_WAYLAND: {
            auto fn = reinterpret_cast<int (*)(void*)>(loadedSymbol("libwayland-client.so.0", "wl_display_get_fd"));
            return fn && info.info.wl.display ? fn(info.info.wl.display) : -1;
        }
#endif
        default: return -1;
    }
}

}  // namespace host::detail
