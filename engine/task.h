#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ring_buffer.h"

namespace snipwell {

struct SectionTagging;
struct CutPlan;

// One cutting job: a source MP3 file and what is made of it. Either the whole file is split
// into consecutive sections of the cutting length (m_nSectionSamples == 0), or one section is
// cut from it. Every sample count is interleaved (frames x channels): at the source format
// before processing, at the output format after it.
//
// The first thirteen fields are the plan, set by BuildTask. The last five are engine state and
// are only ever set in the runner's copy of the task; the stage flags are atomics because the
// neighbouring stages poll them.
struct CConversionTask {
    std::string m_strSource;             // full path of the source file (UTF-8)
    std::int32_t m_nSrcRate = -1;        // source sampling rate, Hz
    std::int32_t m_nSrcChannels = -1;    // source channel count
    std::string m_strDest;               // destination base: output folder + name with ".mp3"
    std::int32_t m_nOutRate = -1;        // output sampling rate, Hz
    std::int32_t m_nOutChannels = -1;    // output channel count, 1 or 2
    std::uint64_t m_nOutSamples = 0;     // planned output samples; a multiple of m_nOutChannels
    std::uint64_t m_nStartSample = 0;    // section start in source samples; 0 for a whole file
    std::int64_t m_nSectionSamples = 0;  // section length in source samples; 0: whole file
    double m_dRatio = 0.0;               // output samples per source sample
    std::int32_t m_bProcess = 0;         // run the processing stage between decoder and encoder
    std::int32_t m_nOnlySection = 0;     // whole-file task: cut only this section of the split
                                         // (from 1); 0: every section
    std::shared_ptr<const CutPlan> m_pCutPlan;  // whole-file task: its explicit sections
                                                // (section_plan.h); null: every Length seconds

    std::atomic<std::int32_t> m_bDecoding{0};    // the decoder stage runs
    std::atomic<std::int32_t> m_bEncoding{0};    // the encoder stage runs
    std::atomic<std::int32_t> m_bProcessing{0};  // the processing stage runs
    SampleBuffer* m_pEncoderInput = nullptr;     // the buffer the encoder stage reads
    std::shared_ptr<SectionTagging> m_pTagging;  // the source's tags for the sections; null: none

    CConversionTask() = default;
    CConversionTask(const CConversionTask& other);
    CConversionTask& operator=(const CConversionTask& other);
};

// The runner's copy of the task being cut, while a task runs; null otherwise.
extern std::atomic<CConversionTask*> g_pCurrentTask;

// What BuildTask needs of a file-list row.
struct TaskSourceInfo {
    std::string path;             // the full path (the row's folder followed by its name)
    std::string name;             // the file name
    std::int32_t rate = 0;        // source sampling rate, Hz
    std::int32_t channels = 0;    // source channel count
    std::uint64_t samples = 0;    // source samples of the whole file, all channels
};

// Plans a task. desDir ends with the path separator. startSample and sectionSamples are both
// 0 for a whole-file task; otherwise they bound the one section, in source samples (64-bit:
// a section may lie anywhere in a file of a hundred hours and more).
CConversionTask BuildTask(const TaskSourceInfo& item, std::int32_t lameChannel, std::int32_t freq,
                          const std::string& desDir, std::uint64_t startSample,
                          std::int64_t sectionSamples);

// Output channels for a LameChannel setting: 0 follows the source up to 2, 1 is mono, any
// other value stereo.
std::int32_t ResolveChannelCount(std::int32_t lameChannel, std::int32_t srcChannels);
// Output rate for a Freq setting: a fixed table rate, or for 0 (and for an index outside the
// table) the lowest table rate not below the source's, 44100 when none is.
std::int32_t ResolveSampleRate(std::int32_t freq, std::int32_t srcRate);
// A count of output samples as seconds of audio.
float SamplesToSeconds(const CConversionTask& task, std::uint64_t count);
// The path of section n (from 1): "<dest without .mp3>  Section n.mp3", or for a section
// that the task's CutPlan titles, the titled name below.
std::string SectionFileName(const CConversionTask& task, int n);
// The path of section n (from 1) of count when a list gave it a title:
// "<dest without .mp3>  01 <title>.mp3", the number as wide as count (two digits at least),
// the title as FileNameTitle makes it. An empty title (or one that leaves nothing) gives the
// "Section n" name.
std::string SectionFileName(const CConversionTask& task, int n, int count, const std::string& title);
// A title as a part of a file name on any system: the characters no file name may hold
// (/ \ : * ? " < > | and control characters) become '_', runs of spaces one space, leading
// and trailing spaces and trailing dots go, and it is cut to kMaxTitleBytes bytes of UTF-8
// (at a character's boundary) so that the section's name stays within a folder entry.
inline constexpr std::size_t kMaxTitleBytes = 120;
std::string FileNameTitle(const std::string& title);
// True when something (a file, a folder, a link, even a dangling one) has that name. A name
// holding a NUL byte names nothing.
bool NameExists(const std::string& path);
// A path naming no existing file: "<stem> (n)<ext>" for the first free n from 2 up to
// kMaxUniqueNumber; empty when every one of those names exists.
inline constexpr unsigned long kMaxUniqueNumber = 100000;
std::string MakeUniquePath(const std::string& path);
// Creates the folder and every missing parent, each level tried at most once; "." and ".."
// names are resolved in the text first (a folder reached through "..", and only it, is made,
// without the one before the ".."). Fails when a
// part of the path exists but is not a folder, when the system refuses to make a level (for
// whatever reason, "not found" included), when the path holds a NUL byte, or when it is longer
// than the platform allows.
bool CreateFolderTree(const std::string& path);

}  // namespace snipwell
