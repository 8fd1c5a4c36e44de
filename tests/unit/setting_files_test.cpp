#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "SettingFiles.h"
#include "Settings.h"
#include "TestFiles.h"

// The files that prn= and screen= name, checked before the program starts.
namespace {

bool check(const std::string& prn, std::string& error) {
    host::Settings settings;
    settings.prn = prn;
    error.clear();
    return host::checkSettingFiles(settings, error);
}

// A FIFO with a reader passes, and stays open for the program: its reader
// must not see the end of its input before the program has written.
TEST(SettingFiles, AFifoThatPassesStaysOpen) {
    testfiles::TempDir dir("xmskit-files");
    ASSERT_FALSE(dir.path.empty());
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    EXPECT_TRUE(check(fifo, error)) << error;
    char byte;
    errno = 0;
    EXPECT_EQ(read(reader, &byte, 1), -1) << "the end of its input: the writer was closed";
    EXPECT_EQ(errno, EAGAIN);
    close(reader);
}

// A missing file passes where its folder can take a new file, the root
// folder among them.
TEST(SettingFiles, AMissingFileNeedsAFolderThatTakesIt) {
    testfiles::TempDir dir("xmskit-files");
    ASSERT_FALSE(dir.path.empty());
    std::string error;
    EXPECT_TRUE(check(dir.path + "/new.txt", error)) << error;
    EXPECT_NE(access((dir.path + "/new.txt").c_str(), F_OK), 0) << "the check makes no file";
    EXPECT_FALSE(check(dir.path + "/no/such/folder.txt", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    const bool rootTakesFiles = access("/", W_OK | X_OK) == 0;
    EXPECT_EQ(check("/xmskit-missing-in-the-root-folder", error), rootTakesFiles) << error;

    // A folder that is there but takes no new file: one without write
    // permission, or for root, which has every permission, a read-only one.
    std::string locked = dir.path + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    if (access(locked.c_str(), W_OK) == 0) locked = "/proc/sys";
    if (access(locked.c_str(), W_OK) == 0) GTEST_SKIP() << "no folder here refuses a new file";
    EXPECT_FALSE(check(locked + "/new.txt", error));
    EXPECT_NE(error.find("prn"), std::string::npos) << error;
}

}  // namespace
