#include <cstdlib>

namespace ovistra {

namespace {

// Mesa writes its shader disk cache from threads of its own at the lowest priority, and a process
// has ended only when every thread has: while other programs kept all cores busy (eight busy
// loops on eight cores), those threads got so little time that quits ended up to 5.3 s after the
// application's last instruction, and joining them made the GL teardown slow as well. Without
// the cache the few shaders are compiled at each start, which took no measurable time here
// (launch to a running session 1.5 to 3.7 s with and without it, under load). A user's own
// MESA_SHADER_CACHE_DISABLE stays as it is.
//
// Set while the process starts, before main and any thread of ours, and long before a GL driver
// is opened (the C library's environment exists from the libraries' initialisers on).
[[gnu::used]] const bool kMesaShaderCacheDisabled = [] {
    return setenv("MESA_SHADER_CACHE_DISABLE", "true", 0) == 0;
}();

}  // namespace

}  // namespace ovistra
