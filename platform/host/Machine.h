#ifndef XMSKIT_HOST_MACHINE_H
#define XMSKIT_HOST_MACHINE_H

#include "Settings.h"

namespace host {

class AddressSpace;
class XmsDriver;

// The emulated PC. It is made on first use (global constructors of a program
// may already reach it) from the XMSKIT_PC environment variable; a bad setting
// ends the process with a one-line message on standard error and status 125.
class Machine {
public:
    static Machine& instance();

    // Tests: replace the machine with a new one made from these settings.
    static Machine& reset(const Settings& settings);

    const Settings& settings() const;
    AddressSpace& memory();
    XmsDriver& xms();

    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

private:
    explicit Machine(const Settings& settings);
    struct Parts;
    Parts* parts_;
};

}

#endif
