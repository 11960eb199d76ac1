#include "backend/linux/compositing_policy.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <system_error>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "platform/posix/toolkit_environment.h"

namespace lumid::backend {
namespace {

bool has_extension(const char* list, std::string_view name) {
    if (!list) return false;
    for (std::string_view rest(list); !rest.empty();) {
        const std::size_t end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// What EGL renders with behind the render nodes: true when at least one
// node has a hardware driver, or when EGL cannot tell (a driver that is not
// Mesa's answers none of these questions, and is taken at its word).
// Only device enumeration and display initialisation: no context, no surface.
bool render_nodes_have_hardware_driver() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_EXT_device_enumeration") || !has_extension(client, "EGL_EXT_platform_device")) {
        return true;
    }
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    auto platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    auto driver_name = reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
    if (!query_devices || !device_string || !platform_display) return true;

    std::array<EGLDeviceEXT, 16> devices{};
    EGLint count = 0;
    if (!query_devices(static_cast<EGLint>(devices.size()), devices.data(), &count)) return true;
    bool unknown = false;
    for (EGLint i = 0; i < count; ++i) {
        EGLDeviceEXT device = devices[static_cast<std::size_t>(i)];
        if (has_extension(device_string(device, EGL_EXTENSIONS), "EGL_MESA_device_software")) continue;
        if (!has_extension(device_string(device, EGL_EXTENSIONS), "EGL_EXT_device_drm_render_node")) {
            unknown = true;
            continue;
        }
        if (!device_string(device, EGL_DRM_RENDER_NODE_FILE_EXT)) continue;
        EGLDisplay display = platform_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
        if (display == EGL_NO_DISPLAY) continue;
        if (!eglInitialize(display, nullptr, nullptr)) continue;
        // Mesa names the driver it loaded; a node it cannot drive gets a software one.
        const char* name = driver_name ? driver_name(display) : nullptr;
        const bool hardware = !name || !is_software_driver(name);
        eglTerminate(display);
        if (hardware) return true;
    }
    return unknown;
}

}  // namespace

bool has_usable_render_node(const std::filesystem::path& dri_dir) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind("renderD", 0) != 0) continue;
        const int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        ::close(fd);
        return true;
    }
    return false;
}

bool is_software_driver(std::string_view driver_name) {
    for (std::string_view software : {"swrast", "kms_swrast", "llvmpipe", "softpipe"}) {
        if (driver_name == software) return true;
    }
    return false;
}

bool machine_has_gpu() { return has_usable_render_node("/dev/dri") && render_nodes_have_hardware_driver(); }

void prepare_toolkits_for(bool has_gpu) {
    if (has_gpu) return;
    // GTK 3 would open GLX to choose its visuals; WebKit would create an EGL
    // display and a GL context to check what compositing it could do.
    platform::set_toolkit_variable("GDK_GL", "disable");
    platform::set_toolkit_variable("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
}

void choose_compositing(WebKitSettings* settings, bool has_gpu) {
    if (has_gpu) return;
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace lumid::backend
