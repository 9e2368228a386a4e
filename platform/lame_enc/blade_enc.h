/* The encoder library's interface: BladeEnc-compatible entry points with the BE_CONFIG
 * record in its version-1 (LHV1) layout. lame_enc.so (lame_enc.dll on Windows) exports these with C linkage; the
 * engine loads the library at run time and looks them up by name. */
#ifndef SNIPWELL_BLADE_ENC_H
#define SNIPWELL_BLADE_ENC_H

#include <stdint.h>

/* The entry points use the C calling convention, as the BladeEnc interface has them (on
 * 64-bit Windows there is only one convention, and the keyword changes nothing). */
#if defined(_WIN32)
#define BE_CDECL __cdecl
#else
#define BE_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t BE_ERR;
typedef uintptr_t HBE_STREAM;

#define BE_ERR_SUCCESSFUL 0x00000000u
#define BE_ERR_INVALID_FORMAT 0x00000001u
#define BE_ERR_INVALID_FORMAT_PARAMETERS 0x00000002u
#define BE_ERR_NO_MORE_HANDLES 0x00000003u
#define BE_ERR_INVALID_HANDLE 0x00000004u
#define BE_ERR_BUFFER_TOO_SMALL 0x00000005u

#define BE_CONFIG_MP3 0
#define BE_CONFIG_LAME 256

#define BE_MP3_MODE_STEREO 0
#define BE_MP3_MODE_JSTEREO 1
#define BE_MP3_MODE_DUALCHANNEL 2
#define BE_MP3_MODE_MONO 3

#define MPEG1 1
#define MPEG2 0

#define CURRENT_STRUCT_VERSION 1
#define CURRENT_STRUCT_SIZE 331

#pragma pack(push, 1)
typedef struct {
    uint32_t dwConfig; /* BE_CONFIG_LAME */
    union {
        struct {
            uint32_t dwStructVersion; /* CURRENT_STRUCT_VERSION */
            uint32_t dwStructSize;    /* sizeof(BE_CONFIG) */
            uint32_t dwSampleRate;    /* Hz */
            uint32_t dwReSampleRate;  /* 0: same as the input */
            int32_t nMode;            /* BE_MP3_MODE_* */
            uint32_t dwBitrate;       /* kbit/s, CBR (or minimum for VBR) */
            uint32_t dwMaxBitrate;
            int32_t nPreset;          /* -1: none */
            uint32_t dwMpegVersion;   /* MPEG1 / MPEG2 */
            uint32_t dwPsyModel;
            uint32_t dwEmphasis;
            int32_t bPrivate;
            int32_t bCRC;
            int32_t bCopyright;
            int32_t bOriginal;
            int32_t bWriteVBRHeader; /* write the Info/Xing header frame */
            int32_t bEnableVBR;
            int32_t nVBRQuality;
            uint32_t dwVbrAbr_bps;
            int32_t nVbrMethod;
            int32_t bNoRes;          /* bit reservoir off */
            int32_t bStrictIso;
            uint16_t nQuality;       /* low byte: quality; high byte: its complement */
            uint8_t btReserved[237];
        } LHV1;
    } format;
} BE_CONFIG, *PBE_CONFIG;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(BE_CONFIG) == CURRENT_STRUCT_SIZE, "BE_CONFIG is 331 bytes");
#endif

/* beInitStream reads its first four arguments; callers may pass more (the published
 * interface's callers do), hence the ellipsis. */
typedef BE_ERR (BE_CDECL *BEINITSTREAM)(BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize,
                               HBE_STREAM* stream, ...);
typedef BE_ERR (BE_CDECL *BEENCODECHUNKFLOATS16NI)(HBE_STREAM stream, uint32_t samplesPerChannel,
                                          float* left, float* right, uint8_t* output,
                                          uint32_t* outputBytes);
typedef BE_ERR (BE_CDECL *BEDEINITSTREAM)(HBE_STREAM stream, uint8_t* output, uint32_t* outputBytes);
typedef BE_ERR (BE_CDECL *BECLOSESTREAM)(HBE_STREAM stream);
typedef BE_ERR (BE_CDECL *BEWRITEINFOTAG)(HBE_STREAM stream, const char* path);
typedef BE_ERR (BE_CDECL *BEWRITEVBRHEADER)(const char* path);

#define TEXT_BEINITSTREAM "beInitStream"
#define TEXT_BEENCODECHUNKFLOATS16NI "beEncodeChunkFloatS16NI"
#define TEXT_BEDEINITSTREAM "beDeinitStream"
#define TEXT_BECLOSESTREAM "beCloseStream"
#define TEXT_BEWRITEINFOTAG "beWriteInfoTag"
#define TEXT_BEWRITEVBRHEADER "beWriteVBRHeader"

#ifdef __cplusplus
}
#endif

#endif /* SNIPWELL_BLADE_ENC_H */
