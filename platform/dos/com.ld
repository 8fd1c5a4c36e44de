/* A tiny-model .COM image: DOS loads the file at offset 100h of one segment
   that holds code, data, heap and stack, and starts it at its first byte. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.dosentry))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : {
        *(.data .data.*)
    }
    /* Nothing after this point is in the file: the start-up code clears it. */
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors)
    }
}

/* The start-up code keeps 4 KB below the initial stack pointer (FFFEh) for
   the stack, and the free store lies between the data and the stack. */
ASSERT(__bss_end + 4096 <= 0xFFFE, "the program does not fit in a .COM file: its code and data, with 4 KB for the stack, must fit in the 64 KB segment above the 256-byte PSP")
