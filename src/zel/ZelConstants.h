// Fixed texts and numbers of the information components and their forms.
#pragma once

#include <cstddef>

namespace lw {

// Shown in place of a version string value that the version block lacks ("%s" = the key).
inline constexpr const char* ZelKeyNotFoundFmt = "Key \"%s\" not found";
inline constexpr const char* ZelVersionInfoMissingFmt = "Version info resource probably missing: %s (%d)";
// The executable of the design environment: a FileName naming it means the running program.
inline constexpr const char* ZelDesignEnvironmentExe = "designer";

// Marker of a kept name that has not been read yet.
inline constexpr const char* ZelNameNotRead = "###";
inline constexpr const char* ZelNotAvailable = "Not available";
inline constexpr const char* ZelUnknown = "Unknown";
inline constexpr const char* ZelSocketError = "Socket Error";

// The ELF section that holds the embedded version block, and the block's layout:
// magic (8 bytes), 13 little-endian 32-bit words of the fixed record, the number of
// translations and that many 32-bit translation words (language in the low 16 bits,
// code page in the high 16 bits), then "path\0value\0" pairs up to an empty path, where
// path is "\StringFileInfo\<llllcccc>\<Name>".
inline constexpr const char* ZelVersionSectionName = ".lwversion";
inline constexpr char ZelVersionMagic[8] = {'L', 'W', 'V', 'E', 'R', 'S', '1', '\0'};
inline constexpr std::size_t ZelFixedInfoWords = 13;
// A version block larger than this is not ours (the real one is well under 2 KiB).
inline constexpr std::size_t ZelMaxVersionBlockSize = 64 * 1024;

// Fixed record values (the platform's version-resource constants).
inline constexpr unsigned ZelFixedSignature = 0xFEEF04BDu;
inline constexpr unsigned ZelFlagDebug = 0x1, ZelFlagPreRelease = 0x2, ZelFlagPrivate = 0x8, ZelFlagSpecial = 0x20;
inline constexpr unsigned ZelFileTypeDLL = 0x2;

}  // namespace lw
