/*
 * Answers the BIOS printer calls for one port, either from a prepared list of statuses or through
 * a Linux lp device. fromSetting() picks the kind and checks a device before and after opening it;
 * a setting that it cannot use gives a default port. call() then sends characters and returns a
 * status byte in the BIOS layout. A port owns its descriptor: a move hands it on, and the
 * destructor closes it.
 */
#include "PrinterPort.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <utility>


namespace host {

namespace {

constexpr uint8_t timeOut = 0x01;
constexpr uint8_t ioError = 0x08;

// How long a character may wait for a busy printer before the service gives
// up with a time-out, as the BIOS does after its retry count.
constexpr int printPatienceMs = 1000;

const char* kindOfFile(mode_t mode) {
    if (S_ISREG(mode)) return "an ordinary file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a device";
}

// Only a character device is ever opened: opening a FIFO would wake a writer
// waiting on it, and a file must not be touched.
bool isCharacterDevice(const std::string& path, std::string& error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = strerror(errno);
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        error = kindOfFile(st.st_mode);
        return false;
    }
    return true;
}

// An open descriptor that is a character device with a readable lp status.
bool isParallelPort(int fd, std::string& error) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        error = "not a character device";
        return false;
    }
    if (lpStatusRegister(fd) < 0) {
        error = std::string("a character device without an lp status: ") + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

uint8_t biosStatusFromRegister(int statusRegister) {
    // Keeps the upper five bits and flips bits 6 and 3, which the BIOS reports the other way
    // round. A register of DFh becomes D8h and then 90h. The cleared low bits leave room for the
    // time-out flag.
    return static_cast<uint8_t>((statusRegister & 0xF8) ^ 0x48);
}

int lpStatusRegister(int fd) {
    int value = 0;
    if (ioctl(fd, LPGETSTATUS, &value) != 0) return -1;
    // The mask keeps a good value within 0 to 255, so it cannot be mistaken for the -1 of a failed
    // request.
    return value & 0xFF;
}

PrinterPort::~PrinterPort() {
    if (fd_ >= 0) close(fd_);
}

PrinterPort::PrinterPort(PrinterPort&& other) noexcept { *this = std::move(other); }

PrinterPort& PrinterPort::operator=(PrinterPort&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        kind_ = other.kind_;
        statuses_ = std::move(other.statuses_);
        nextStatus_ = other.nextStatus_;
        printed_ = std::move(other.printed_);
        fd_ = other.fd_;
        reader_ = other.reader_;
        // The emptied port must neither close the descriptor it gave away nor read from its
        // moved-out list; with no kind, its call() returns false.
        other.kind_ = Kind::None;
        other.fd_ = -1;
    }
    return *this;
}

PrinterPort PrinterPort::fromSetting(const PrinterSetting& setting) {
    if (setting.kind == PrinterSetting::Kind::Simulated) return simulated(setting.statuses);
    if (setting.kind != PrinterSetting::Kind::Device) return PrinterPort();
    std::string error;
    if (!isCharacterDevice(setting.path, error)) return PrinterPort();
    // The lp status is read on the descriptor itself: the path may have
    // changed since it was looked at.
    int fd = open(setting.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return PrinterPort();
    if (!isParallelPort(fd, error)) {
        close(fd);
        return PrinterPort();
    }
    return device(fd);
}

bool PrinterPort::checkDevice(const std::string& path, std::string& error) {
    if (!isCharacterDevice(path, error)) return false;
    // For reading only: the check writes nothing to the device.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = strerror(errno);
        return false;
    }
    bool port = isParallelPort(fd, error);
    close(fd);
    return port;
}

PrinterSetting PrinterPort::defaultSetting(unsigned index) {
    std::string path = "/dev/lp" + std::to_string(index);
    // Asks only whether the path exists; whether it is a usable port is settled by the checks in
    // fromSetting().
    return access(path.c_str(), F_OK) == 0 ? PrinterSetting::device(path) : PrinterSetting::none();
}

PrinterPort PrinterPort::simulated(const std::vector<uint8_t>& statuses) {
    PrinterPort port;
    port.kind_ = Kind::Simulated;
    port.statuses_ = statuses;
    // nextSimulatedStatus() reads an element without asking whether there is one, so the list must
    // never be empty.
    if (port.statuses_.empty()) port.statuses_.push_back(0x90);
    return port;
}

// The port takes over the descriptor and closes it in the end; the caller must not close it as
// well.
PrinterPort PrinterPort::device(int fd, RegisterReader reader) {
    PrinterPort port;
    port.kind_ = Kind::Device;
    port.fd_ = fd;
    port.reader_ = reader;
    return port;
}

uint8_t PrinterPort::nextSimulatedStatus() {
    uint8_t status = statuses_[nextStatus_];
    // The last status repeats for good: a list of 10h, 90h answers 10h, 90h, 90h and so on.
    if (nextStatus_ + 1 < statuses_.size()) ++nextStatus_;
    return status;
}

uint8_t PrinterPort::deviceStatus() {
    int reg = reader_(fd_);
    if (reg < 0) return timeOut | ioError;
    return biosStatusFromRegister(reg);
}

bool PrinterPort::call(uint8_t command, uint8_t character, uint8_t& status) {
    // False means that the call was not answered, and status is left as it was.
    if (kind_ == Kind::None || command > 0x02) return false;
    if (kind_ == Kind::Simulated) {
        if (command == 0x00) printed_.push_back(static_cast<char>(character));
        status = nextSimulatedStatus();
        return true;
    }
    if (command != 0x00) {
        status = deviceStatus();
        return true;
    }
    bool sent = false;
    // Tries at 0, 10, 20 and so on up to 1,000 ms, which makes 101 attempts with 100 pauses
    // between them. Only a busy device is tried again; any other error ends the loop at once.
    for (int waited = 0;; waited += 10) {
        ssize_t n = write(fd_, &character, 1);
        if (n == 1) {
            sent = true;
            break;
        }
        bool busy = n == 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
        if (!busy || waited >= printPatienceMs) break;
        struct timespec tenMs = {0, 10 * 1000 * 1000};
        nanosleep(&tenMs, nullptr);
    }
    // Read after the attempt, so it shows the printer as the character left it; the time-out flag
    // is added on top when nothing was sent.
    status = deviceStatus();
    if (!sent) status |= timeOut;
    return true;
}

}
