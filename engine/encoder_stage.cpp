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
#include "engine/section_plan.h"
#include "engine/text_format.h"
#include "platform/file_system.h"
#include "platform/tick_count.h"
#include "settings/settings.h"

namespace snipwell {

namespace {

constexpr float kToS16Scale = 1.0f / 65536.0f;  // 32-bit samples to floats on the 16-bit scale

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

}  // namespace

void ReportProgress(RunState& run, const CConversionTask& task, bool wait) {
    run.PostProgress(Percent(run.m_nTaskDoneSamples.load(), TaskOutputSamples(task)),
                     Percent(run.m_nDoneSamples.load(), run.m_nTotalSamples), wait);
}

namespace {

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

std::shared_ptr<SectionTagging> MakeSectionTagging(const CConversionTask& task) {
    if (g_Settings.Tags == 0) return nullptr;
    return std::make_shared<SectionTagging>(task.m_strSource);
}

void TagFinishedSection(RunState& run, const CConversionTask& task, const std::string& path, int n) {
    if (task.m_pTagging == nullptr) return;
    SectionTagging& tagging = *task.m_pTagging;
    const std::string why = tagging.tag.Write(path, LabelSection(task, n, g_Settings.Length));
    if (why.empty()) return;
    if (why == tagging.tag.Problem()) {
        // The source's tag: the same for every section, said once.
        if (!tagging.problemPosted.exchange(true))
            run.PostLog(Format("The sections have no tags: %s", why.c_str()), LOG_INFO);
        return;
    }
    run.PostLog(Format("%s has no tags: %s", Utf8Path(FsPath(path).filename()).c_str(), why.c_str()), LOG_INFO);
}

void PostBitRateNote(RunState& run, const CConversionTask& task) {
    // The encoder takes the nearest bit rate the output rate allows; say so once per task.
    const int wanted = BitRateKbps();
    if (const int used = EncoderBitRate(task.m_nOutRate, wanted); used != wanted) {
        run.PostLog(Format("%d kbps cannot be encoded at %d Hz: the sections use %d kbps.", wanted,
                           task.m_nOutRate, used),
                    LOG_INFO);
    }
}

void WriteSections(RunState& run, CConversionTask& task) {
    task.m_bEncoding.store(1, std::memory_order_release);
    try {
        PostBitRateNote(run, task);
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

SectionWriter::SectionWriter(RunState& run, const CConversionTask& task) : m_run(run), m_task(task) {}

SectionWriter::~SectionWriter() {
    if (m_file != nullptr) Finish();
}

bool SectionWriter::Fail(const std::string& text, const char* box) {
    m_run.Stop();
    m_ok = false;
    if (m_reported != nullptr && m_reported->exchange(true)) return false;
    m_run.PostLog(text, LOG_ERROR);
    if (box != nullptr) m_run.ShowMessage(box, MessageIcon::Error);
    return false;
}

bool SectionWriter::Open(const std::string& path) {
    m_path = path;
    m_ok = true;
    m_taken = 0;
    m_fill = 0;
    switch (LoadEncoderLibrary(m_lame)) {
        case EncoderLoad::NotLoaded:
            return Fail("Error loading lame_enc.dll", "Error Loading Lame_enc.dll");
        case EncoderLoad::NoInterfaces:
            return Fail("Unable to get LAME interfaces", "Unable to Get LAME Interfaces");
        case EncoderLoad::Ok:
            break;
    }

    BE_CONFIG config = MakeEncoderConfig(m_task, BitRateKbps());

    m_file = OpenFile(path, "w+b");
    if (m_file == nullptr) return Fail(Format("Error creating file %s", path.c_str()));

    std::uint32_t bufferSize = 0;
    m_stream = 0;
    m_chunk = 0;
    // The published interface's callers pass fifteen further arguments; ours reads four.
    static const char kEmpty[] = "";
    const BE_ERR initResult =
        m_lame.beInitStream(&config, &m_chunk, &bufferSize, &m_stream, 0, 0, kEmpty, kEmpty, kEmpty,
                            kEmpty, kEmpty, kEmpty, kEmpty, 0, 0, 30, 5, 16000, 2400);
    m_channels = m_task.m_nOutChannels == 1 ? 1u : 2u;
    if (initResult != BE_ERR_SUCCESSFUL || m_chunk == 0 || m_chunk % m_channels != 0) {
        if (m_stream != 0) m_lame.beCloseStream(m_stream);
        std::fclose(m_file);
        m_file = nullptr;
        RemoveFile(path);  // nothing was written: leave no empty file behind
        return Fail(Format("Error opening encoding stream (%lu)", static_cast<unsigned long>(initResult)));
    }
    try {
        m_output = std::make_unique<std::uint8_t[]>(std::max<std::uint32_t>(bufferSize, 1));
        m_samples = std::make_unique<std::int32_t[]>(m_chunk);
        m_left = std::make_unique<float[]>(m_chunk / m_channels);
        m_right = std::make_unique<float[]>(m_channels == 2 ? m_chunk / 2 : 1);
    } catch (...) {
        Finish();
        throw;
    }
    return true;
}

bool SectionWriter::EncodeChunk(const std::int32_t* samples, std::uint32_t count) {
    // Stereo: even samples left, odd ones right. A lone sample at the end of a stereo stream
    // would have no partner; the producers only deliver whole frames.
    const std::uint32_t frames = count / m_channels;
    if (frames == 0) return true;
    if (m_channels == 1) {
        for (std::uint32_t i = 0; i < frames; ++i) m_left[i] = static_cast<float>(samples[i]) * kToS16Scale;
    } else {
        for (std::uint32_t i = 0; i < frames; ++i) {
            m_left[i] = static_cast<float>(samples[2 * i]) * kToS16Scale;
            m_right[i] = static_cast<float>(samples[2 * i + 1]) * kToS16Scale;
        }
    }
    std::uint32_t produced = 0;
    const BE_ERR result = m_lame.beEncodeChunkFloatS16NI(
        m_stream, frames, m_left.get(), m_channels == 2 ? m_right.get() : nullptr, m_output.get(), &produced);
    if (result != BE_ERR_SUCCESSFUL)
        return Fail(Format("beEncodeChunk() failed (%lu)", static_cast<unsigned long>(result)));
    if (produced > 0 && std::fwrite(m_output.get(), 1, produced, m_file) != produced)
        return Fail("Output file write error");
    return true;
}

bool SectionWriter::Write(const std::int32_t* samples, std::uint64_t count) {
    if (m_file == nullptr || !m_ok) return false;
    m_taken += count;
    // Whole chunks go to the encoder as they are; a rest waits in m_samples for more.
    while (count > 0) {
        if (m_fill == 0 && count >= m_chunk) {
            if (!EncodeChunk(samples, m_chunk)) return false;
            samples += m_chunk;
            count -= m_chunk;
            continue;
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, m_chunk - m_fill));
        std::memcpy(m_samples.get() + m_fill, samples, n * sizeof(std::int32_t));
        m_fill += n;
        samples += n;
        count -= n;
        if (m_fill == m_chunk) {
            m_fill = 0;
            if (!EncodeChunk(m_samples.get(), m_chunk)) return false;
        }
    }
    return true;
}

bool SectionWriter::Finish() {
    if (m_file == nullptr) return m_ok;
    if (m_fill > 0 && m_ok) EncodeChunk(m_samples.get(), m_fill);  // a final shorter chunk
    m_fill = 0;
    if (m_output != nullptr) {
        std::uint32_t flushed = 0;
        const BE_ERR flushResult = m_lame.beDeinitStream(m_stream, m_output.get(), &flushed);
        if (flushResult != BE_ERR_SUCCESSFUL)
            Fail(Format("beExitStream failed (%lu)", static_cast<unsigned long>(flushResult)));
        else if (flushed > 0 && std::fwrite(m_output.get(), 1, flushed, m_file) != flushed)
            Fail("Output file write error");
    }
    m_lame.beCloseStream(m_stream);
    // Buffered bytes reach the file here: a full disk may only show now.
    if (std::fclose(m_file) != 0 && m_ok) Fail("Output file write error");
    m_file = nullptr;

    // The one place where a section file is finished. The header frame goes in after the
    // encoder has closed the stream and the file; the tag call also releases the stream, so
    // it is made whatever became of the file.
    if (m_lame.beWriteInfoTag != nullptr)
        m_lame.beWriteInfoTag(m_stream, m_path.c_str());
    else
        m_lame.beWriteVBRHeader(m_path.c_str());
    // Writing or encoding failed (a full disk, say): the file stops somewhere in a frame and
    // its Info frame would describe audio that is not there. It is no section; the log
    // already says why. A section closed by a stop (Cancel, another stage's failure) is
    // complete and stays. Stopped before a single sample arrived: a file without audio is
    // no section either.
    if (!m_ok || m_taken == 0) RemoveFile(m_path);
    m_output.reset();
    return m_ok;
}

void CountEncodedSamples(RunState& run, const CConversionTask& task, std::uint64_t count) {
    run.m_nTaskDoneSamples.fetch_add(count);
    run.m_nDoneSamples.fetch_add(count);
    const float seconds = SamplesToSeconds(task, count);
    // Several section jobs count at once: add with compare-and-swap, losing no one's share.
    for (auto* total : {&run.m_fDoneSeconds, &run.m_fTaskDoneSeconds}) {
        float old = total->load();
        while (!total->compare_exchange_weak(old, old + seconds)) {
        }
    }
}

bool EncodeSection(RunState& run, CConversionTask& task, const std::string& path) {
    SectionWriter writer(run, task);
    if (!writer.Open(path)) return false;

    const std::uint32_t chunk = writer.ChunkSamples();
    auto samples = std::make_unique<std::int32_t[]>(chunk);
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
        if (got > 0) writer.Write(samples.get(), got);
        budget -= got;
        CountEncodedSamples(run, task, got);
        if (got == 0) break;
    }
    const bool ok = writer.Finish();
    ReportProgress(run, task, true);
    return ok;
}

}  // namespace snipwell
