#pragma once

#include <cstdint>
#include <string>

#include "engine/run_state.h"
#include "engine/section_tags.h"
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

// The bit rate the encoder library actually uses for a requested one at an output rate: the
// nearest that the rate's MPEG version allows (8 kbps at 44100 Hz gives 32, 320 at 22050 Hz
// gives 160, 128 at 8000 Hz gives 64).
int EncoderBitRate(int outRate, int kbps);

// The encoder configuration for a task: the library's version-1 record.
BE_CONFIG MakeEncoderConfig(const CConversionTask& task, int bitRateKbps);

// The output samples of one section: the task's planned total for a section task, else
// channels x cutting length x rate (64-bit: a long cutting length does not wrap).
std::uint64_t SectionBudget(const CConversionTask& task, std::int32_t lengthSeconds);

// The sections a whole-file task's plan makes (1 for a section task).
int PlannedSectionCount(const CConversionTask& task, std::int32_t lengthSeconds);

// What section n of the task is, for its tag.
SectionLabel LabelSection(const CConversionTask& task, int n, std::int32_t lengthSeconds);

// A section file is finished (closed, its Info frame written): with the Tags setting on it
// gets the source's tags, numbered. A source tag that cannot be copied leaves the section
// untagged and posts one log line saying why; the run goes on.
void TagFinishedSection(RunState& run, const CConversionTask& task, const std::string& path, int n);

}  // namespace snipwell
