// What a refused open says: the advice must fit what was opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "tests/support/TempFiles.h"

namespace kovra::platform {
namespace {

TEST(DeviceOpenError, AnUnreadableImageFileIsNotSentToTheDiskGroup) {
  // Only root can switch to another account, and root itself would get past the file's mode 0.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to open the file as another account";
  // Both folder levels are opened to 0755 so that the refusal comes from the image and not from a
  // folder on the way to it.
  const auto dir = test::FreshFolder("kovra-open-error", "images");
  ::chmod(dir.c_str(), 0755);
  ::chmod(dir.parent_path().c_str(), 0755);
  const auto image = dir / "card.img";
  std::ofstream(image) << std::string(4096, '\0');
  ::chmod(image.c_str(), 0);

  // The open runs in a child that gives up root for the unprivileged "nobody" account.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    // The group must go first: once the user ID is given up, the process may no longer change its
    // group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::string error = OpenDeviceReadOnly(Utf8ToUtf16(image.string())).m_strError;
    const ssize_t written = ::write(pipeFds[1], error.data(), error.size());
    ::_exit(written == ssize_t(error.size()) ? 0 : 3);
  }
  ::close(pipeFds[1]);
  std::string error;
  char buffer[512];
  // Reading ends only when no write end is open, so the parent closes its own copy first. Reading
  // before waitpid also keeps the child from blocking on a full pipe.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 2 means the account could not be changed, 3 that the message was not written in
  // full.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(error, "Permission denied opening " + image.string() + ": this account may not read the file.");
}

}  // namespace
}  // namespace kovra::platform
