// How the program decides whether the machine has a GPU for WebKit's compositing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "backend/linux/compositing_policy.h"
#include "command_fixtures.h"

namespace lumid::test {
namespace {

TEST(CompositingPolicy, ARenderNodeCountsOnlyWhenItIsThereAndCanBeOpened) {
    TempDir dri;
    EXPECT_FALSE(backend::has_usable_render_node(dri.path() / "missing"));
    EXPECT_FALSE(backend::has_usable_render_node(dri.path()));  // an empty folder
    // A display card's primary node is no render node.
    write_file(dri / "card0", "");
    EXPECT_FALSE(backend::has_usable_render_node(dri.path()));
    write_file(dri / "renderD128", "");
    if (::geteuid() != 0) {
        // Without the right to open it (root opens anything).
        ::chmod((dri / "renderD128").c_str(), 0);
        EXPECT_FALSE(backend::has_usable_render_node(dri.path()));
        ::chmod((dri / "renderD128").c_str(), 0600);
    }
    EXPECT_TRUE(backend::has_usable_render_node(dri.path()));
}

TEST(CompositingPolicy, MesasSoftwareRenderersAreNoGpu) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "kms_swrast"}) {
        EXPECT_TRUE(backend::is_software_driver(name)) << name;
    }
    for (const char* name : {"iris", "i965", "radeonsi", "nouveau", "virtio_gpu", "zink", ""}) {
        EXPECT_FALSE(backend::is_software_driver(name)) << name;
    }
}

}  // namespace
}  // namespace lumid::test
