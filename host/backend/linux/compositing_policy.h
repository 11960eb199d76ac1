// Whether WebKit composites the page on the GPU: chosen once per start from
// what the machine offers.
#pragma once

#include <filesystem>
#include <string_view>

#include <webkit2/webkit2.h>

namespace lumid::backend {

// True when the folder holds a DRM render node (renderD*) that this user can open.
bool has_usable_render_node(const std::filesystem::path& dri_dir);

// True for the names Mesa gives its software renderers (llvmpipe, softpipe, swrast ...).
bool is_software_driver(std::string_view driver_name);

// Whether the machine has a GPU: a usable render node with a hardware driver
// behind it (or a driver that cannot tell). Asked once, before GTK starts.
bool machine_has_gpu();

// Without a GPU, GTK and WebKit are told before they start that no OpenGL is
// to be had, so that neither loads and initialises a software renderer only
// to find out (about 40 ms of every start); programs the window launches get
// none of this. Before GTK starts and before any thread.
void prepare_toolkits_for(bool has_gpu);

// Without a GPU the page is never composited: compositing through a software
// renderer costs more than half a second of the first paint and about 90 MiB.
// With a GPU WebKit's default stays.
void choose_compositing(WebKitSettings* settings, bool has_gpu);

}  // namespace lumid::backend
