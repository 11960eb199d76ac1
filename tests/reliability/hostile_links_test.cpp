// The platform links of the hostile content package (tests/fixtures/
// hostile-links.txt, also read by tests/browser/hostile-content.test.mjs): the
// page hands each to open_url unchanged, and the host's real rule must refuse
// every one of them, opening nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "command_fixtures.h"
#include "commands/url_policy.h"
#include "expected_texts.h"

namespace lumid::test {
namespace {

std::vector<std::string> hostile_links() {
    std::ifstream file(LUMID_HOSTILE_LINKS_FILE);
    std::vector<std::string> links;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty()) links.push_back(line);
    }
    return links;
}

TEST(HostileLinks, TheHostRefusesEveryLinkOfTheHostilePackage) {
    const auto links = hostile_links();
    ASSERT_GE(links.size(), 5u) << "cannot read " << LUMID_HOSTILE_LINKS_FILE;
    FakeApp app;
    for (const auto& url : links) {
        EXPECT_FALSE(commands::is_allowed_url(url)) << url;
        const shell::CommandReply reply = app.call("open_url", {{"url", url}});
        EXPECT_FALSE(reply.ok) << url;
        EXPECT_EQ(reply.error, expected::kUrlRefused) << url;
    }
    EXPECT_TRUE(app.opener_.opened.empty());
}

}  // namespace
}  // namespace lumid::test
