// The temporary-file discipline of every writer: the work goes to a hidden file beside the
// destination, which only a commit moves onto it; identities are by inode, not by name.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "media/safe_output.h"
#include "tests/support/test_support.h"

using zavix::media::TemporaryOutput;
using zavix::test::TempDir;

namespace {

namespace fs = std::filesystem;

// Runs the temporary output through its life in a fresh folder: create for a destination, write to
// the path it offers, then commit, discard or simply let it go. After each ending the tests read
// the destination back and count the folder's entries, so a stray hidden file shows up even though
// its name is not known in advance. The last test leaves writing aside and checks when two paths
// count as the same file, which is what keeps an export from replacing its own input.
size_t entriesIn(const fs::path& dir) {
  size_t n = 0;
  // The iterator leaves out "." and ".." but does return dot files, so a forgotten temporary
  // raises the count.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(TemporaryOutput, WritesBesideTheDestinationAndReplacesItOnlyOnCommit) {
  TempDir dir;
  const std::string dst = dir.file("out.mp4");
  zavix::test::writeFile(dst, "earlier");
  // An uncommon mode, so that permissions a new file would get by default are not mistaken for
  // preserved ones.
  chmod(dst.c_str(), 0640);

  TemporaryOutput out;
  ASSERT_TRUE(out.create(dst)) << out.error();
  // The name is copied now because the check after the commit must look for the file under its old
  // name.
  const fs::path temporary(out.path());
  EXPECT_EQ(temporary.parent_path(), dir.path());
  EXPECT_TRUE(temporary.filename().string().starts_with(".out.mp4.")) << temporary;
  zavix::test::writeFile(out.path(), "the new export");
  EXPECT_EQ(zavix::test::readFile(dst), "earlier") << "touched before the commit";

  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(zavix::test::readFile(dst), "the new export");
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(entriesIn(dir.path()), 1u);
  struct stat st {};
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
}

TEST(TemporaryOutput, AnOutputNotCommittedLeavesNothing) {
  TempDir dir;
  const std::string dst = dir.file("out.mp4");
  zavix::test::writeFile(dst, "earlier");
  {
    TemporaryOutput out;
    ASSERT_TRUE(out.create(dst));
    zavix::test::writeFile(out.path(), "half");
    // The inner scope ends with both objects alive: the moved-from one must own nothing, and the
    // other's destructor must remove the file.
    TemporaryOutput moved = std::move(out);  // the clean-up follows the file
    EXPECT_FALSE(out.isOpen());
  }
  TemporaryOutput discarded;
  ASSERT_TRUE(discarded.create(dst));
  zavix::test::writeFile(discarded.path(), "half");
  discarded.discard();
  // The signal path: whatever is being written now goes at once.
  TemporaryOutput live;
  ASSERT_TRUE(live.create(dir.file("other.mp4")));
  zavix::media::removeTemporaryOutputsNow();
  EXPECT_FALSE(fs::exists(live.path()));

  EXPECT_EQ(zavix::test::readFile(dst), "earlier");
  // One entry is the old destination itself, so the moved, the discarded and the signal-path
  // temporaries are all gone.
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(TemporaryOutput, WritesThroughASymbolicLink) {
  TempDir dir;
  const std::string target = dir.file("target.mp4"), link = dir.file("link.mp4");
  zavix::test::writeFile(target, "earlier");
  fs::create_symlink(target, link);
  TemporaryOutput out;
  // Created through the link's name, yet the commit must replace what the link points to. Renaming
  // onto the link would leave the target with its old bytes.
  ASSERT_TRUE(out.create(link));
  zavix::test::writeFile(out.path(), "new");
  ASSERT_TRUE(out.commit());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(zavix::test::readFile(target), "new");
}

TEST(TemporaryOutput, FailsWhereNoFileCanBeMade) {
  TempDir dir;
  fs::create_directory(dir.file("folder"));
  const std::string cases[] = {
      dir.file("no-such-folder/out.mp4"),
      dir.file("folder"),            // a folder is not replaced
      "/proc/zavix-out.mp4",         // not writable, even for root
      "/dev/null",                   // not a file to replace
  };
  for (const std::string& dst : cases) {
    TemporaryOutput out;
    EXPECT_FALSE(out.create(dst)) << dst;
    EXPECT_FALSE(out.error().empty());
    // A commit after a failed create must fail too, rather than touch the destination.
    EXPECT_FALSE(out.commit());
  }
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(TemporaryOutput, IdentityIsTheFileNotItsName) {
  TempDir dir;
  const std::string src = dir.file("src.mp4");
  zavix::test::writeFile(src, "recording");
  fs::create_symlink(src, dir.file("link.mp4"));
  fs::create_hard_link(src, dir.file("hard.mp4"));
  zavix::test::writeFile(dir.file("copy.mp4"), "recording");
  // Joining paths does not normalise them, so the "/./" stays in the string and the names differ
  // as text.
  const std::string dotted = (dir.path() / "." / "src.mp4").string();

  struct Row {
    std::string destination;
    bool conflict;
  };
  const Row rows[] = {
      {src, true}, {dotted, true}, {dir.file("link.mp4"), true}, {dir.file("hard.mp4"), true},
      {dir.file("copy.mp4"), false}, {dir.file("new.mp4"), false}, {dir.path().string(), true},
      {"/dev/null", true},  // would be replaced by a plain file
  };
  // The first input does not exist and the second is the recording, so the check must go past a
  // missing input and compare the whole list.
  for (const Row& row : rows) {
    EXPECT_EQ(!zavix::media::destinationConflict(row.destination, {dir.file("other.rcv"), src}).empty(), row.conflict)
        << row.destination;
  }

  struct Pair {
    std::string a, b;
    bool same;
  };
  // The first two pairs name files that do not exist yet, so there is no inode to compare and the
  // location has to decide.
  const Pair pairs[] = {
      {dir.file("new.mp4"), (dir.path() / "." / "new.mp4").string(), true},
      {dir.file("new.mp4"), dir.file("new2.mp4"), false},
      {src, dir.file("hard.mp4"), true},
      {src, dir.file("copy.mp4"), false},
      {src, dir.file("new.mp4"), false},
  };
  for (const Pair& p : pairs) EXPECT_EQ(zavix::media::sameDestination(p.a, p.b), p.same) << p.a << " " << p.b;
}

}  // namespace
