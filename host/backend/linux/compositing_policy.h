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

// Without a GPU (no usable render node, or only a software renderer behind it)
// the page is never composited: compositing through a software renderer costs
// more than half a second of the first paint and about 90 MiB. With a GPU
// WebKit's default stays.
void choose_compositing(WebKitSettings* settings);

}  // namespace lumid::backend
