// libavcodec, libavutil and libswscale, opened on first use: the functions the
// video decoder calls, resolved from the library versions the framework was
// built against. A process that never decodes a classic video frame never
// loads them (nor the codec libraries they pull in).
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace movara::codecs {

struct VideoLibrary {
    void (*av_log_set_level)(int);
    void* (*av_mallocz)(size_t);
    AVFrame* (*av_frame_alloc)();
    void (*av_frame_free)(AVFrame**);
    void (*av_frame_unref)(AVFrame*);
    AVPacket* (*av_packet_alloc)();
    void (*av_packet_free)(AVPacket**);
    void (*av_packet_unref)(AVPacket*);
    int (*av_new_packet)(AVPacket*, int);
    uint8_t* (*av_packet_new_side_data)(AVPacket*, enum AVPacketSideDataType, size_t);
    const AVCodec* (*avcodec_find_decoder)(enum AVCodecID);
    AVCodecContext* (*avcodec_alloc_context3)(const AVCodec*);
    void (*avcodec_free_context)(AVCodecContext**);
    int (*avcodec_open2)(AVCodecContext*, const AVCodec*, AVDictionary**);
    int (*avcodec_send_packet)(AVCodecContext*, const AVPacket*);
    int (*avcodec_receive_frame)(AVCodecContext*, AVFrame*);
    SwsContext* (*sws_getCachedContext)(SwsContext*, int, int, enum AVPixelFormat, int, int, enum AVPixelFormat, int,
                                        SwsFilter*, SwsFilter*, const double*);
    int (*sws_scale)(SwsContext*, const uint8_t* const[], const int[], int, int, uint8_t* const[], const int[]);
    void (*sws_freeContext)(SwsContext*);
};

// The library, opened and resolved on the first call (once per process, with
// libavcodec told to stay quiet); null when a library or a function is
// missing, with the loader's reason in *why when why is not null.
const VideoLibrary* videoLibrary(std::string* why = nullptr);

}  // namespace movara::codecs
