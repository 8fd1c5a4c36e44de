#ifndef XMSKIT_HOST_PRINTERSTREAM_H
#define XMSKIT_HOST_PRINTERSTREAM_H

#include <stddef.h>

#include <string>

namespace host {

// The standard printer stream (DOS handle 4, PRN): bytes untranslated,
// appended to a file or device. It is opened at its first write, so a
// program that never prints opens nothing; the open does not wait (a FIFO
// without a reader, a device that is not ready fail at once), the writes do.
class PrinterStream {
public:
    // path: the prn= setting; "" for /dev/lp0.
    explicit PrinterStream(std::string path);
    ~PrinterStream();

    PrinterStream(const PrinterStream&) = delete;
    PrinterStream& operator=(const PrinterStream&) = delete;

    // The number of bytes written, all of them, or -1 when the stream cannot
    // be written; fault() then says why.
    long write(const char* bytes, size_t count);

    // After a failed write: the file or device and why it failed, one line;
    // "" before.
    const std::string& fault() const { return fault_; }

private:
    void failed(int error);

    std::string path_;
    bool opened_ = false;
    int fd_ = -1;
    std::string fault_;
};

}

#endif
