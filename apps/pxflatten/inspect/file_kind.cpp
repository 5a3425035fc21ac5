/*
 * Reads the first 512 bytes of a regular file and compares them with known signatures to name its
 * format in words. The first match wins, and the loose test for text comes last, so a new
 * signature belongs before it. An empty string means that the file could not be read or nothing
 * matched. notVrReason adds the name to a refusal, but leaves the refusal unchanged for text and
 * unknown contents.
 */
#include "inspect/file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace pxhost {

std::string lookalikeKind(const std::string& path) {
    unsigned char b[512] = {};
    // Without blocking, and only a regular file: a FIFO or a device tells nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "";
    struct stat st {};
    ssize_t got = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, b, sizeof b, 0) : -1;
    ::close(fd);
    if (got < 0) return "";
    const size_t n = size_t(got);
    if (n == 0) return "an empty file";
    // Magic numbers may hold zero bytes, so their length is that of the literal.
    auto at = [&](size_t offset, const auto& magic) {
        // sizeof counts the literal's closing zero, hence the minus one. "MM\0*" gives 4, and its
        // inner zero is compared too.
        const size_t len = sizeof magic - 1;
        return offset + len <= n && std::memcmp(b + offset, magic, len) == 0;
    };
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "a JPEG image";
    if (at(0, "\x89PNG\r\n\x1a\n")) return "a PNG image";
    if (at(0, "GIF87a") || at(0, "GIF89a")) return "a GIF image";
    if (at(0, "BM") && n >= 14) return "a BMP image";
    if (at(0, "II*") || at(0, "MM\0*")) return "a TIFF image";
    if (at(0, "RIFF") && at(8, "WEBP")) return "a WebP image";
    if (at(0, "RIFF") && at(8, "AVI ")) return "an AVI video";
    if (at(0, "RIFF") && at(8, "WAVE")) return "a WAV sound file";
    if (at(0, "\x1a\x45\xdf\xa3")) return "a Matroska or WebM video";
    if (at(0, "OggS")) return "an Ogg file";
    if (at(0, "ID3") || (n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0)) return "an MP3 sound file";
    if (at(0, "%PDF")) return "a PDF document";
    if (at(0, "\x00\x00\x01\xba") || at(0, "\x00\x00\x01\xb3")) return "an MPEG program stream video";
    // Transport stream packets are 188 bytes long and start with 0x47. Three in a row are
    // required, the third at 376, so 377 bytes must be present.
    if (n >= 377 && b[0] == 0x47 && b[188] == 0x47 && b[376] == 0x47) return "an MPEG transport stream video";
    if (at(4, "ftyp")) {
        if (at(8, "heic") || at(8, "heix") || at(8, "mif1")) return "a HEIF image";
        if (at(8, "avif")) return "an AVIF image";
        if (at(8, "M4A ")) return "an MP4 sound file";
        // The brand 'qt  ' marks a QuickTime movie, which is not a foreign format here and gets no
        // name.
        if (!at(8, "qt  ")) return "an MP4 video";
    }
    bool text = true;
    for (size_t i = 0; i < n && text; ++i)
        text = b[i] >= 0x20 || b[i] == '\n' || b[i] == '\r' || b[i] == '\t' || b[i] >= 0x80;
    if (text) return "a text file";
    return "";
}

std::string notVrReason(const std::string& reason, const std::string& path) {
    const std::string looks = lookalikeKind(path);
    return looks.empty() || looks == "a text file" ? reason : reason + " (it looks like " + looks + ")";
}

}  // namespace pxhost
