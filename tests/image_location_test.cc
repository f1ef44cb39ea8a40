// What --image=IMAGE[@@OFFSET][::DIR] names, DIR in either console encoding.
#include <gtest/gtest.h>

#include "disk/image_location.h"

namespace kotune {
namespace {

// Runs tables of texts through parse_image_location and a few strings through
// parse_partition_number. A text it accepts is compared part by part: image name, byte offset and
// directory names, the names in code page 932 whichever encoding came in. A text it refuses must
// give its exact message. The names are joined with each in <>, so that their borders show:
// <DOS><KO> differs from <DOSKO>, and no names give an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += "<" + name + ">";
  return out;
}

TEST(ImageLocation, Parses) {
  struct Case {
    const char* text;
    Encoding encoding;
    std::string image;
    // Empty when the text has no @@ part, which differs from the offset 0 that "a@@b.img@@0"
    // gives. There the last @@ divides, and the image name keeps the first.
    std::optional<std::uint64_t> offset;
    std::string dir;  // the names, each in <>
  };
  // In "a//./b/../c" the empty name and "." drop out and ".." takes b away, which leaves a and c.
  // A ".." with no name before it leaves the list empty.
  const Case cases[] = {
      {"disk.img", Encoding::cp932, "disk.img", {}, ""},
      {"disk.img::", Encoding::cp932, "disk.img", {}, ""},
      {"disk.img::/", Encoding::cp932, "disk.img", {}, ""},
      {"disk.img::DOS/KO", Encoding::cp932, "disk.img", {}, "<DOS><KO>"},
      {"disk.img::\\DOS\\KO\\", Encoding::cp932, "disk.img", {}, "<DOS><KO>"},
      {"disk.img::a//./b/../c", Encoding::cp932, "disk.img", {}, "<a><c>"},
      {"disk.img::..", Encoding::cp932, "disk.img", {}, ""},
      {"disk.img@@32256", Encoding::cp932, "disk.img", 32256, ""},
      {"disk.img@@64K::KO", Encoding::cp932, "disk.img", 65536, "<KO>"},
      {"disk.img@@1M", Encoding::cp932, "disk.img", 1048576, ""},
      {"a@@b.img@@0", Encoding::cp932, "a@@b.img", 0, ""},
      {"dir::x/disk.img::KO", Encoding::cp932, "dir::x/disk.img", {}, "<KO>"},
      // Code page 932 as given: 0x5C as a second byte separates nothing.
      {"d.img::\x95\x5C/\x83\x5C\x83\x74\x83\x67", Encoding::cp932, "d.img", {},
       "<\x95\x5C><\x83\x5C\x83\x74\x83\x67>"},
      // UTF-8 converted; its separators are always ASCII.
      {"d.img::\xE8\xA1\xA8\\\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88", Encoding::utf8, "d.img", {},
       "<\x95\x5C><\x83\x5C\x83\x74\x83\x67>"},
      {"d.img::\xE5\xAE\x87", Encoding::utf8, "d.img", {}, "<\x89\x46>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    std::optional<ImageLocation> location = parse_image_location(c.text, c.encoding, error);
    // Must end the test on a refusal, since the lines below dereference location.
    ASSERT_TRUE(location) << error;
    EXPECT_EQ(location->image, c.image);
    EXPECT_EQ(location->offset, c.offset);
    EXPECT_EQ(joined(location->dir), c.dir);
  }
}

TEST(ImageLocation, Refuses) {
  struct Case {
    const char* text;
    Encoding encoding;
    std::string error;
  };
  // 17179869184G is 2^34 times 2^30, so 2^64, one more than 64 bits hold: the multiple can
  // overflow where the digits alone do not. In the last row 0x5C is a plain backslash, as the text
  // is read as UTF-8, so the name refused is the lone 0x95.
  const Case cases[] = {
      {"::KO", Encoding::cp932, "no image file named before '::KO'"},
      {"@@512", Encoding::cp932, "no image file named before '@@512'"},
      {"d.img@@", Encoding::cp932, "'' after @@ is no byte offset (digits, with K, M or G for binary multiples)"},
      {"d.img@@0x200", Encoding::cp932, "'0x200' after @@ is no byte offset (digits, with K, M or G for binary multiples)"},
      {"d.img@@99999999999999999999", Encoding::cp932,
       "'99999999999999999999' after @@ is no byte offset (digits, with K, M or G for binary multiples)"},
      {"d.img@@17179869184G", Encoding::cp932,
       "'17179869184G' after @@ is no byte offset (digits, with K, M or G for binary multiples)"},
      {"d.img::\xE2\x82\xAC\xF0\x9F\x98\x80", Encoding::utf8,
       "the directory name '\xE2\x82\xAC\xF0\x9F\x98\x80' holds a character that code page 932 has no code for"},
      {"d.img::\x95\x5C", Encoding::utf8, "the directory name '\x95' is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(parse_image_location(c.text, c.encoding, error));
    EXPECT_EQ(error, c.error);
  }
}

// 999 is the largest number taken and 1000 the first refused.
TEST(ImageLocation, PartitionNumber) {
  EXPECT_EQ(parse_partition_number("1"), 1u);
  EXPECT_EQ(parse_partition_number("12"), 12u);
  EXPECT_EQ(parse_partition_number("999"), 999u);
  for (const char* wrong : {"", "0", "00", "1000", "-1", "1a", " 1", "+1"}) {
    EXPECT_EQ(parse_partition_number(wrong), std::nullopt) << wrong;
  }
}

}  // namespace
}  // namespace kotune
