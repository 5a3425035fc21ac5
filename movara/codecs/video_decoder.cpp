// libavcodec decoders for the classic video codec types, through the video
// libraries opened on first use.
#include "codecs/video_decoder.h"

#include <cstring>
#include <vector>

#include "codecs/palettes.h"
#include "codecs/video_library.h"

namespace movara::codecs {
namespace {

// Reverses the byte order: 0x72707A61 becomes 0x617A7072.
uint32_t tagOf(MfFourCC type) {
    // libavcodec's tags hold the first character in the low byte.
    return uint32_t(type >> 24) | (uint32_t(type >> 16) & 0xFF) << 8 | (uint32_t(type >> 8) & 0xFF) << 16 |
           (type & 0xFF) << 24;
}

// The decoder for a codec type: the video codec types of movie files that
// libavcodec decodes, kept here so that no container library is loaded just
// for its table.
AVCodecID codecIdOf(MfFourCC type) {
    struct Entry {
        MfFourCC type;
        AVCodecID id;
    };
    // The match is exact, case included, which is why some types are listed in two spellings.
    // Several types may share a decoder; open() also passes the type on as the codec tag, so the
    // decoder can still tell them apart.
    static const Entry kTable[] = {
        {mfFourCC("raw "), AV_CODEC_ID_RAWVIDEO}, {mfFourCC("yuv2"), AV_CODEC_ID_RAWVIDEO},
        {mfFourCC("2vuy"), AV_CODEC_ID_RAWVIDEO}, {mfFourCC("jpeg"), AV_CODEC_ID_MJPEG},
        {mfFourCC("mjpa"), AV_CODEC_ID_MJPEG},    {mfFourCC("dmb1"), AV_CODEC_ID_MJPEG},
        {mfFourCC("mjpb"), AV_CODEC_ID_MJPEGB},   {mfFourCC("rle "), AV_CODEC_ID_QTRLE},
        {mfFourCC("rpza"), AV_CODEC_ID_RPZA},     {mfFourCC("smc "), AV_CODEC_ID_SMC},
        {mfFourCC("cvid"), AV_CODEC_ID_CINEPAK},  {mfFourCC("SVQ1"), AV_CODEC_ID_SVQ1},
        {mfFourCC("svq1"), AV_CODEC_ID_SVQ1},     {mfFourCC("svqi"), AV_CODEC_ID_SVQ1},
        {mfFourCC("SVQ3"), AV_CODEC_ID_SVQ3},     {mfFourCC("png "), AV_CODEC_ID_PNG},
        {mfFourCC("tiff"), AV_CODEC_ID_TIFF},     {mfFourCC("gif "), AV_CODEC_ID_GIF},
        {mfFourCC("tga "), AV_CODEC_ID_TARGA},    {mfFourCC("8BPS"), AV_CODEC_ID_8BPS},
        {mfFourCC("qdrw"), AV_CODEC_ID_QDRAW},    {mfFourCC("h263"), AV_CODEC_ID_H263},
        {mfFourCC("s263"), AV_CODEC_ID_H263},     {mfFourCC("mp4v"), AV_CODEC_ID_MPEG4},
        {mfFourCC("avc1"), AV_CODEC_ID_H264},     {mfFourCC("IV32"), AV_CODEC_ID_INDEO3},
        {mfFourCC("IV31"), AV_CODEC_ID_INDEO3},   {mfFourCC("dvc "), AV_CODEC_ID_DVVIDEO},
        {mfFourCC("dvcp"), AV_CODEC_ID_DVVIDEO},  {mfFourCC("VP31"), AV_CODEC_ID_VP3},
    };
    for (const Entry& e : kTable)
        if (e.type == type) return e.id;
    return AV_CODEC_ID_NONE;
}

}  // namespace

// Everything one open decoder owns. av must be set before a State is destroyed, because the
// destructor calls through it. The libav free functions accept null, so a State that open()
// abandons half built is released correctly.
struct VideoDecoder::State {
    const VideoLibrary* av = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<uint32_t> palette;  // 0xAARRGGBB, sent with every packet
    int width = 0;
    int height = 0;

    ~State() {
        av->sws_freeContext(scaler);
        av->av_frame_free(&frame);
        av->av_packet_free(&packet);
        av->avcodec_free_context(&context);
    }
};

VideoDecoder::VideoDecoder() = default;
// Defined here, where State is complete, so that destroying state_ reaches its destructor.
VideoDecoder::~VideoDecoder() = default;

bool videoDecoderExists(MfFourCC codecType) {
    const AVCodecID id = codecIdOf(codecType);
    // Tested first so that asking about an unknown type does not load the video libraries.
    if (id == AV_CODEC_ID_NONE) return false;
    const VideoLibrary* av = videoLibrary();
    return av != nullptr && av->avcodec_find_decoder(id) != nullptr;
}

MfResult VideoDecoder::open(const ImageDescription& d) {
    // The old decoder goes first and the new one is stored only at the very end, so after a failed
    // open() decode() answers kMfNoCodec instead of using the previous stream's settings.
    state_.reset();
    const AVCodecID id = codecIdOf(d.codecType);
    if (id == AV_CODEC_ID_NONE) return kMfNoCodec;
    // Without the video libraries no classic codec decodes.
    const VideoLibrary* av = videoLibrary();
    const AVCodec* codec = av == nullptr ? nullptr : av->avcodec_find_decoder(id);
    if (!codec) return kMfNoCodec;
    if (d.width == 0 || d.height == 0) return kMfCodecBadData;
    if (d.width > kMaxImageDimension || d.height > kMaxImageDimension) return kMfImageTooLarge;

    auto s = std::make_unique<State>();
    s->av = av;
    s->context = av->avcodec_alloc_context3(codec);
    s->packet = av->av_packet_alloc();
    s->frame = av->av_frame_alloc();
    if (!s->context || !s->packet || !s->frame) return kMfMemFull;
    AVCodecContext* c = s->context;
    c->width = d.width;
    c->height = d.height;
    c->coded_width = d.width;
    c->coded_height = d.height;
    c->codec_tag = tagOf(d.codecType);
    // Depths 33 to 40 mean grey of depth - 32 bits. Raw video is told the real bit count, 8 for
    // depth 40, while the other decoders receive 40 unchanged.
    const bool grey = d.depth > 32 && d.depth <= 40;
    int bits = d.depth;
    if (id == AV_CODEC_ID_RAWVIDEO && grey) bits = d.depth - 32;
    c->bits_per_coded_sample = bits;
    // With several threads libavcodec may hold frames back, whereas decode() expects the frame of
    // the packet it has just sent.
    c->thread_count = 1;

    // Indexed pixels: the description's own colour table, else the default
    // palette of the depth.
    const int indexedDepth = grey ? d.depth - 32 : d.depth;
    if (indexedDepth >= 1 && indexedDepth <= 8) {
        std::vector<MfRGBColor> colours = d.colorTable;
        // Takes the original depth, not indexedDepth: 40 must select the grey ramp, while 8 would
        // select the colour cube.
        if (colours.empty()) colours = defaultPalette(d.depth);
        // Filled to 256 opaque black entries whatever the table's length, because decode() copies
        // a full AVPALETTE_SIZE from it. Each colour keeps its high byte, so 0xACAC becomes 0xAC.
        s->palette.assign(256, 0xFF000000u);
        for (size_t i = 0; i < colours.size() && i < 256; ++i)
            s->palette[i] = 0xFF000000u | uint32_t(colours[i].red >> 8) << 16 | uint32_t(colours[i].green >> 8) << 8 |
                            uint32_t(colours[i].blue >> 8);
    }
    // Decoders that need configuration find it in the extension atoms.
    size_t extraSize = 0;
    const uint8_t* extra = nullptr;
    if (id == AV_CODEC_ID_H264) extra = findExtension(d, mfFourCC("avcC"), &extraSize);
    if (extra && extraSize > 0) {
        // Allocated by libav because avcodec_free_context frees it. The zeroed padding is
        // required: libavcodec's bit readers may read past the end of the data.
        c->extradata = static_cast<uint8_t*>(av->av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata) return kMfMemFull;
        std::memcpy(c->extradata, extra, extraSize);
        c->extradata_size = int(extraSize);
    }
    // Size, tag, depth and extradata have to be in place by now, since the decoder reads them
    // while it is being opened.
    if (av->avcodec_open2(c, codec, nullptr) < 0) return kMfCodecBadData;
    s->width = d.width;
    s->height = d.height;
    state_ = std::move(s);
    return kMfNoErr;
}

MfResult VideoDecoder::decode(const uint8_t* data, size_t size, Raster* out) {
    // The cast picks the FrameBuffer overload; a bare nullptr would fit both. A null out feeds the
    // packet to the decoder without delivering a picture.
    if (!out) return decode(data, size, static_cast<const FrameBuffer*>(nullptr));
    bool given = false;
    // Called by the other overload once the frame's real size is known, so a packet that fails
    // earlier leaves the raster untouched.
    const FrameBuffer intoRaster = [out, &given](int width, int height) {
        given = true;
        out->width = width;
        out->height = height;
        out->argb.resize(size_t(width) * size_t(height) * 4 + kFrameSlack);
        return out->argb.data();
    };
    const MfResult result = decode(data, size, &intoRaster);
    // Cuts off the kFrameSlack bytes that were added for the conversion, leaving exactly width x
    // height x 4.
    if (given) out->argb.resize(size_t(out->width) * size_t(out->height) * 4);
    return result;
}

// Copies the data into a packet, attaches the palette, sends it and converts the resulting frame
// into the buffer that out supplies. With a null out the packet still goes through the decoder, so
// later frames that build on it have their reference.
MfResult VideoDecoder::decode(const uint8_t* data, size_t size, const FrameBuffer* out) {
    if (!state_) return kMfNoCodec;
    State& s = *state_;
    const VideoLibrary* av = s.av;
    // libav packet sizes are int and av_new_packet adds padding, so the limit leaves room for it
    // and the cast below cannot overflow.
    if (!data || size == 0 || size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return kMfCodecBadData;
    av->av_packet_unref(s.packet);
    if (av->av_new_packet(s.packet, int(size)) < 0) return kMfMemFull;
    std::memcpy(s.packet->data, data, size);
    s.packet->flags |= AV_PKT_FLAG_KEY;
    // Side data belongs to one packet and was dropped with the last one, so the palette is
    // attached anew each time.
    if (!s.palette.empty()) {
        uint8_t* side = av->av_packet_new_side_data(s.packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
        if (!side) return kMfMemFull;
        std::memcpy(side, s.palette.data(), AVPALETTE_SIZE);
    }
    if (av->avcodec_send_packet(s.context, s.packet) < 0) return kMfCodecBadData;
    int got = av->avcodec_receive_frame(s.context, s.frame);
    if (got == AVERROR(EAGAIN) && out) {
        // A decoder that holds frames back gives them up when drained.
        av->avcodec_send_packet(s.context, nullptr);
        got = av->avcodec_receive_frame(s.context, s.frame);
    }
    // Without a buffer to fill, the absence of a frame is not an error; the caller only wanted the
    // packet consumed.
    if (got < 0) return out ? kMfCodecBadData : kMfNoErr;
    if (!out) {
        av->av_frame_unref(s.frame);
        return kMfNoErr;
    }
    // The frame's size comes from the stream and may differ from the description checked in
    // open(), so it is checked again before a buffer is requested.
    const AVFrame* f = s.frame;
    if (f->width <= 0 || f->height <= 0 || f->width > kMaxImageDimension || f->height > kMaxImageDimension)
        return kMfCodecBadData;
    // Returns the same scaler while size and format stay the same, otherwise frees it and makes
    // another, so the result must replace the stored pointer. Source and target sizes are equal:
    // only the pixel format changes, to the alpha, red, green, blue order of Raster.
    s.scaler = av->sws_getCachedContext(s.scaler, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                        AV_PIX_FMT_ARGB, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!s.scaler) return kMfCodecUnimplemented;
    // Every byte of the buffer is written, alpha included.
    uint8_t* pixels = (*out)(f->width, f->height);
    if (!pixels) {
        av->av_frame_unref(s.frame);
        return kMfMemFull;
    }
    // ARGB is a packed format, so only the first plane is used, with rows of width x 4 bytes and
    // no gap between them.
    uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
    int strides[4] = {f->width * 4, 0, 0, 0};
    av->sws_scale(s.scaler, f->data, f->linesize, 0, f->height, planes, strides);
    av->av_frame_unref(s.frame);
    return kMfNoErr;
}

MfResult decodeVideoFrame(const ImageDescription& description, const uint8_t* data, size_t size, Raster& out) {
    // The decoder lasts for this one call, so nothing carries over between frames; a frame that
    // builds on earlier ones needs a VideoDecoder kept open.
    VideoDecoder decoder;
    MfResult result = decoder.open(description);
    if (result != kMfNoErr) return result;
    return decoder.decode(data, size, &out);
}

}  // namespace movara::codecs
