// host::writeAll, through which the emulated PC writes the terminal, the
// screen snapshots, the printer stream and its log, under what a pipe gives a
// writer that a signal interrupts: a short write (part of the bytes went, the
// call returns their count) and EINTR (none went).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "Files.h"

namespace {

std::atomic<int> signalsSeen{0};
void noteSignal(int) { ++signalsSeen; }

// A pipe of one page, and a writer thread that a signal without SA_RESTART
// interrupts inside its write.
class WriteAll : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(fds_), 0);
        capacity_ = fcntl(fds_[1], F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity_, 0);
        struct sigaction action = {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ASSERT_EQ(sigaction(SIGUSR1, &action, &old_), 0);
        signalsSeen = 0;
    }

    void TearDown() override {
        if (writer_.joinable()) writer_.join();
        sigaction(SIGUSR1, &old_, nullptr);
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }

    void startWriting(const std::string& bytes) {
        writer_ = std::thread([this, bytes] {
            tid_ = static_cast<pid_t>(syscall(SYS_gettid));
            result_ = host::writeAll(fds_[1], bytes.data(), bytes.size()) ? 1 : 0;
        });
    }

    // Waits until the writer sleeps in write(2) with this many bytes in the
    // pipe, then interrupts that call.
    void interruptWhenBlocked(int queued) {
        const std::string inWrite = std::to_string(SYS_write) + " ";
        for (;;) {
            pid_t tid = tid_;
            int waiting = 0;
            if (tid != 0 && ioctl(fds_[0], FIONREAD, &waiting) == 0 && waiting == queued) {
                std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
                std::string line;
                std::getline(file, line);
                if (line.compare(0, inWrite.size(), inWrite) == 0) break;
            }
            std::this_thread::yield();
        }
        pthread_kill(writer_.native_handle(), SIGUSR1);
        while (signalsSeen == 0) std::this_thread::yield();
    }

    // What the pipe gets until the writer has returned and nothing is left.
    std::string readAll() {
        fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
        std::string got;
        char chunk[1024];
        for (;;) {
            bool done = result_ != -1;
            ssize_t n = read(fds_[0], chunk, sizeof chunk);
            if (n > 0) got.append(chunk, static_cast<size_t>(n));
            else if (done) break;
            else std::this_thread::yield();
        }
        return got;
    }

    static std::string pattern(size_t count, char first) {
        std::string bytes;
        for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(first + i % 61);
        return bytes;
    }

    int fds_[2] = {-1, -1};
    int capacity_ = 0;
    struct sigaction old_ = {};
    std::thread writer_;
    std::atomic<pid_t> tid_{0};
    std::atomic<int> result_{-1};
};

TEST_F(WriteAll, AShortWriteGoesOnWithTheRest) {
    // Twice the pipe: the write fills it and sleeps; the signal makes it
    // return the count of the first page.
    const std::string bytes = pattern(2 * static_cast<size_t>(capacity_), '!');
    startWriting(bytes);
    interruptWhenBlocked(capacity_);
    std::string got = readAll();
    writer_.join();
    EXPECT_EQ(result_, 1);
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes) << "bytes repeated or lost";
    EXPECT_EQ(signalsSeen, 1);
}

TEST_F(WriteAll, AnInterruptedWriteIsMadeAgain) {
    // A full pipe: the write sleeps before a byte went, and the signal
    // makes it fail with EINTR.
    const std::string before = pattern(static_cast<size_t>(capacity_), 'A');
    ASSERT_EQ(write(fds_[1], before.data(), before.size()), static_cast<ssize_t>(before.size()));
    const std::string bytes = pattern(100, 'a');
    startWriting(bytes);
    interruptWhenBlocked(capacity_);
    std::string got = readAll();
    writer_.join();
    EXPECT_EQ(result_, 1);
    EXPECT_TRUE(got == before + bytes) << "bytes repeated or lost";
    EXPECT_EQ(signalsSeen, 1);
}

TEST_F(WriteAll, AFailedWriteSaysSo) {
    close(fds_[0]);
    fds_[0] = open("/dev/null", O_RDONLY);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldPipe;
    sigaction(SIGPIPE, &ignore, &oldPipe);
    errno = 0;
    EXPECT_FALSE(host::writeAll(fds_[1], "x", 1)) << "no reader";
    EXPECT_EQ(errno, EPIPE);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    EXPECT_TRUE(host::writeAll(fds_[1], "", 0)) << "nothing to write";
}

}
