// POWEROFF.COM: ends a test machine's session from its AUTOEXEC.BAT once the
// case has run.
//
// DOS first writes its buffers and directory entries to the disk (function
// 0Dh), since the suite reads the case's files from the disk image. Then a
// write to port F4h stops the machine: QEMU's debug-exit device
// (-device isa-debug-exit,iobase=0xf4) ends QEMU with status 1 * 2 + 1 = 3,
// which no other ending of QEMU gives. On a machine without that device the
// write does nothing, and an APM power-off follows (INT 15h: connect the
// real-mode interface, then set the power state of all devices to off):
// the Bochs BIOS hands it to Bochs, which shuts down. The Bochs BIOS powers
// off without the connect too; it is there for a BIOS that keeps to APM's
// order, and its refusal (already connected, or no APM) changes nothing.
// Where neither stops the machine the program ends with status 1.
//
// 8086 code of its own, like ERRFILE.COM: nothing here needs a 386.
asm(".section .text.dosentry,\"ax\",@progbits\n"
    ".code16\n"
    ".globl _start\n"
    "_start:\n"
    "    movb $0x0D, %ah\n"
    "    int $0x21\n"
    "    movb $1, %al\n"
    "    outb %al, $0xF4\n"
    "    movw $0x5301, %ax\n"
    "    xorw %bx, %bx\n"
    "    int $0x15\n"
    "    movw $0x5307, %ax\n"
    "    movw $0x0001, %bx\n"
    "    movw $0x0003, %cx\n"
    "    int $0x15\n"
    "    movw $0x4C01, %ax\n"
    "    int $0x21\n"
    ".code16gcc\n"
    ".text\n");
