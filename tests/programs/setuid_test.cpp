// A set-user-ID program must not read its files from where its caller
// stands: with ETC ignored, the files come from the build's fixed
// directory, not from the current directory.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/setuid_run.h"
#include "tests/common/test_util.h"

namespace {

TEST(SetUserIdProgram, IgnoresTheCallersDirectoryAndEtc) {
  nsw::test::TempDir dir;
  if (const std::string why = nsw::test::setuid_unavailable(dir.path());
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  // The caller's own files would answer the lookup if they were read.
  dir.write("irs.conf", "hosts local\n");
  dir.write("hosts", "192.0.2.99 planted\n");
  // Copies the user can run wherever the build tree lies.
  const nsw::test::program_copies copies =
      nsw::test::copy_program(dir.path(), NSW_LOOKUPPROBE_PATH);
  ASSERT_FALSE(copies.setuid.empty());
  const nsw::test::caller from{
      dir.path().string(), {{"ETC", dir.path().string()}}, nullptr};

  // The same program, not set-user-ID, reads them: the setup is sound.
  EXPECT_EQ(nsw::test::run_as_nobody(from, copies.plain, {"-h", "planted"})
                .substr(0, 4),
            "++++");
  EXPECT_EQ(nsw::test::run_as_nobody(from, copies.setuid, {"-h", "planted"}),
            "planted -- NONE\n");
}

}  // namespace
