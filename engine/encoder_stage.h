#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/encoder_library.h"

#include "engine/run_state.h"
#include "engine/section_plan.h"
#include "engine/task.h"
#include "platform/lame_enc/blade_enc.h"

namespace snipwell {

// The encoder thread's routine: reads the task's samples from m_pEncoderInput and writes one
// MP3 file per section through the encoder library. The only reader of that buffer and the
// only writer of the run's four progress counters. A section that would receive no samples
// is not started: no empty file is left behind.
void WriteSections(RunState& run, CConversionTask& task);

// Encodes one section into the file at path; false when it failed (the text is posted and
// the run stopped). Every sample taken from the buffer is encoded, a final chunk shorter than
// the encoder's chunk size included.
bool EncodeSection(RunState& run, CConversionTask& task, const std::string& path);

// One section file: opened, fed with the task's output samples, and finished. Finish() is the
// one place where a section file is completed (flush, close, header frame); a file that took
// no sample is removed there. Failures are posted and stop the run, as in EncodeSection.
class SectionWriter {
public:
    SectionWriter(RunState& run, const CConversionTask& task);
    ~SectionWriter();  // finishes a file still open
    SectionWriter(const SectionWriter&) = delete;
    SectionWriter& operator=(const SectionWriter&) = delete;

    // Loads the encoder library, creates the file and opens the stream; false when any failed.
    bool Open(const std::string& path);
    // Encodes interleaved output samples (any count; whole frames over the section); false
    // once the section has failed.
    bool Write(const std::int32_t* samples, std::uint64_t count);
    // Flushes the encoder and completes the file; false when the section failed.
    bool Finish();

    // Writers whose failures share one flag post only the first of them (several section
    // jobs of a task may hit the same full disk at once).
    void ShareFailures(std::atomic<bool>* reported) { m_reported = reported; }

    bool IsOpen() const { return m_file != nullptr; }
    std::uint64_t Taken() const { return m_taken; }
    std::uint32_t ChunkSamples() const { return m_chunk; }
    const std::string& Path() const { return m_path; }

private:
    bool Fail(const std::string& text, const char* box = nullptr);
    bool EncodeChunk(const std::int32_t* samples, std::uint32_t count);

    RunState& m_run;
    const CConversionTask& m_task;
    EncoderLibrary m_lame;
    std::string m_path;
    std::FILE* m_file = nullptr;
    HBE_STREAM m_stream = 0;
    std::uint32_t m_chunk = 0;
    std::uint32_t m_channels = 2;
    std::uint32_t m_fill = 0;  // samples waiting in m_samples for a whole chunk
    std::uint64_t m_taken = 0;
    bool m_ok = true;
    std::atomic<bool>* m_reported = nullptr;
    std::unique_ptr<std::uint8_t[]> m_output;
    std::unique_ptr<std::int32_t[]> m_samples;
    std::unique_ptr<float[]> m_left;
    std::unique_ptr<float[]> m_right;
};

// Adds encoded samples to the run's four progress counters (safe from several threads).
void CountEncodedSamples(RunState& run, const CConversionTask& task, std::uint64_t count);

// Posts WM_CUT_PROGRESS for the task (or sends it and waits, when wait is set).
void ReportProgress(RunState& run, const CConversionTask& task, bool wait);
// The bit rate the encoder library actually uses for a requested one at an output rate: the
// nearest that the rate's MPEG version allows (8 kbps at 44100 Hz gives 32, 320 at 22050 Hz
// gives 160, 128 at 8000 Hz gives 64).
int EncoderBitRate(int outRate, int kbps);

// Posts one log line when the encoder library will use another bit rate than the settings ask
// for at the task's output rate.
void PostBitRateNote(RunState& run, const CConversionTask& task);

// The encoder configuration for a task: the library's version-1 record.
BE_CONFIG MakeEncoderConfig(const CConversionTask& task, int bitRateKbps);

// The source's tags for every section of one task, read once (by the first section tagged).
struct SectionTagging {
    explicit SectionTagging(const std::string& source) : tag(source) {}
    SourceTag tag;
    std::atomic<bool> problemPosted{false};
};
// What the runner gives a task at its start: its tagging with the Tags setting on, else null.
std::shared_ptr<SectionTagging> MakeSectionTagging(const CConversionTask& task);

// A section file is finished (closed, its Info frame written): with the task's tagging it
// gets the source's tags, numbered. A source tag that cannot be copied leaves the sections
// untagged and posts one log line for the task saying why; a section whose tag cannot be
// written posts one line of its own. The run goes on.
void TagFinishedSection(RunState& run, const CConversionTask& task, const std::string& path, int n);

}  // namespace snipwell
