#include <gtest/gtest.h>

#include <string>

#include "torvan/downloads.h"

namespace velto {
namespace {

struct NameCase {
  std::string filename;
  std::string name;  // expected cleaned name, empty when an error is expected
  std::string error;  // expected error text
};

class InstallerName : public ::testing::TestWithParam<NameCase> {};

TEST_P(InstallerName, CleansOrRefuses) {
  const NameCase& c = GetParam();
  auto r = sanitize_installer_name(c.filename);
  if (c.error.empty()) {
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*r, c.name);
  } else {
    ASSERT_FALSE(r.ok()) << *r;
    EXPECT_EQ(r.error().message, c.error);
  }
}

const std::string BAD = "bad installer name";
const std::string KIND = "unsupported installer kind";

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerName,
    ::testing::Values(
        NameCase{"../../x/Setup (1).EXE", "Setup1.EXE", ""},
        NameCase{"C:\\Users\\a\\app.AppImage", "app.AppImage", ""}, NameCase{"....", "", BAD},
        NameCase{"", "", BAD}, NameCase{"dir/", "", BAD},
        NameCase{std::string(125, 'a') + ".exe", "", BAD},  // 129 bytes
        NameCase{std::string(124, 'a') + ".exe", std::string(124, 'a') + ".exe", ""},  // 128
        NameCase{"report.pdf", "", KIND},
        NameCase{"\xD8\xA8\xD8\xB1\xD9\x86\xD8\xA7\xD9\x85\xD9\x87.deb", "", KIND},  // non-ASCII
        NameCase{"app.deb.", "app.deb", ""}, NameCase{"..app.msi..", "app.msi", ""},
        NameCase{"a/b\\c/../pkg_1-2.Deb", "pkg_1-2.Deb", ""},
        NameCase{"tool.appimage", "tool.appimage", ""}, NameCase{"x.exe\x01\x7f", "x.exe", ""},
        NameCase{"x.exe/", "", BAD}, NameCase{std::string(10000, 'z') + ".exe", "", BAD},
        // Dropped characters inside the name close up; what stays must still end well.
        NameCase{"se tup.e xe", "setup.exe", ""}, NameCase{"setup.exe.txt", "", KIND}));

}  // namespace
}  // namespace velto
