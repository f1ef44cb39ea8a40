// A VMDK descriptor's extent lines, as qemu-img and VMware write them, and
// those that are refused with their reason.
#include "disk/vmdk_descriptor.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kotune {
namespace {

// Feeds small VMDK descriptors to `vmdk_extents` and compares what comes back with a table of
// expected results. Each row supplies only the extent lines. The parameterized test wraps them in
// a fixed header and disk database, then checks either the extents, flattened to text by `shown`,
// or the exact refusal message. A separate test covers `vmdk_names_parent`, which needs no
// extents.
std::string shown(const std::vector<VmdkExtent>& extents) {
  std::ostringstream out;
  for (const VmdkExtent& e : extents) {
    const char* kind = e.kind == VmdkExtentKind::flat ? "FLAT" : e.kind == VmdkExtentKind::sparse ? "SPARSE" : "ZERO";
    // The brackets keep an empty file name visible: a ZERO extent of 50 sectors prints as "ZERO 50
    // [] 0".
    out << kind << " " << e.sectors << " [" << e.file << "] " << e.offset << "\n";
  }
  return out.str();
}

struct DescriptorCase {
  const char* name;
  const char* lines;     // after the descriptor's header
  const char* extents;   // as shown(), or empty when refused
  // Empty means the lines must be accepted; otherwise the whole message has to match, including
  // the quoted line.
  const char* error;
};

// SeveralKinds also mixes in a CRLF ending, an indented line and a file name with a space, and
// expects offset 0 where a line gives none.
const DescriptorCase kCases[] = {
    {"QemuFlat", "RW 8192 FLAT \"mf-flat.vmdk\" 0\n", "FLAT 8192 [mf-flat.vmdk] 0\n", ""},
    {"SeveralKinds",
     "RW 100 FLAT \"a.vmdk\" 7\r\n  RW 50 ZERO\nRW 4096 SPARSE \"b-s001.vmdk\"\nRW 10 FLAT \"with space.vmdk\"\n",
     "FLAT 100 [a.vmdk] 7\nZERO 50 [] 0\nSPARSE 4096 [b-s001.vmdk] 0\nFLAT 10 [with space.vmdk] 0\n", ""},
    {"ReadOnly", "RDONLY 8 FLAT \"a.vmdk\" 0\n", "",
     "its extent line \"RDONLY 8 FLAT \"a.vmdk\" 0\" marks the extent RDONLY, which a write may not go into"},
    {"EsxKind", "RW 8 VMFSSPARSE \"a.vmdk\"\n", "",
     "its extent line \"RW 8 VMFSSPARSE \"a.vmdk\"\" is of the kind VMFSSPARSE, which is not read here"},
    {"ElsewhereFile", "RW 8 FLAT \"../a.vmdk\" 0\n", "",
     "its extent line \"RW 8 FLAT \"../a.vmdk\" 0\" names a file outside the descriptor's folder, which is not read"},
    {"AbsoluteFile", "RW 8 FLAT \"/dev/sda\" 0\n", "",
     "its extent line \"RW 8 FLAT \"/dev/sda\" 0\" names a file outside the descriptor's folder, which is not read"},
    {"NoSize", "RW FLAT \"a.vmdk\" 0\n", "", "its extent line \"RW FLAT \"a.vmdk\" 0\" cannot be read"},
    {"Unquoted", "RW 8 FLAT a.vmdk 0\n", "", "its extent line \"RW 8 FLAT a.vmdk 0\" names no file"},
    {"BadOffset", "RW 8 FLAT \"a.vmdk\" -1\n", "",
     "its extent line \"RW 8 FLAT \"a.vmdk\" -1\" gives an offset that cannot be read"},
    {"None", "", "", "its descriptor names no extent"},
};

class VmdkDescriptor : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(VmdkDescriptor, ExtentsReadOrRefused) {
  const DescriptorCase& c = GetParam();
  // With the empty lines of None, only comments and key=value settings remain, and none of them
  // may count as an extent.
  std::string text = std::string("# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                                 "createType=\"monolithicFlat\"\n\n# Extent description\n") +
                     c.lines + "\n# The Disk Data Base\n#DDB\nddb.adapterType = \"ide\"\n";
  std::vector<VmdkExtent> extents;
  std::string error;
  bool read = vmdk_extents(text, extents, error);
  EXPECT_EQ(read, std::string(c.error).empty());
  EXPECT_EQ(error, c.error);
  // After a refusal the contents of `extents` are left unchecked, so the refused rows keep theirs
  // empty.
  if (read) {
    EXPECT_EQ(shown(extents), c.extents);
  }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Lines, VmdkDescriptor, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A parentCID of ffffffff stands for no parent, yet a file name hint beside it still counts,
// unless commented out.
TEST(VmdkDescriptor, NamesAParentByItsIdOrItsFile) {
  EXPECT_FALSE(vmdk_names_parent("parentCID=ffffffff\n"));
  EXPECT_TRUE(vmdk_names_parent("parentCID=1234abcd\n"));
  EXPECT_TRUE(vmdk_names_parent("parentCID=ffffffff\nparentFileNameHint=\"base.vmdk\"\n"));
  EXPECT_FALSE(vmdk_names_parent("# parentFileNameHint=\"base.vmdk\"\n"));
}

}  // namespace
}  // namespace kotune
