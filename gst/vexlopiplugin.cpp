// The plugin GStreamer loads: it finds the camera library as the programs' launcher does,
// then loads the element itself.
//
// The element links libvexlopi.so.1 by its SONAME and has no RUNPATH, so that nothing
// built here is ever preferred to the maker's library. The library is loaded first:
//  1. through the system's loader (its cache, LD_LIBRARY_PATH): the maker's library
//     wherever it is installed;
//  2. else the simulated one of the vexlopi-example package, by its absolute path.
// Loaded with RTLD_GLOBAL, it then satisfies the element's dependency by its SONAME.
//
// GStreamer keeps what a plugin registered in its registry and asks the plugin again only
// when something it depends on changes. Where no camera library loads, the plugin offers
// no element, and it tells the registry where a library may come later, so that the
// element is there as soon as one is installed.
#include <gst/gst.h>

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <string>

GST_DEBUG_CATEGORY_STATIC(vexlopi_debug);
#define GST_CAT_DEFAULT vexlopi_debug

namespace {

constexpr const char* kCameraLibrary = "libvexlopi.so.1";
// The element, beside the plugin folder: in that folder GStreamer would take it for a
// plugin and load it before the camera library is there.
constexpr const char* kElementModule = "../gstreamer1.0-vexlopi/libgstvexlopisrc.so";

std::string PathOf(void* handle)
{
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        return map->l_name;
    return "?";
}

bool LoadCameraLibrary()
{
    if (void* library = dlopen(kCameraLibrary, RTLD_NOW | RTLD_GLOBAL)) {
        GST_INFO("camera library: %s, found by the system's loader", PathOf(library).c_str());
        return true;
    }
    GST_INFO("the system's loader finds no %s (%s)", kCameraLibrary, dlerror());
    if (void* library = dlopen(VEXLO_SIMULATED_LIBRARY, RTLD_NOW | RTLD_GLOBAL)) {
        GST_INFO("camera library: %s, the simulated camera of vexlopi-example", PathOf(library).c_str());
        return true;
    }
    GST_ERROR("no camera library: the system's loader finds no %s, and the simulated one is not loadable (%s); "
              "vexlopisrc is offered once one is installed",
              kCameraLibrary, dlerror());
    return false;
}

// The element module's path, from where this plugin itself was loaded.
std::string ElementModulePath()
{
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&ElementModulePath), &self) == 0 || !self.dli_fname)
        return {};
    char real[PATH_MAX];
    if (!realpath(self.dli_fname, real))
        return {};
    std::string path = real;
    path.erase(path.rfind('/') + 1);
    return path + kElementModule;
}

// What decides which camera library loads: LD_LIBRARY_PATH, the loader's cache (which
// ldconfig rewrites when a library is installed), the system's library folders and the
// simulated library's.
void DependOnTheCameraLibrary(GstPlugin* plugin)
{
    static const gchar* variables[] = {"LD_LIBRARY_PATH", nullptr};
    static const gchar* folders[] = {"/etc",
                                     "/usr/local/lib",
                                     "/lib/" VEXLO_MULTIARCH,
                                     "/usr/lib/" VEXLO_MULTIARCH,
                                     "/lib",
                                     "/usr/lib",
                                     VEXLO_SIMULATED_LIBRARY_DIR,
                                     nullptr};
    static const gchar* names[] = {kCameraLibrary, "ld.so.cache", nullptr};
    gst_plugin_add_dependency(plugin, variables, folders, names, GST_PLUGIN_DEPENDENCY_FLAG_NONE);
}

gboolean plugin_init(GstPlugin* plugin)
{
    GST_DEBUG_CATEGORY_INIT(vexlopi_debug, "vexlopi", 0, "the vexlopi plugin's loading");
    DependOnTheCameraLibrary(plugin);
    if (!LoadCameraLibrary())
        return TRUE;  // no element, but asked again when a camera library comes
    const std::string path = ElementModulePath();
    void* element = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!element) {
        GST_ERROR("the element's module %s is not loadable (%s)", path.c_str(), dlerror());
        return FALSE;
    }
    using Register = gboolean (*)(GstPlugin*);
    const auto registerElements = reinterpret_cast<Register>(dlsym(element, "vexlopi_register_elements"));
    if (!registerElements) {
        GST_ERROR("%s has no vexlopi_register_elements", path.c_str());
        return FALSE;
    }
    return registerElements(plugin);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vexlopi, "Vexlo USB line-scan cameras", plugin_init,
                  VEXLO_VERSION, "MIT/X11", "gstreamer1.0-vexlopi", "https://vexlo.invalid/")
