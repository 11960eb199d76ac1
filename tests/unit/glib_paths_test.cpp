// Where the system paths (GLib on Linux) finds the data and downloads folders. GLib reads
// the XDG settings once per process, so this is the only test here that may
// touch GLib, and it sets the environment before the first call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <glib.h>

#include "platform/platform.h"
#include "command_fixtures.h"

namespace lumid::test {
namespace {

TEST(GlibPaths, FollowTheUsersXdgFoldersAndFallBackToHomeDownloads) {
    TempDir home;
    fs::create_directories(home / ".config");
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    // No downloads folder configured: the usual one in the home folder.
    write_file(home / ".config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");

    const platform::SystemPaths paths;
    EXPECT_EQ(paths.app_data_dir().path, home / "data" / "com.lumid.skills");
    EXPECT_EQ(paths.download_dir().path, home / "Downloads");

    // (GLib keeps a folder it once found across reloads, hence this order.)
    write_file(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Tanzilat\"\n");
    g_reload_user_special_dirs_cache();
    EXPECT_EQ(paths.download_dir().path, home / "Tanzilat");
    // Nothing is created by asking.
    EXPECT_FALSE(fs::exists(home / "data"));
    EXPECT_FALSE(fs::exists(home / "Downloads"));
}

}  // namespace
}  // namespace lumid::test
