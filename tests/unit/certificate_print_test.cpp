// The certificate's PDF goes to a free name in the downloads folder: anything
// at a name takes it, a symbolic link that points nowhere included (printing
// through it would create a file wherever it points).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backend/linux/certificate_print.h"
#include "command_fixtures.h"

namespace lumid::test {
namespace {

const std::string kName = backend::kCertificatePdfName;
std::string numbered(int n) { return "شهادة-لوميد (" + std::to_string(n) + ").pdf"; }

TEST(CertificatePdfName, IsTheFirstNameAtWhichNothingExists) {
    TempDir folder;
    EXPECT_EQ(backend::free_pdf_path(folder.path()), folder / kName);

    write_file(folder / kName, "earlier");
    EXPECT_EQ(backend::free_pdf_path(folder.path()), folder / numbered(2));

    fs::create_directory(folder / numbered(2));
    EXPECT_EQ(backend::free_pdf_path(folder.path()), folder / numbered(3));
}

TEST(CertificatePdfName, ADanglingSymbolicLinkTakesItsName) {
    TempDir folder;
    TempDir elsewhere;
    const fs::path outside = elsewhere / "planted.pdf";
    fs::create_symlink(outside, folder / kName);
    ASSERT_FALSE(fs::exists(folder / kName));  // the link points nowhere
    EXPECT_EQ(backend::free_pdf_path(folder.path()), folder / numbered(2));

    // A numbered name held by one as well, and a link to a folder.
    fs::create_symlink(elsewhere / "missing-folder", folder / numbered(2));
    fs::create_symlink(elsewhere.path(), folder / numbered(3));
    EXPECT_EQ(backend::free_pdf_path(folder.path()), folder / numbered(4));
    EXPECT_FALSE(fs::exists(outside));
}

TEST(CertificatePdfName, NoneWhenEveryNameIsTaken) {
    TempDir folder;
    write_file(folder / kName, "");
    for (int n = 2; n <= 100; ++n) fs::create_symlink(folder / "nowhere", folder / numbered(n));
    EXPECT_EQ(backend::free_pdf_path(folder.path()), std::nullopt);
    fs::remove(folder / numbered(100));
    EXPECT_EQ(backend::free_pdf_path(folder.path()), folder / numbered(100));
}

}  // namespace
}  // namespace lumid::test
