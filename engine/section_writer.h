#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/encoder_library.h"
#include "engine/run_state.h"
#include "engine/section_tags.h"
#include "engine/task.h"
#include "platform/lame_enc/blade_enc.h"

namespace snipwell {

// The source's tags for every section of one task, read once (by the first section tagged).
struct SectionTagging {
    explicit SectionTagging(const std::string& source) : tag(source) {}
    SourceTag tag;
    std::atomic<bool> problemPosted{false};
};
// What the runner gives a task at its start: its tagging with the Tags setting on, else null.
std::shared_ptr<SectionTagging> MakeSectionTagging(const CConversionTask& task);

// One section file, from its first sample to its name: the one writer of section files, for
// the encoder thread of a one-pass cut and for every section job of a split.
//
// A section is written under a short temporary name in its folder (CreateTemporaryFile) and
// takes its name only when it is whole: after the encoder's flush, its Info frame and its
// tags. So a file under a section's name is always a finished section, whatever stops the
// program (Cancel, a kill, a power cut); a run that dies leaves at most a temporary file.
// The name is taken in the same step as the rename and never replaces a file: when another
// run took it meanwhile, the section takes the next free numbered name instead.
//
// Failures are posted (once per shared flag, see ShareFailures) and stop the run.
class SectionWriter {
public:
    SectionWriter(RunState& run, const CConversionTask& task);
    ~SectionWriter();  // discards a section still open
    SectionWriter(const SectionWriter&) = delete;
    SectionWriter& operator=(const SectionWriter&) = delete;

    // Starts section n (from 1) of the task: picks its name (SectionFileName, or the first free
    // numbered one when that is taken) and shows it as the destination, loads the encoder
    // library, creates the temporary file and opens the stream. False when any of it failed.
    bool Open(int n);
    // Starts section n as Open does, for a section of copied frames: no encoder; its bytes
    // come whole through WriteBytes.
    bool OpenCopy(int n);
    // Appends bytes to a copied section; samples is what they add to the section (Taken).
    bool WriteBytes(const void* data, std::size_t bytes, std::uint64_t samples);
    // Writes bytes over the start of a copied section (its header frame, once the rest is known).
    bool RewriteHead(const void* data, std::size_t bytes);
    // Encodes interleaved output samples (any count; whole frames over the section); false
    // once the section has failed.
    bool Write(const std::int32_t* samples, std::uint64_t count);
    // Completes the section (flush, close, Info frame, tags) and gives it its name. A section
    // that failed or took no sample leaves nothing behind. False when the section failed.
    bool Finish();
    // Drops the section being written: the temporary file is closed and removed, and no name
    // is taken. For a section that was cut short and is no section of the split.
    void Discard();

    // Writers whose failures share one flag post only the first of them (several section
    // jobs of a task may hit the same full disk at once).
    void ShareFailures(std::atomic<bool>* reported) { m_reported = reported; }

    bool IsOpen() const { return m_file != nullptr; }
    std::uint64_t Taken() const { return m_taken; }
    std::uint32_t ChunkSamples() const { return m_chunk; }
    int Number() const { return m_number; }
    // The section's name: the one it is meant to take while open, the one it took once
    // finished.
    const std::string& Path() const { return m_path; }

private:
    bool Fail(const std::string& text, const char* box = nullptr);
    // Picks the section's name and shows it; false when no name can be had.
    bool OpenName(int n);
    bool EncodeChunk(const std::int32_t* samples, std::uint32_t count);
    // Encodes what waits, flushes, closes the stream and the file and writes the Info frame.
    void Close();
    // Moves the finished temporary file to its name; false when no name could be given.
    bool TakeName();

    RunState& m_run;
    const CConversionTask& m_task;
    EncoderLibrary m_lame;
    int m_number = 0;
    std::string m_path;       // the section's name
    std::string m_temporary;  // where it is written until it is whole
    std::FILE* m_file = nullptr;
    HBE_STREAM m_stream = 0;
    bool m_streamOpen = false;
    std::uint32_t m_chunk = 0;
    std::uint32_t m_channels = 2;
    std::uint32_t m_fill = 0;  // samples waiting in m_samples for a whole chunk
    std::uint64_t m_taken = 0;
    bool m_ok = true;
    bool m_copy = false;  // copied frames: no encoder stream
    bool m_discarding = false;  // failures of a section being dropped are not reported
    std::atomic<bool>* m_reported = nullptr;
    std::unique_ptr<std::uint8_t[]> m_output;
    std::unique_ptr<std::int32_t[]> m_samples;
    std::unique_ptr<float[]> m_left;
    std::unique_ptr<float[]> m_right;
};

// The bit rate the encoder library actually uses for a requested one at an output rate: the
// nearest that the rate's MPEG version allows (8 kbps at 44100 Hz gives 32, 320 at 22050 Hz
// gives 160, 128 at 8000 Hz gives 64).
int EncoderBitRate(int outRate, int kbps);

// Posts one log line when the encoder library will use another bit rate than the settings ask
// for at the task's output rate.
void PostBitRateNote(RunState& run, const CConversionTask& task);

// The encoder configuration for a task: the library's version-1 record.
BE_CONFIG MakeEncoderConfig(const CConversionTask& task, int bitRateKbps);

}  // namespace snipwell
