#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Files.h"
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

// Nothing is made under /dev, however the path reaches it: the rule is
// applied to the file that the path names once ".", "..", repeated slashes
// and symbolic links (in the middle, chained, or a dangling one at the end)
// are resolved. Each spelling is refused for prn= and screen= alike, and no
// file appears; the same spellings of a folder elsewhere may make a file.
TEST(SettingFiles, NoSpellingMakesAFileUnderDev) {
    testfiles::TempDir dir("xmskit-files");
    ASSERT_FALSE(dir.path.empty());
    const std::string missing = "xmskit-never-made-" + std::to_string(getpid());
    ASSERT_NE(access(("/dev/" + missing).c_str(), F_OK), 0);
    ASSERT_EQ(symlink("/dev", (dir.path + "/devlink").c_str()), 0);
    ASSERT_EQ(symlink("devlink", (dir.path + "/chained").c_str()), 0);
    ASSERT_EQ(symlink(("/dev/" + missing).c_str(), (dir.path + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("devlink/../dev/./" , (dir.path + "/dotted").c_str()), 0);
    ASSERT_EQ(mkdir((dir.path + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.path.c_str(), (dir.path + "/here").c_str()), 0);

    const std::string underDev[] = {
        "/dev/" + missing,
        "//dev/" + missing,
        "///dev//" + missing,
        "/./dev/" + missing,
        "/dev/./" + missing,
        "/tmp/../dev/" + missing,
        "/dev/../dev/" + missing,
        dir.path + "/devlink/" + missing,
        dir.path + "//devlink/./" + missing,
        dir.path + "/sub/../devlink/" + missing,
        dir.path + "/chained/" + missing,
        dir.path + "/here/chained/" + missing,
        dir.path + "/dotted/" + missing,
        dir.path + "/dangling",
    };
    for (const std::string& path : underDev) {
        EXPECT_FALSE(host::settingMayCreate(path)) << path;
        for (const char* key : {"prn", "screen"}) {
            host::Settings settings;
            (std::string(key) == "prn" ? settings.prn : settings.screen) = path;
            std::string error;
            EXPECT_FALSE(host::checkSettingFiles(settings, error)) << key << "=" << path;
            EXPECT_EQ(error.find(std::string("XMSKIT_PC: ") + key + ":"), 0u) << error;
        }
    }
    // Made nowhere, and an existing device is still reached by any spelling.
    EXPECT_NE(access(("/dev/" + missing).c_str(), F_OK), 0);
    std::string error;
    EXPECT_TRUE(check("//dev/./null", error)) << error;
    EXPECT_TRUE(check(dir.path + "/devlink/null", error)) << error;

    const std::string elsewhere[] = {
        dir.path + "//sub/../new.txt",
        dir.path + "/here/sub/./new.txt",
        dir.path + "/here/here/new.txt",
    };
    for (const std::string& path : elsewhere) {
        EXPECT_TRUE(host::settingMayCreate(path)) << path;
        EXPECT_TRUE(check(path, error)) << error;
    }
}

}  // namespace
