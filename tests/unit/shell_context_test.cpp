// The application's context: identity, window, security policy, permissions.
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/security_policy.h"

namespace {

TEST(SecurityPolicy, ListsTheDirectivesInOrder) {
    // Compares the full string, so order and spacing count. The given origin appears in
    // connect-src alone; inline styles are allowed in style attributes, while scripts stay limited
    // to 'self'.
    EXPECT_EQ(lumid::app::content_security_policy("http://updates.lumid.invalid"),
              "default-src 'self'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; "
              "img-src 'self' data:; font-src 'self'; connect-src 'self' http://updates.lumid.invalid; "
              "media-src 'none'; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(AppContext, DeclaresIdentityWindowAndPolicyOfThisBuild) {
    const auto context = lumid::app::make_context();
    EXPECT_EQ(context.identity.product_name, "لوميد · رحلة المهارات");
    EXPECT_EQ(context.identity.version, "0.1.2");
    EXPECT_EQ(context.identity.identifier, "com.lumid.skills");
    EXPECT_EQ(context.identity.description, "لوميد · رحلة المهارات — تطبيق تعليمي خيري مجاني، صدقة جارية عن روح الوالدين");

    // An ASSERT, since front() on an empty list is undefined behaviour.
    ASSERT_EQ(context.windows.size(), 1u);
    const auto& window = context.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "lumid://localhost/index.html");
    EXPECT_EQ(window.title, context.identity.product_name);
    EXPECT_EQ(window.width, 1100);
    EXPECT_EQ(window.height, 760);
    EXPECT_EQ(window.min_width, 720);
    EXPECT_EQ(window.min_height, 540);
    EXPECT_TRUE(window.resizable);
    EXPECT_FALSE(window.centered);
    EXPECT_FALSE(window.zoom_hotkeys);

    // The policy is built from the same origin that the config script carries, so the page may
    // connect to the address it is given.
    EXPECT_EQ(context.security_policy, lumid::app::content_security_policy(LUMID_TEST_UPDATE_ORIGIN));
    EXPECT_EQ(context.permissions.size(), 9u);
}

}  // namespace
