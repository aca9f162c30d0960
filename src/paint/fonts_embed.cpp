// The four font files, copied into the executable by the assembler at build time so the
// program needs no font installed where it runs. The paths come from the build (FONT_*).
#include "paint/fonts.hpp"

#include <cstddef>

#if !defined(FONT_SANS) || !defined(FONT_BOLD) || !defined(FONT_MONO) || !defined(FONT_SYMBOLS)
#error "the build must define FONT_SANS, FONT_BOLD, FONT_MONO and FONT_SYMBOLS"
#endif

#define MOTA_STR2(x) #x
#define MOTA_STR(x) MOTA_STR2(x)

#ifdef __USER_LABEL_PREFIX__
#define MOTA_SYM(name) MOTA_STR(__USER_LABEL_PREFIX__) #name
#else
#define MOTA_SYM(name) #name
#endif

#if defined(_WIN32)
// The PE/COFF assembler has no .pushsection: the data go to the read-only section and the
// assembler is sent back to .text, where the compiler has put it before any of this file.
#define MOTA_ENTER ".section .rdata,\"dr\"\n"
#define MOTA_LEAVE ".text\n"
#define MOTA_OBJECT(sym) ""
#define MOTA_SIZE(sym, len) ""
#else
#define MOTA_ENTER ".pushsection .rodata\n"
#define MOTA_LEAVE ".popsection\n"
// Hidden: the data never leave the executable, and PIE code reaches them without the GOT.
#define MOTA_OBJECT(sym) ".hidden " sym "\n.type " sym ", @object\n"
#define MOTA_SIZE(sym, len) ".size " sym ", " len "\n"
#endif

// Each font: its bytes 16-byte aligned, then an 8-byte size.
#define MOTA_INCBIN(name, file) \
    __asm__(MOTA_ENTER                                             \
            ".balign 16\n"                                         \
            ".globl " MOTA_SYM(name) "\n"                          \
            MOTA_OBJECT(MOTA_SYM(name))                            \
            MOTA_SYM(name) ":\n"                                   \
            ".incbin \"" file "\"\n"                               \
            MOTA_SYM(name##_end) ":\n"                             \
            MOTA_SIZE(MOTA_SYM(name), MOTA_SYM(name##_end) " - " MOTA_SYM(name)) \
            ".balign 8\n"                                          \
            ".globl " MOTA_SYM(name##_size) "\n"                   \
            MOTA_OBJECT(MOTA_SYM(name##_size))                     \
            MOTA_SYM(name##_size) ":\n"                            \
            ".quad " MOTA_SYM(name##_end) " - " MOTA_SYM(name) "\n" \
            MOTA_SIZE(MOTA_SYM(name##_size), "8")                  \
            MOTA_LEAVE)

MOTA_INCBIN(mota_font_sans, FONT_SANS);
MOTA_INCBIN(mota_font_bold, FONT_BOLD);
MOTA_INCBIN(mota_font_mono, FONT_MONO);
MOTA_INCBIN(mota_font_symbols, FONT_SYMBOLS);

extern "C" {
extern const unsigned char mota_font_sans[];
extern const unsigned char mota_font_bold[];
extern const unsigned char mota_font_mono[];
extern const unsigned char mota_font_symbols[];
extern const std::size_t mota_font_sans_size;
extern const std::size_t mota_font_bold_size;
extern const std::size_t mota_font_mono_size;
extern const std::size_t mota_font_symbols_size;
}

namespace fonts {

std::span<const unsigned char> file(File f) {
    switch (f) {
        case File::Sans: return {mota_font_sans, mota_font_sans_size};
        case File::Bold: return {mota_font_bold, mota_font_bold_size};
        case File::Mono: return {mota_font_mono, mota_font_mono_size};
        case File::Symbols: return {mota_font_symbols, mota_font_symbols_size};
    }
    return {};
}

}  // namespace fonts
