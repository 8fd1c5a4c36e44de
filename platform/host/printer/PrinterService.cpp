/*
 * Answers a program's printer request from its registers: call finds the port that DX names, hands
 * it AH and AL, puts the status it gives into AH and logs the exchange. The two ports and the log
 * file are set up on first need and kept from then on.
 */
#include "PrinterService.h"

#include <stdio.h>
#include <unistd.h>

#include <utility>

#include "Files.h"

namespace host {

PrinterService::PrinterService(const PrinterSetting& lpt1, const PrinterSetting& lpt2, std::string logPath)
    : settings_{lpt1, lpt2}, logPath_(std::move(logPath)) {}

PrinterService::~PrinterService() {
    if (logFd_ >= 0) close(logFd_);
}

PrinterPort* PrinterService::port(unsigned index) {
    if (index >= 2) return nullptr;
    if (!made_) {
        made_ = true;
        for (unsigned i = 0; i < 2; ++i) {
            const PrinterSetting& setting = settings_[i];
            ports_[i] = PrinterPort::fromSetting(setting.kind == PrinterSetting::Kind::Default
                                                     ? PrinterPort::defaultSetting(i)
                                                     : setting);
        }
    }
    return &ports_[index];
}

void PrinterService::call(Registers& regs) {
    // Taken before setAh replaces the command, so the log line holds the request as well as the
    // answer.
    const uint8_t ah = regs.ah(), al = regs.al();
    const uint16_t dx = regs.dx;
    PrinterPort* printer = port(regs.dx);
    uint8_t status = 0;
    if (printer != nullptr && printer->call(ah, al, status)) regs.setAh(status);
    log(ah, al, dx, regs.ah());
}

void PrinterService::log(uint8_t ah, uint8_t al, uint16_t dx, uint8_t answer) {
    if (logFd_ == -2) logFd_ = logPath_.empty() ? -1 : openForAppending(logPath_, true);
    if (logFd_ < 0) return;
    char line[24];
    // The line is 14 characters, such as "02 00 0000 90" and its line feed.
    int n = snprintf(line, sizeof line, "%02X %02X %04X %02X\n", ah, al, dx, answer);
    writeAll(logFd_, line, static_cast<size_t>(n));
}

}
