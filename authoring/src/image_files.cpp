// Reads photographs: JPEG (libjpeg), PNG (the framework's decoder) and TIFF (libtiff), 8 or 16
// bits per channel, grey or colour, reduced to 8-bit RGB; and the XMP packet
// a camera or stitcher wrote into the file (JPEG APP1, PNG iTXt, TIFF tag 700).
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "authoring/authoring.h"

#include <jerror.h>
#include <jpeglib.h>

#include "movara/host/imaging.h"

#include "png_files.h"
#include "tiff_library.h"

namespace authoring {
namespace {

// Turns a photo file into 8-bit RGB pixels, choosing the decoder by the file's first bytes and not
// by its name. The five-argument readImageFile does the work for its shorter overloads: it reads
// the signature, rewinds, checks the declared size of a JPEG or PNG, then calls readJpeg, readPng
// or readTiff. Each of these can also hand out an XMP packet. PNG and TIFF pixels with alpha are
// composited over a background colour, and a flag tells the caller whether any of them was not
// opaque.
constexpr char kXmpJpegHeader[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL: 29 bytes
// A longer PNG or TIFF packet is cut to this size, not refused. The JPEG path does without the
// limit, since a marker's length is a 16-bit number.
constexpr size_t kXmpMaxBytes = 1 << 20;

Status tooLarge(uint64_t w, uint64_t h) {
    return {kMfImageTooLarge, "the image is " + std::to_string(w) + " x " + std::to_string(h) + " pixels; at most " +
                                  std::to_string(kMaxImageSide) + " a side can be read"};
}

// Sizes the pixels of an 8-bit RGB image, refusing what cannot be held.
Status allocate(RgbImage& image, uint64_t w, uint64_t h) {
    if (w == 0 || h == 0) return {kMfCodecBadData, "the image has no pixels"};
    if (w > uint64_t(kMaxImageSide) || h > uint64_t(kMaxImageSide)) return tooLarge(w, h);
    try {
        image.pixels.assign(size_t(w) * size_t(h) * 3, 0);
    } catch (const std::bad_alloc&) {
        return {kMfMemFull, "there is not enough memory for an image of " + std::to_string(w) + " x " +
                                std::to_string(h) + " pixels"};
    }
    // Set last, so a refused size or a failed allocation leaves the earlier width and height in
    // place.
    image.width = int32_t(w);
    image.height = int32_t(h);
    return {};
}

// Colour over background by its alpha; premultiplied: colour already weighted by alpha.
uint8_t over(uint32_t colour, uint32_t alpha, uint32_t background, bool premultiplied) {
    // Premultiplied colour is scaled by 255 so that both cases share the division below.
    const uint32_t weighted = premultiplied ? colour * 255 : colour * alpha;
    // Adding 127 rounds to nearest: colour 200 at alpha 128 over background 255 gives (25600 +
    // 32385 + 127) / 255 = 227. The limit of 255 is for premultiplied input whose colour exceeds
    // its alpha, which would otherwise wrap in the cast.
    return uint8_t(std::min<uint32_t>(255, (weighted + background * (255 - alpha) + 127) / 255));
}

// One row of RGBA (or grey and alpha) pixels composited over background into RGB.
void compositeRow(const uint8_t* in, size_t channels, size_t alphaAt, bool premultiplied, uint32_t width,
                  Colour background, uint8_t* out, bool* transparent) {
    const uint8_t bg[3] = {background.red, background.green, background.blue};
    for (uint32_t x = 0; x < width; ++x, in += channels, out += 3) {
        const uint32_t alpha = in[alphaAt];
        // The flag is only raised here, never lowered, so it gathers over the rows of an image;
        // readImageFile clears it beforehand.
        if (alpha != 255) *transparent = true;
        // With alphaAt 1 the single grey sample feeds all three outputs; otherwise samples 0 to 2
        // are red, green and blue.
        for (int c = 0; c < 3; ++c) out[c] = over(in[alphaAt == 1 ? 0 : c], alpha, bg[c], premultiplied);
    }
}

struct JpegErrorExit {
    // Has to be the first member, because onJpegError casts the pointer libjpeg keeps in
    // cinfo->err back to this struct.
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats the text into err->message before jumping, since readJpeg builds its Status from it
// after the setjmp returns a second time.
void onJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorExit*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Data that end before the image does are an error, not grey rows.
void onJpegMessage(j_common_ptr cinfo, int level) {
    // Levels from 0 up are trace messages and warnings are negative. Warnings other than the two
    // codes below are passed over, so a slightly damaged file still decodes.
    if (level >= 0) return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) onJpegError(cinfo);
}

Status readJpeg(FILE* f, RgbImage& image, std::string* xmp) {
    jpeg_decompress_struct cinfo;
    JpegErrorExit err;
    Status result;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onJpegError;
    err.base.emit_message = onJpegMessage;
    // A libjpeg error in a later call lands here through onJpegError, skipping the rest of the
    // function, so this branch must free the decompressor itself.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {kMfCodecBadData, std::string("the JPEG file cannot be decoded: ") + err.message};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    // Has to come before jpeg_read_header, as libjpeg drops APP1 markers it was not asked to keep.
    // 0xFFFF leaves room for a marker of full length.
    if (xmp) jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    // APP1 also carries other data such as Exif, so the identifier is compared, NUL included. The
    // strict length test skips a marker with nothing after it, and when several match the last one
    // wins.
    if (xmp)
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
            if (m->data_length > sizeof kXmpJpegHeader &&
                std::memcmp(m->data, kXmpJpegHeader, sizeof kXmpJpegHeader) == 0)
                xmp->assign(reinterpret_cast<const char*>(m->data) + sizeof kXmpJpegHeader,
                            m->data_length - sizeof kXmpJpegHeader);
    // Makes grey sources come out as three bytes a pixel too, as the row addresses below assume.
    // It must be set between the header and jpeg_start_decompress; a source libjpeg cannot convert
    // to RGB, such as CMYK, ends in the error branch.
    cinfo.out_color_space = JCS_RGB;
    // Refused before jpeg_start_decompress, which takes working memory that grows with the image.
    if (cinfo.image_width > uint32_t(kMaxImageSide) || cinfo.image_height > uint32_t(kMaxImageSide)) {
        result = tooLarge(cinfo.image_width, cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return result;
    }
    jpeg_start_decompress(&cinfo);
    if (!(result = allocate(image, cinfo.output_width, cinfo.output_height)).ok()) {
        jpeg_destroy_decompress(&cinfo);
        return result;
    }
    // jpeg_read_scanlines advances output_scanline, so both the loop and the row address follow
    // libjpeg's own counter.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &image.pixels[size_t(cinfo.output_scanline) * image.width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return {};
}

// The XMP packet of a PNG's text chunks: the last one before the image, else the last one after it.
void pngXmp(const movara::PngImage& png, std::string* xmp) {
    for (const auto* chunks : {&png.textBefore, &png.textAfter}) {
        for (const auto& [key, text] : *chunks)
            if (key == "XML:com.adobe.xmp" && !text.empty()) xmp->assign(text, 0, std::min(kXmpMaxBytes, text.size()));
        // A non-empty string counts as found, so *xmp must be empty on entry; readImageFile clears
        // it first.
        if (!xmp->empty()) return;
    }
}

Status readPng(FILE* f, RgbImage& image, std::string* xmp, Colour background, bool* transparent) {
    Bytes bytes;
    Status s = readAll(f, bytes);
    if (!s.ok()) return s;
    movara::PngImage png;
    const MfResult decoded = movara::decodePng(bytes.data(), bytes.size(), movara::PngValues::colour, &png);
    if (decoded == kMfMemFull) return {kMfMemFull, "no memory to read the PNG file"};
    if (decoded != kMfNoErr) return {kMfCodecBadData, "the PNG file cannot be decoded"};
    if (xmp) pngXmp(png, xmp);
    const uint32_t w = uint32_t(png.width), h = uint32_t(png.height);
    // Without alpha the decoder's buffer becomes the image with no copy. With alpha it is read as
    // four bytes a pixel, alpha last and not premultiplied, and composited into a new buffer of
    // three.
    if (!png.hadAlpha) {
        image.width = png.width;
        image.height = png.height;
        image.pixels = std::move(png.pixels);
        return {};
    }
    if (!(s = allocate(image, w, h)).ok()) return s;
    for (uint32_t y = 0; y < h; ++y)
        compositeRow(&png.pixels[size_t(y) * w * 4], 4, 3, false, w, background, &image.pixels[size_t(y) * w * 3],
                     transparent);
    return {};
}

// Installed for both warnings and errors, so libtiff prints nothing; readTiff learns of failures
// from return values instead.
void quietTiffWarning(const char*, const char*, va_list) {}

// Reads the tags, accepts a narrow set of layouts, then works row by row: samples are narrowed to
// 8 bits, then composited or copied into RGB. libtiff opens the path itself, apart from the FILE
// the caller holds.
Status readTiff(const std::string& path, RgbImage& image, std::string* xmp, Colour background, bool* transparent) {
    std::string why;
    const TiffLibrary* tiff = tiffLibrary(&why);
    if (tiff == nullptr) return {kMfNoImporter, "TIFF photos cannot be read: " + why};
    // Frames are read on several threads: the library's handlers are set once.
    static const bool quiet =
        (tiff->TIFFSetWarningHandler(quietTiffWarning), tiff->TIFFSetErrorHandler(quietTiffWarning), true);
    (void)quiet;
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(tiff->TIFFOpen(path.c_str(), "r"), tiff->TIFFClose);
    if (!tif) return {kMfCodecBadData, "the TIFF file cannot be decoded"};
    uint32_t w = 0, h = 0;
    // TIFFGetField leaves its output alone when a tag is absent, so these values stand in. A file
    // without a photometric tag is taken as RGB, and a width or height left at 0 is refused by
    // allocate.
    uint16_t bits = 8, channels = 1, photometric = PHOTOMETRIC_RGB, planar = PLANARCONFIG_CONTIG, format = 1;
    tiff->TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    tiff->TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    tiff->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    tiff->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &channels);
    tiff->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    tiff->TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    tiff->TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    if (xmp) {
        uint32_t size = 0;
        const char* data = nullptr;
        // The packet's memory belongs to the open TIFF, so it is copied out here.
        if (tiff->TIFFGetField(tif.get(), TIFFTAG_XMLPACKET, &size, &data) && data)
            xmp->assign(data, std::min<size_t>(size, kXmpMaxBytes));
    }
    // Only grey with black as its lowest value passes; inverted grey and palette files match
    // neither test and are refused below.
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && channels >= 1;
    const bool rgb = photometric == PHOTOMETRIC_RGB && channels >= 3;
    if ((bits != 8 && bits != 16) || planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT || !(grey || rgb))
        return {kMfCodecBadData, "the TIFF file is not 8- or 16-bit grey or RGB with interleaved unsigned samples (" +
                                     std::to_string(channels) + " channels of " + std::to_string(bits) + " bits)"};
    // An extra sample after the colour ones that is alpha, premultiplied or not.
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    // Index of the first sample after the colour ones, which compositeRow also uses to tell grey
    // from RGB.
    const size_t alphaAt = grey ? 1 : 3;
    bool alpha = false, premultiplied = false;
    // Only the first extra sample is looked at. If it is not marked as alpha, the plain copy at
    // the end steps over it.
    if (channels > alphaAt && tiff->TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) &&
        extraCount > 0 && extraKinds != nullptr &&
        (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        alpha = true;
        premultiplied = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    Status s = allocate(image, w, h);
    if (!s.ok()) return s;
    std::vector<uint8_t> line(size_t(tiff->TIFFScanlineSize(tif.get())));
    // Holds one row at 8 bits a sample, extra samples included, so the code after the narrowing
    // need not know the file's depth.
    std::vector<uint8_t> pixel(size_t(channels) * w);
    const size_t bytesPerSample = bits / 8;
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are asked for in rising order, because compressed TIFF data cannot in general be
        // entered at any row.
        if (tiff->TIFFReadScanline(tif.get(), line.data(), y, 0) < 0)
            return {kMfCodecBadData, "the TIFF file cannot be decoded (row " + std::to_string(y) + ")"};
        uint8_t* out = &image.pixels[size_t(y) * w * 3];
        for (size_t sample = 0; sample < pixel.size(); ++sample) {
            if (bytesPerSample == 1) {
                pixel[sample] = line[sample];
            } else {
                uint16_t v = 0;
                std::memcpy(&v, &line[sample * 2], 2);  // libtiff gives host order
                // Scales 0..65535 to 0..255 with rounding: 32768 gives (8355840 + 32767) / 65535 =
                // 128, and 65535 gives 255.
                pixel[sample] = uint8_t((uint32_t(v) * 255 + 32767) / 65535);
            }
        }
        if (alpha) {
            compositeRow(pixel.data(), channels, alphaAt, premultiplied, w, background, out, transparent);
            continue;
        }
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) out[x * 3 + c] = pixel[size_t(x) * channels + (grey ? 0 : size_t(c))];
    }
    return {};
}

// The framework's check of a JPEG or PNG photo: the size its header declares,
// refused before any pixel is decoded when its data cannot fill it.
}  // namespace

// A JPEG or PNG is answered by checkDeclaredSize alone. A TIFF is decoded in full and its pixels
// thrown away, so asking its size costs as much as reading it.
Status readImageFileSize(const std::string& path, int32_t* width, int32_t* height) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return {kMfFileNotFound, "cannot open the image file " + path};
    uint8_t magic[8] = {0};
    const size_t got = std::fread(magic, 1, sizeof magic, f.get());
    std::rewind(f.get());
    if ((got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) || (got == 8 && isPngSignature(magic)))
        return checkDeclaredSize(f.get(), path, width, height);
    // Other kinds are sized by decoding.
    RgbImage image;
    Status s = readImageFile(path, image, nullptr);
    if (s.ok()) *width = image.width, *height = image.height;
    return s;
}

Status readImageFile(const std::string& path, RgbImage& image) { return readImageFile(path, image, nullptr); }

Status readImageFile(const std::string& path, RgbImage& image, std::string* xmpPacket) {
    bool transparent = false;
    return readImageFile(path, image, xmpPacket, Colour{}, &transparent);
}

// Takes the names in lower case only, or # and six hex digits in either case: #3366cc gives 51,
// 102, 204. *colour is left alone when the answer is false.
bool parseColour(const std::string& text, Colour* colour) {
    if (text == "black") return *colour = Colour{0, 0, 0}, true;
    if (text == "white") return *colour = Colour{255, 255, 255}, true;
    if (text == "grey" || text == "gray") return *colour = Colour{128, 128, 128}, true;
    if (text.size() != 7 || text[0] != '#') return false;
    uint8_t parts[3];
    for (int i = 0; i < 3; ++i) {
        const std::string hex = text.substr(size_t(1 + 2 * i), 2);
        // strtoul alone would let a sign or a space through, as in "+f", so both characters are
        // tested first.
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) || !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return false;
        parts[i] = uint8_t(std::strtoul(hex.c_str(), nullptr, 16));
    }
    *colour = Colour{parts[0], parts[1], parts[2]};
    return true;
}

Status readImageFile(const std::string& path, RgbImage& image, std::string* xmpPacket, Colour background,
                     bool* transparent) {
    *transparent = false;
    // Keeps a packet from an earlier call from passing for this file's when it has none.
    if (xmpPacket) xmpPacket->clear();
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return {kMfFileNotFound, "cannot open the image file " + path};
    uint8_t magic[8] = {0};
    const size_t got = std::fread(magic, 1, sizeof magic, f.get());
    // The signature bytes were consumed by the test; the decoders need the file from its start.
    std::rewind(f.get());
    Status s;
    const bool jpeg = got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
    const bool png = got == 8 && isPngSignature(magic);
    int32_t declaredWidth = 0, declaredHeight = 0;
    // TIFF files get no such check and rely on the limit on each side in allocate.
    if ((jpeg || png) && !(s = checkDeclaredSize(f.get(), path, &declaredWidth, &declaredHeight)).ok()) return s;
    if (jpeg)
        s = readJpeg(f.get(), image, xmpPacket);
    else if (png)
        s = readPng(f.get(), image, xmpPacket, background, transparent);
    else if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                          (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42)))
        s = readTiff(path, image, xmpPacket, background, transparent);
    else
        return {kMfNoImporter, path + " is neither a JPEG, a PNG nor a TIFF file"};
    // The messages of the three readers name no file, so the path is added here.
    if (!s.ok()) s.message = path + ": " + s.message;
    return s;
}

}  // namespace authoring
