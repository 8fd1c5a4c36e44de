// POWEROFF.COM: ends a test machine's session from its AUTOEXEC.BAT once the
// case has run.
//
// DOS first writes its buffers and directory entries to the disk (function
// 0Dh), since the suite reads the case's files from the disk image. Then a
// write to port F4h stops the machine: QEMU's debug-exit device
// (-device isa-debug-exit,iobase=0xf4) ends QEMU with status 1 * 2 + 1 = 3,
// which no other ending of QEMU gives. On a machine without that device the
// write does nothing and the program ends with status 1.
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
    "    movw $0x4C01, %ax\n"
    "    int $0x21\n"
    ".code16gcc\n"
    ".text\n");
