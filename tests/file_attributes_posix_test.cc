// What Ko.exe carries besides its bytes, owner and mode: its ACL, its
// extended attributes and its file capability, kept through a rewrite; a
// default ACL of the directory that never widens who may read it; what a new
// file cannot be given leaves Ko.exe to be patched in place.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "target/config_block.h"
#include "support/attributes.h"
#include "support/faulty_file_system.h"
#include "support/fuse_mount.h"
#include "support/host_tools.h"
#include "support/rewrite_runs_posix.h"
#include "support/test_support.h"

namespace kotune::test {
namespace {

// A user that no file here belongs to, named in ACLs.
constexpr uid_t kOutsider = 4321;

// Everything a rewrite must keep but the bytes and the time.
struct Kept {
  std::string attributes;
  std::string acl;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;

  bool operator==(const Kept&) const = default;
};

void PrintTo(const Kept& k, std::ostream* out) {
  *out << "owner " << k.owner << ", group " << k.group << ", mode " << std::oct << k.mode << std::dec << "\n"
       << k.acl << k.attributes;
}

Kept kept_of(const std::string& path) {
  struct stat st = stat_of(path);
  return {attributes_of(path), acl_of(path), st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

// Where the attributes are tried: the disk the scratch directories are on,
// and a tmpfs.
struct Place {
  const char* name;
  const char* base;  // null: TMPDIR's
};
const Place kPlaces[] = {{"Disk", nullptr}, {"Tmpfs", "/dev/shm"}};

TempDir dir_in(const Place& place) { return place.base != nullptr ? TempDir(place.base) : TempDir(); }

// What a case gives Ko.exe before the run, by the tools a user would use.
struct AttributeCase {
  const char* name;
  std::vector<std::vector<std::string>> setters;  // "{}" stands for Ko.exe
  mode_t mode;                                    // set first; an ACL's mask then sets its group bits
  bool needs_root = false;
  bool hard_link = false;  // then patched in place
  const char* acl = nullptr;  // what getfacl shows afterwards, when not the plain mode
};

void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kNarrowAcl = {"setfacl", "-m", "u:1234:rw-,g::r--,g:5678:r--,m::rw-", "{}"};
const char* kNarrowAclText = "user::rw-\nuser:1234:rw-\ngroup::r--\ngroup:5678:r--\nmask::rw-\nother::---\n\n";
const char* kNarrowAclExecutableText =
    "user::rwx\nuser:1234:rw-\ngroup::r--\ngroup:5678:r--\nmask::rw-\nother::---\n\n";
const std::vector<std::string> kUserAttributes = {"setfattr", "-n", "user.comment", "-v", "DOS disk", "{}"};
const std::vector<std::string> kBinaryAttribute = {"setfattr", "-n", "user.binary", "-v", "0x00ff0a", "{}"};
const std::vector<std::string> kTrusted = {"setfattr", "-n", "trusted.kotune", "-v", "kept", "{}"};
const std::vector<std::string> kCapability = {"setcap", "cap_net_raw+ep", "{}"};

const AttributeCase kAttributeCases[] = {
    {"NamedAclEntries", {kNarrowAcl}, 0640, false, false, kNarrowAclText},
    {"UserAttributes", {kUserAttributes, kBinaryAttribute}, 0644},
    {"TrustedAttribute", {kTrusted}, 0644, true},
    {"Capability", {kCapability}, 0755, true},
    {"CapabilityOnASetUidFile", {kCapability}, 04755, true},
    {"Everything", {kNarrowAcl, kUserAttributes, kBinaryAttribute, kTrusted, kCapability}, 02750, true, false,
     kNarrowAclExecutableText},
    {"HardLinkedEverything", {kNarrowAcl, kUserAttributes, kBinaryAttribute, kTrusted, kCapability}, 06750, true,
     true, kNarrowAclExecutableText},
};

bool apply(const std::vector<std::vector<std::string>>& setters, const std::string& file) {
  for (std::vector<std::string> argv : setters) {
    for (std::string& arg : argv) {
      if (arg == "{}") arg = file;
    }
    if (!run_setter(argv)) return false;
  }
  return true;
}

// Ko.exe as a case has it before the run: its mode, its attributes, a second
// link where asked, an old time; and what the run must leave as it is.
struct Before {
  Kept kept;
  ino_t inode = 0;
  std::vector<std::string> names;
};

void set_up(const TempDir& dir, const std::string& ko, mode_t mode,
            const std::vector<std::vector<std::string>>& setters, bool hard_link, Before& before) {
  ASSERT_EQ(chmod(ko.c_str(), mode), 0);
  ASSERT_TRUE(apply(setters, ko));
  if (hard_link) {
    ASSERT_EQ(link(ko.c_str(), dir.file("Other.exe").c_str()), 0);
  }
  set_file_time(ko, kOldTime);
  before = {kept_of(ko), stat_of(ko).st_ino, list_dir(dir.path())};
}

class Attributes : public ::testing::TestWithParam<std::tuple<Place, AttributeCase>> {};

TEST_P(Attributes, AreKeptExactly) {
  const auto& [place, c] = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "only root may set trusted attributes and capabilities";
  if (std::string missing = missing_tool({{"setcap"}, "libcap2-bin"}); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir = dir_in(place);
  if (std::string why = attributes_unavailable(dir.path()); !why.empty()) GTEST_SKIP() << why;
  SampleExe sample = write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  Before before;
  ASSERT_NO_FATAL_FAILURE(set_up(dir, ko, c.mode, c.setters, c.hard_link, before));

  Outcome outcome = run_binary(kReset.args, dir.path());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, reset_done());
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(read_file(ko) == with_block(sample, expected_default_block()));
  EXPECT_EQ(kept_of(ko), before.kept);
  if (c.acl != nullptr) {
    EXPECT_EQ(acl_of(ko), c.acl);
  }
  EXPECT_EQ(stat_of(ko).st_ino == before.inode, c.hard_link);
  EXPECT_EQ(list_dir(dir.path()), before.names);
}

std::string place_and_case(const ::testing::TestParamInfo<std::tuple<Place, AttributeCase>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Rewrite, Attributes,
                         ::testing::Combine(::testing::ValuesIn(kPlaces), ::testing::ValuesIn(kAttributeCases)),
                         place_and_case);

// --- A directory with a default ACL -----------------------------------------

// Whether the outsider may open `path` for reading, as the kernel decides.
bool outsider_reads(const std::string& path) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kOutsider, kOutsider, kOutsider) != 0 ||
        setresuid(kOutsider, kOutsider, kOutsider) != 0) {
      _exit(2);
    }
    _exit(open(path.c_str(), O_RDONLY | O_NONBLOCK) >= 0 ? 0 : 1);
  }
  int status = wait_child(pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) throw std::runtime_error("cannot become the outsider");
  return WEXITSTATUS(status) == 0;
}

struct DefaultAclCase {
  const char* name;
  std::vector<std::vector<std::string>> setters;  // Ko.exe's own, before the directory gets its default ACL
  mode_t mode;
  const char* acl;  // Ko.exe's afterwards, as getfacl shows it
};

void PrintTo(const DefaultAclCase& c, std::ostream* out) { *out << c.name; }

class DefaultAcl : public ::testing::TestWithParam<std::tuple<Place, DefaultAclCase>> {};

// A default ACL that would let the outsider read any new file: the new
// Ko.exe ends with the old one's ACL (none, or its own) and mode, and no
// file of the run may be read by the outsider at any call of it.
TEST_P(DefaultAcl, NeverWidensWhoMayReadKoExe) {
  const auto& [place, c] = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "only root may try the outsider's access";
  TempDir dir = dir_in(place);
  if (std::string why = attributes_unavailable(dir.path()); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  SampleExe sample = write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  ASSERT_EQ(chmod(ko.c_str(), c.mode), 0);
  ASSERT_TRUE(apply(c.setters, ko));
  ASSERT_TRUE(run_setter({"setfacl", "-d", "-m", "u:4321:rw-,g::rw-,o::r--", dir.path()}));
  set_file_time(ko, kOldTime);
  // What the default ACL gives a file made without it in mind.
  int control = open(dir.file("control").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(control, 0);
  close(control);
  ASSERT_TRUE(outsider_reads(dir.file("control")));
  ASSERT_FALSE(outsider_reads(ko));
  const Kept before = kept_of(ko);

  std::vector<std::string> readable;
  FaultyFileSystem fs;
  fs.inject({.before =
                 [&] {
                   for (const std::string& name : list_dir(dir.path())) {
                     if (name != "control" && outsider_reads(dir.file(name))) {
                       readable.push_back(name + " before " + fs.calls().back().text);
                     }
                   }
                 },
             .every = true});
  Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, reset_done());
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(read_file(ko) == with_block(sample, expected_default_block()));
  EXPECT_EQ(readable, std::vector<std::string>{});
  EXPECT_FALSE(outsider_reads(ko));
  EXPECT_EQ(kept_of(ko), before);
  EXPECT_EQ(acl_of(ko), c.acl);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ko.exe", "control"}));
}

std::string place_and_acl(const ::testing::TestParamInfo<std::tuple<Place, DefaultAclCase>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(
    Rewrite, DefaultAcl,
    ::testing::Combine(
        ::testing::ValuesIn(kPlaces),
        ::testing::Values(
            DefaultAclCase{"KoExeWithoutAcl", {}, 0640, "user::rw-\ngroup::r--\nother::---\n\n"},
            DefaultAclCase{"KoExeWithItsOwnAcl",
                           {{"setfacl", "-m", "u:1234:r--", "{}"}},
                           0600,
                           "user::rw-\nuser:1234:r--\ngroup::---\nmask::r--\nother::---\n\n"})),
    place_and_acl);

// --- What a new file cannot be given ---------------------------------------

// A file system that lists Ko.exe's attribute but takes none on a new file,
// or takes it and drops it: Ko.exe is patched in place, said on standard
// error, and keeps it.
TEST(Rewrite, AnAttributeANewFileCannotTakeLeavesKoExeToBePatchedInPlace) {
  struct Case {
    const char* name;
    Fault fault;
    const char* cause;
  };
  const Case cases[] = {
      {"not supported", {.only = Call::set_attribute, .error = ENOTSUP, .every = true}, ": Operation not supported"},
      {"not permitted", {.only = Call::set_attribute, .error = EPERM, .every = true}, ": Operation not permitted"},
      // The new file's attributes are read before and after it is given them.
      {"dropped", {.at = 2, .only = Call::list_attributes, .error = 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (std::string why = attributes_unavailable(dir.path()); !why.empty()) GTEST_SKIP() << why;
    SampleExe sample = write_sample_exe(dir);
    const std::string ko = dir.file("Ko.exe");
    ASSERT_TRUE(set_attribute(ko, "user.comment", "DOS disk"));
    set_file_time(ko, kOldTime);
    const Kept before = kept_of(ko);
    const ino_t inode = stat_of(ko).st_ino;
    FaultyFileSystem fs;
    Fault fault = c.fault;
    if (fault.error == 0) {
      // Gone from the new file as soon as it was set.
      fault.before = [&] {
        for (const std::string& name : list_dir(dir.path())) {
          if (name.starts_with(".kotune-")) removexattr(dir.file(name).c_str(), "user.comment");
        }
      };
    }
    fs.inject(fault);

    Outcome outcome = run_in_process(kReset.args, dir.path(), {.file_system = &fs});

    EXPECT_TRUE(fs.struck());
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, reset_done());
    std::string what = fault.error == 0 ? "a new file does not keep its extended attribute user.comment"
                                        : "a new file cannot be given its extended attribute user.comment";
    EXPECT_EQ(outcome.err, "kotune: " + ko + ": patching it in place, as " + what + c.cause + "\n");
    EXPECT_TRUE(read_file(ko) == with_block(sample, expected_default_block()));
    EXPECT_EQ(stat_of(ko).st_ino, inode);
    EXPECT_EQ(kept_of(ko), before);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"Ko.exe"});
  }
}

// --- As an unprivileged user ----------------------------------------------

struct UnprivilegedCase {
  const char* name;
  std::vector<std::vector<std::string>> setters;  // set by root
  mode_t mode;
  bool hard_link;
  int status;
  bool new_file;    // replaced, or else patched in place or left alone
  const char* err;  // "{ko}" stands for Ko.exe as the run names it
};

void PrintTo(const UnprivilegedCase& c, std::ostream* out) { *out << c.name; }

class Unprivileged : public ::testing::TestWithParam<UnprivilegedCase> {};

// The owner of Ko.exe and its directory, not root: an ACL and user
// attributes go to the new file; a capability, which only a privileged
// process may set, can be kept neither by a new file nor by a patch (every
// write clears it), so Ko.exe is left as it was; the set-id bits that the
// owner's write clears are given back.
TEST_P(Unprivileged, KeepsWhatItMayOrLeavesKoExeAlone) {
  const UnprivilegedCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "only root may set up another user's Ko.exe";
  if (std::string missing = missing_tool({{"setcap"}, "libcap2-bin"}); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  if (std::string why = attributes_unavailable(dir.path()); !why.empty()) GTEST_SKIP() << why;
  SampleExe sample = write_sample_exe(dir);
  const std::string ko = dir.file("Ko.exe");
  ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(ko.c_str(), kNobody, kNobody), 0);
  Before before;
  ASSERT_NO_FATAL_FAILURE(set_up(dir, ko, c.mode, c.setters, c.hard_link, before));

  Outcome outcome = run_binary(kReset.args, dir.path(), {}, [] { return become_unprivileged(); });

  EXPECT_EQ(outcome.status, c.status);
  std::string err = c.err;
  for (std::size_t at; (at = err.find("{ko}")) != std::string::npos;) err.replace(at, 4, "Ko.exe");
  EXPECT_EQ(outcome.err, err);
  if (c.status == 0) {
    EXPECT_EQ(outcome.out, reset_done());
    EXPECT_TRUE(read_file(ko) == with_block(sample, expected_default_block()));
  } else {
    EXPECT_EQ(outcome.out, reset_write_failed());
    EXPECT_TRUE(read_file(ko) == as_string(sample.bytes));
    EXPECT_EQ(file_time(ko), (FileTime{kOldTime, 0}));
  }
  EXPECT_EQ(kept_of(ko), before.kept);
  EXPECT_EQ(stat_of(ko).st_ino != before.inode, c.new_file);
  EXPECT_EQ(list_dir(dir.path()), before.names);
}

INSTANTIATE_TEST_SUITE_P(
    Rewrite, Unprivileged,
    ::testing::Values(
        UnprivilegedCase{"AclAndUserAttributes", {kNarrowAcl, kUserAttributes}, 0640, false, 0, true, ""},
        UnprivilegedCase{"SetUidPatchedInPlace", {}, 04755, true, 0, false, ""},
        UnprivilegedCase{"Capability",
                         {kUserAttributes, kCapability},
                         0755,
                         false,
                         255,
                         false,
                         "kotune: {ko}: patching it in place, as a new file cannot be given its extended attribute "
                         "security.capability: Operation not permitted\n"
                         "kotune: {ko}: its file capability cannot be kept: Operation not permitted\n"},
        UnprivilegedCase{"HardLinkedCapability",
                         {kCapability},
                         0755,
                         true,
                         255,
                         false,
                         "kotune: {ko}: its file capability cannot be kept: Operation not permitted\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A file system without extended attributes ------------------------------

// FAT through FUSE keeps no attributes (listing them is "not supported"):
// Ko.exe, which has none, is rewritten as anywhere.
TEST(Rewrite, KoExeOnAFileSystemWithoutAttributesIsRewritten) {
  FuseVolume volume({.name = "FAT16",
                     .image_kib = 4096,
                     .make = {{"mkfs.fat", "-F", "16", "-s", "1", "{image}"}, "dosfstools"},
                     .mount = {{"fusefat", "-f", "-o", "rw+", "{source}", "{dir}"}, "fusefat"}});
  if (!volume.unavailable().empty()) GTEST_SKIP() << "FAT16 through FUSE: " << volume.unavailable();
  SampleExe sample = make_sample_exe();
  write_file(volume.file("KO.EXE"), as_string(sample.bytes));
  // A date fusefat gives back as it shows it, whatever today's is (one it
  // may not is refused: see fusefat_dates_test).
  set_file_time(volume.file("KO.EXE"), kOldTime);
  ASSERT_TRUE(attributes_of(volume.file("KO.EXE")).starts_with("none kept: ")) << attributes_of(volume.file("KO.EXE"));

  Outcome outcome = run_binary(kReset.args, volume.dir());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, reset_done());
  // fusefat is patched in place, and says so.
  EXPECT_EQ(outcome.err, fusefat_note("Ko.exe"));
  EXPECT_TRUE(read_file(volume.file("KO.EXE")) == with_block(sample, expected_default_block()));
  EXPECT_EQ(list_dir(volume.dir()), std::vector<std::string>{"KO.EXE"});
}

// NTFS through ntfs-3g shows a file's alternate data streams as user.*
// attributes: a KO.EXE from Windows with its Zone.Identifier keeps it.
TEST(Rewrite, KoExeOnNtfsKeepsItsStreams) {
  FuseVolume volume({.name = "NTFS",
                     .image_kib = 4096,
                     .make = {{"mkfs.ntfs", "-F", "-Q", "{image}"}, "ntfs-3g"},
                     .mount = {{"ntfs-3g", "-o", "no_detach", "{source}", "{dir}"}, "ntfs-3g"}});
  if (!volume.unavailable().empty()) GTEST_SKIP() << "NTFS through FUSE: " << volume.unavailable();
  SampleExe sample = make_sample_exe();
  const std::string ko = volume.file("KO.EXE");
  write_file(ko, as_string(sample.bytes));
  const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
  ASSERT_TRUE(set_attribute(ko, "user.Zone.Identifier", zone));
  const std::string before = attributes_of(ko);
  const ino_t inode = stat_of(ko).st_ino;

  Outcome outcome = run_binary(kReset.args, volume.dir());

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, reset_done());
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(volume.remount(), "");
  EXPECT_TRUE(read_file(ko) == with_block(sample, expected_default_block()));
  EXPECT_EQ(attributes_of(ko), before);
  EXPECT_NE(stat_of(ko).st_ino, inode);
  EXPECT_EQ(list_dir(volume.dir()), std::vector<std::string>{"KO.EXE"});
}

}  // namespace
}  // namespace kotune::test
