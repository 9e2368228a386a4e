#include "engine/encoder_stage.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "engine/encoder_library.h"
#include "engine/text_format.h"
#include "platform/tick_count.h"
#include "settings/settings.h"

namespace snipwell {

namespace {

constexpr float kToS16Scale = 1.0f / 65536.0f;  // 32-bit samples to floats on the 16-bit scale
constexpr std::int32_t kMaxLengthSeconds = 86400;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool Producing(const CConversionTask& task) {
    return task.m_bDecoding.load(std::memory_order_acquire) != 0 ||
           task.m_bProcessing.load(std::memory_order_acquire) != 0;
}

// Waits until the encoder's input holds a sample (true), or until the producing stages have
// finished without delivering one more, or the run stops (false). The flags are read before
// the buffer: a producer clears its flag only after its last write.
bool WaitForSamples(RunState& run, const CConversionTask& task) {
    while (run.Running()) {
        const bool producing = Producing(task);
        if (task.m_pEncoderInput->Available() > 0) return true;
        if (!producing) return false;
        Sleep(1);
    }
    return false;
}

float Percent(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

void ReportProgress(RunState& run, const CConversionTask& task, bool wait) {
    run.PostProgress(Percent(run.m_nTaskDoneSamples.load(), task.m_nOutSamples),
                     Percent(run.m_nDoneSamples.load(), run.m_nTotalSamples), wait);
}

// Writes all bytes; false (after posting the text and stopping the run) when the file took
// fewer.
bool WriteBytes(RunState& run, std::FILE* file, const std::uint8_t* bytes, std::uint32_t count) {
    if (count == 0) return true;
    if (std::fwrite(bytes, 1, count, file) == count) return true;
    run.Stop();
    run.PostLog("Output file write error", LOG_ERROR);
    return false;
}

int BitRateKbps() {
    const std::int16_t index = g_Settings.LameBits;
    if (index < 0 || static_cast<std::size_t>(index) >= BitRateTable.size())
        return BitRateTable[Settings{}.LameBits];  // a value only an edited file can hold
    return BitRateTable[static_cast<std::size_t>(index)];
}

}  // namespace

int EncoderBitRate(int outRate, int kbps) {
    // The encoder's tables by MPEG version: 1 (32000 Hz and up), 2 (16000 to 24000 Hz) and
    // 2.5 (below 16000 Hz); of equally near rates the lower one is taken.
    static constexpr int kMpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kMpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int kMpeg25[] = {8, 16, 24, 32, 40, 48, 56, 64};
    const auto nearest = [kbps](const auto& table) {
        int best = table[0];
        for (const int rate : table) {
            if (std::abs(rate - kbps) < std::abs(best - kbps)) best = rate;
        }
        return best;
    };
    if (outRate >= 32000) return nearest(kMpeg1);
    if (outRate >= 16000) return nearest(kMpeg2);
    return nearest(kMpeg25);
}

std::uint64_t SectionBudget(const CConversionTask& task, std::int32_t lengthSeconds) {
    if (task.m_nSectionSamples != 0) return task.m_nOutSamples;
    // The options allow 1 s to one day; an edited file may hold anything.
    const std::int32_t length = std::clamp(lengthSeconds, 1, kMaxLengthSeconds);
    return static_cast<std::uint64_t>(task.m_nOutChannels) * static_cast<std::uint64_t>(length) *
           static_cast<std::uint64_t>(task.m_nOutRate);
}

BE_CONFIG MakeEncoderConfig(const CConversionTask& task, int bitRateKbps) {
    BE_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    auto& lhv1 = config.format.LHV1;
    lhv1.dwStructVersion = CURRENT_STRUCT_VERSION;
    lhv1.dwStructSize = CURRENT_STRUCT_SIZE;
    lhv1.dwSampleRate = static_cast<std::uint32_t>(task.m_nOutRate);
    lhv1.dwReSampleRate = 0;
    lhv1.nMode = task.m_nOutChannels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO;
    lhv1.dwBitrate = static_cast<std::uint32_t>(bitRateKbps);
    lhv1.dwMaxBitrate = 0;
    lhv1.nPreset = -1;
    lhv1.dwMpegVersion = MPEG1;
    lhv1.bWriteVBRHeader = 1;
    lhv1.bNoRes = 1;
    lhv1.nQuality = 0xF50A;  // quality 10, its complement in the high byte
    return config;
}

int PlannedSectionCount(const CConversionTask& task, std::int32_t lengthSeconds) {
    if (task.m_nSectionSamples != 0) return 1;
    const std::uint64_t budget = SectionBudget(task, lengthSeconds);
    if (budget == 0) return 0;
    const std::uint64_t count = (task.m_nOutSamples + budget - 1) / budget;
    return count > 0x7FFFFFFF ? 0 : static_cast<int>(count);
}

SectionLabel LabelSection(const CConversionTask& task, int n, std::int32_t lengthSeconds) {
    SectionLabel label;
    label.number = n;
    label.count = PlannedSectionCount(task, lengthSeconds);
    label.wholeFile = task.m_nSectionSamples == 0;
    if (!label.wholeFile && task.m_nSrcRate > 0 && task.m_nSrcChannels > 0) {
        const double perSecond = double(task.m_nSrcRate) * task.m_nSrcChannels;
        const double start = task.m_nStartSample;
        label.startSeconds = static_cast<std::uint32_t>(std::llround(start / perSecond));
        label.endSeconds =
            static_cast<std::uint32_t>(std::llround((start + task.m_nSectionSamples) / perSecond));
    }
    return label;
}

void TagFinishedSection(RunState& run, const CConversionTask& task, const std::string& path, int n) {
    if (g_Settings.Tags == 0) return;
    const std::string why =
        WriteSectionTag(task.m_strSource, path, LabelSection(task, n, g_Settings.Length));
    if (!why.empty())
        run.PostLog(Format("%s has no tags: %s", std::filesystem::path(path).filename().string().c_str(),
                           why.c_str()),
                    LOG_INFO);
}

void WriteSections(RunState& run, CConversionTask& task) {
    task.m_bEncoding.store(1, std::memory_order_release);
    try {
        // The encoder takes the nearest bit rate the output rate allows; say so once per task.
        const int wanted = BitRateKbps();
        if (const int used = EncoderBitRate(task.m_nOutRate, wanted); used != wanted) {
            run.PostLog(Format("%d kbps cannot be encoded at %d Hz: the sections use %d kbps.", wanted,
                               task.m_nOutRate, used),
                        LOG_INFO);
        }
        int n = 0;
        while (run.Running()) {
            if (!WaitForSamples(run, task)) break;  // the task's samples are all written
            ++n;
            std::string path = SectionFileName(task, n);
            if (NameExists(path)) path = MakeUniquePath(path);
            if (path.empty()) {
                run.Stop();
                run.PostLog(Format("Error creating file %s", SectionFileName(task, n).c_str()), LOG_ERROR);
                break;
            }
            run.SetDestinationText(path);
            if (EncodeSection(run, task, path)) TagFinishedSection(run, task, path, n);
            if (task.m_nSectionSamples != 0) break;  // a section task has exactly one file
        }
    } catch (...) {
        run.Stop();
        run.PostLog(Format("An error occurred while encoding %s", task.m_strDest.c_str()), LOG_ERROR);
    }
    task.m_bEncoding.store(0, std::memory_order_release);
}

bool EncodeSection(RunState& run, CConversionTask& task, const std::string& path) {
    EncoderLibrary lame;
    switch (LoadEncoderLibrary(lame)) {
        case EncoderLoad::NotLoaded:
            run.Stop();
            run.PostLog("Error loading lame_enc.dll", LOG_ERROR);
            run.ShowMessage("Error Loading Lame_enc.dll", MessageIcon::Error);
            return false;
        case EncoderLoad::NoInterfaces:
            run.Stop();
            run.PostLog("Unable to get LAME interfaces", LOG_ERROR);
            run.ShowMessage("Unable to Get LAME Interfaces", MessageIcon::Error);
            return false;
        case EncoderLoad::Ok:
            break;
    }

    BE_CONFIG config = MakeEncoderConfig(task, BitRateKbps());

    std::FILE* file = std::fopen(path.c_str(), "w+b");
    if (file == nullptr) {
        run.Stop();
        run.PostLog(Format("Error creating file %s", path.c_str()), LOG_ERROR);
        return false;
    }

    std::uint32_t chunk = 0;
    std::uint32_t bufferSize = 0;
    HBE_STREAM stream = 0;
    // The published interface's callers pass fifteen further arguments; ours reads four.
    static const char kEmpty[] = "";
    const BE_ERR initResult =
        lame.beInitStream(&config, &chunk, &bufferSize, &stream, 0, 0, kEmpty, kEmpty, kEmpty,
                          kEmpty, kEmpty, kEmpty, kEmpty, 0, 0, 30, 5, 16000, 2400);
    const std::uint32_t channels = task.m_nOutChannels == 1 ? 1u : 2u;
    if (initResult != BE_ERR_SUCCESSFUL || chunk == 0 || chunk % channels != 0) {
        if (stream != 0) lame.beCloseStream(stream);
        std::fclose(file);
        std::remove(path.c_str());  // nothing was written: leave no empty file behind
        run.Stop();
        run.PostLog(Format("Error opening encoding stream (%lu)",
                           static_cast<unsigned long>(initResult)),
                    LOG_ERROR);
        return false;
    }

    bool ok = true;
    std::uint64_t taken = 0;  // samples this section took from the buffer
    try {
        auto output = std::make_unique<std::uint8_t[]>(std::max<std::uint32_t>(bufferSize, 1));
        auto samples = std::make_unique<std::int32_t[]>(chunk);
        auto left = std::make_unique<float[]>(chunk / channels);
        auto right = std::make_unique<float[]>(channels == 2 ? chunk / 2 : 1);

        std::uint64_t budget = SectionBudget(task, g_Settings.Length);
        SampleBuffer& input = *task.m_pEncoderInput;
        std::uint32_t last = TickCount();
        while (run.Running()) {
            if (run.Paused()) {
                Sleep(100);
                continue;
            }
            const std::uint32_t now = TickCount();
            if (now - last > 100) {
                last = now;
                ReportProgress(run, task, false);
            }
            const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, budget));
            const bool producing = Producing(task);
            if (input.Available() < want && producing) {
                Sleep(1);
                continue;
            }
            const std::uint32_t got = input.Read(samples.get(), want);
            if (got > 0) {
                // Stereo: even samples left, odd ones right. A lone sample at the end of a
                // stereo stream would have no partner; the producers only deliver whole frames.
                const std::uint32_t frames = got / channels;
                if (channels == 1) {
                    for (std::uint32_t i = 0; i < frames; ++i)
                        left[i] = static_cast<float>(samples[i]) * kToS16Scale;
                } else {
                    for (std::uint32_t i = 0; i < frames; ++i) {
                        left[i] = static_cast<float>(samples[2 * i]) * kToS16Scale;
                        right[i] = static_cast<float>(samples[2 * i + 1]) * kToS16Scale;
                    }
                }
                std::uint32_t produced = 0;
                const BE_ERR result = frames == 0 ? BE_ERR_SUCCESSFUL
                    : lame.beEncodeChunkFloatS16NI(stream, frames, left.get(),
                                                   channels == 2 ? right.get() : nullptr,
                                                   output.get(), &produced);
                if (result != BE_ERR_SUCCESSFUL) {
                    run.Stop();
                    run.PostLog(Format("beEncodeChunk() failed (%lu)", static_cast<unsigned long>(result)),
                                LOG_ERROR);
                    ok = false;
                } else if (!WriteBytes(run, file, output.get(), produced)) {
                    ok = false;
                }
            }
            budget -= got;
            taken += got;
            run.m_nTaskDoneSamples.fetch_add(got);
            run.m_nDoneSamples.fetch_add(got);
            const float seconds = SamplesToSeconds(task, got);
            run.m_fDoneSeconds.store(run.m_fDoneSeconds.load() + seconds);
            run.m_fTaskDoneSeconds.store(run.m_fTaskDoneSeconds.load() + seconds);
            if (got == 0) break;
        }

        std::uint32_t flushed = 0;
        const BE_ERR flushResult = lame.beDeinitStream(stream, output.get(), &flushed);
        if (flushResult != BE_ERR_SUCCESSFUL) {
            run.Stop();
            run.PostLog(Format("beExitStream failed (%lu)", static_cast<unsigned long>(flushResult)),
                        LOG_ERROR);
            ok = false;
        } else if (!WriteBytes(run, file, output.get(), flushed)) {
            ok = false;
        }
    } catch (...) {
        lame.beCloseStream(stream);
        std::fclose(file);
        std::remove(path.c_str());  // cut off mid-section: no file to keep
        throw;
    }

    lame.beCloseStream(stream);
    // Buffered bytes reach the file here: a full disk may only show now.
    if (std::fclose(file) != 0 && ok) {
        run.Stop();
        run.PostLog("Output file write error", LOG_ERROR);
        ok = false;
    }

    if (!ok) {
        // Writing or encoding failed (a full disk, say): the file stops somewhere in a frame
        // and its Info frame would describe audio that is not there. It is no section; the
        // log already says why. A section closed by a stop (Cancel, another stage's failure)
        // is complete and stays.
        std::remove(path.c_str());
    } else {
        if (lame.beWriteInfoTag != nullptr)
            lame.beWriteInfoTag(stream, path.c_str());
        else
            lame.beWriteVBRHeader(path.c_str());
        // Stopped before a single sample arrived: a file without audio is no section.
        if (taken == 0) std::remove(path.c_str());
    }

    ReportProgress(run, task, true);
    return ok;
}

}  // namespace snipwell
