#include "engine/copy_sections.h"

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/decoder_stage.h"
#include "engine/encoder_stage.h"
#include "engine/frame_copy.h"
#include "engine/headless_host.h"
#include "engine/mpeg_stream.h"
#include "engine/pause_analysis.h"
#include "engine/section_jobs.h"
#include "engine/section_plan.h"
#include "engine/section_writer.h"
#include "engine/source_file.h"
#include "engine/stopped_split.h"
#include "engine/text_format.h"
#include "platform/tick_count.h"
#include "settings/settings.h"

namespace snipwell {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

// Where every frame of the source's stream lies: its offset in the stream (48 bits) and its
// size (16 bits), eight bytes a frame (an hour at 44.1 kHz is about 1 MiB).
class StreamFrames {
public:
    bool Build(const SourceFile& source) {
        auto buffer = std::make_unique<unsigned char[]>(kReadBlock);
        const std::uint64_t size = source.StreamSize();
        std::uint64_t start = 0;  // of the buffer, in the stream
        std::size_t fill = 0;
        std::uint64_t offset = 0;
        while (offset + 4 <= size) {
            if (offset + 4 > start + fill) {
                start = offset;
                const std::int64_t got = source.ReadStream(start, buffer.get(), kReadBlock);
                if (got < 4) return got >= 0;
                fill = static_cast<std::size_t>(got);
            }
            const auto header = ParseMpegHeader(buffer.get() + (offset - start));
            if (!header || offset + header->bytes > size) break;
            m_frames.push_back(offset << 16 | header->bytes);
            offset += header->bytes;
        }
        return true;
    }
    std::uint64_t Count() const { return m_frames.size(); }
    std::uint64_t Offset(std::uint64_t i) const { return m_frames[i] >> 16; }
    std::uint32_t Bytes(std::uint64_t i) const { return static_cast<std::uint32_t>(m_frames[i] & 0xFFFF); }

private:
    std::vector<std::uint64_t> m_frames;
};

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One task's copy: the source, its frames, and where its samples lie in the decoder's output.
class CopyTask {
public:
    CopyTask(RunState& run, CConversionTask& task, std::shared_ptr<const SourceFile> source)
        : m_run(run), m_task(task), m_source(std::move(source)) {}

    // Indexes the frames and finds the decoder's offsets; false when the task cannot go on.
    bool Prepare(long delay, long padding) {
        if (!m_frames.Build(*m_source)) return ReadFailed();
        if (m_frames.Count() == 0) {
            m_run.PostLog("The file holds no MPEG audio frame.", LOG_ERROR);
            return false;
        }
        unsigned char head[64] = {};
        if (!Read(0, head, std::min<std::size_t>(sizeof head, m_frames.Bytes(0)))) return false;
        const auto header = ParseMpegHeader(head);
        if (!header) return ReadFailed();
        if (IsInfoFrame(head, std::min<std::size_t>(sizeof head, m_frames.Bytes(0)), *header)) m_audio = 1;
        if (m_audio >= m_frames.Count()) {
            m_run.PostLog("The file holds no MPEG audio frame.", LOG_ERROR);
            return false;
        }
        if (!Read(m_frames.Offset(m_audio), m_model, 4)) return false;
        m_layout = LayoutOf(*ParseMpegHeader(m_model));
        const std::uint64_t frames = m_frames.Count() - m_audio;
        const std::uint64_t raw = frames * m_layout.samples;
        // A gapless decoder drops the delay its Info frame states (and its own), and the padding.
        if (delay >= 0) {
            m_offset = std::min<std::uint64_t>(raw, static_cast<std::uint64_t>(delay) + kDecoderDelay);
            if (padding >= 0 && static_cast<std::uint64_t>(padding) < raw + kDecoderDelay)
                m_end = std::max(m_offset, std::min(raw, raw + kDecoderDelay - static_cast<std::uint64_t>(padding)));
            else
                m_end = raw;
        } else {
            m_end = raw;
        }
        return true;
    }

    // What became of the sections written so far, for the log of a split that stopped.
    StoppedSplit& Account() { return m_account; }

    // The source's decoded samples, all channels.
    std::uint64_t Samples() const { return (m_end - m_offset) * Channels(); }

    // Writes section n from the source's samples [start, end) (all channels); false when the
    // run is to stop.
    bool Section(int n, std::uint64_t start, std::uint64_t end) {
        const std::uint64_t channels = Channels();
        const std::uint64_t begin = std::min(m_end, start / channels + m_offset);
        const std::uint64_t finish = std::min(m_end, end / channels + m_offset);
        if (finish <= begin) return true;  // the section lies beyond the source's end
        const CopyRange range = PlanCopyRange(m_layout, begin, finish);
        if (range.silent == 0) {
            m_run.PostLog(Format("Section %d cannot be copied exactly: no start the decoder honours lies within "
                                 "the Info frame's delay. Cut it with re-encoding.", n),
                          LOG_ERROR);
            m_run.Stop();
            return false;
        }
        const std::uint64_t first = m_audio + range.first;
        const std::uint64_t last = m_audio + range.last;

        // The reservoir the first frame reaches back for, from the main data of the frames
        // before it (zeros where the stream has none: its first frame, cut from a longer one).
        unsigned char head[8] = {};
        if (!Read(m_frames.Offset(first), head, std::min<std::size_t>(sizeof head, m_frames.Bytes(first))))
            return false;
        std::vector<unsigned char> reservoir(MainDataBegin(head, sizeof head), 0);
        std::size_t missing = reservoir.size();
        std::vector<unsigned char> frame;
        for (std::uint64_t k = first; missing > 0 && k-- > m_audio;) {
            frame.resize(m_frames.Bytes(k));
            if (!Read(m_frames.Offset(k), frame.data(), frame.size())) return false;
            const std::size_t from = std::min<std::size_t>(frame.size(), MainDataOffset(frame.data(), m_layout));
            const std::size_t take = std::min(missing, frame.size() - from);
            std::copy(frame.end() - static_cast<std::ptrdiff_t>(take), frame.end(),
                      reservoir.begin() + static_cast<std::ptrdiff_t>(missing - take));
            missing -= take;
        }

        SectionWriter writer(m_run, m_task);
        if (!writer.OpenCopy(n)) return false;
        // A section that does not get to its end is removed (the writer leaves nothing of
        // it); one that had begun is named in the account of a stopped split.
        const auto cutShort = [&] {
            if (writer.Taken() > 0) m_account.removed.emplace_back(static_cast<std::uint32_t>(n), writer.Path());
            writer.Discard();
            return false;
        };
        InfoFrameData info;
        info.frames = static_cast<std::uint32_t>(range.Frames());
        info.delay = range.delay;
        info.padding = range.padding;
        info.frameBytes.reserve(range.Frames());
        std::vector<unsigned char> placeholder = MakeInfoFrame(m_model, info);
        std::fill(placeholder.begin(), placeholder.end(), 0);
        if (!writer.WriteBytes(placeholder.data(), placeholder.size(), 0)) return cutShort();
        std::uint16_t crc = 0;
        for (std::uint32_t s = 0; s < range.silent; ++s) {
            const std::vector<unsigned char> silent =
                MakeSilentFrame(m_model, s + 1 == range.silent ? reservoir : std::vector<unsigned char>{});
            crc = LameCrc16(silent.data(), silent.size(), crc);
            info.frameBytes.push_back(static_cast<std::uint32_t>(silent.size()));
            if (!writer.WriteBytes(silent.data(), silent.size(), 0)) return cutShort();
        }
        const std::uint64_t sectionSamples = (finish - begin) * channels;
        const std::uint64_t from = m_frames.Offset(first);
        const std::uint64_t to = m_frames.Offset(last - 1) + m_frames.Bytes(last - 1);
        if (m_buffer == nullptr) m_buffer = std::make_unique<unsigned char[]>(kReadBlock);
        const unsigned rateBits = m_model[2] & 0xF0;
        std::uint64_t next = first;  // the next frame whose header is looked at
        std::uint64_t counted = 0;
        for (std::uint64_t at = from; at < to;) {
            while (m_run.Paused() && m_run.Running()) Sleep(100);
            if (!m_run.Running()) return cutShort();
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, to - at));
            if (!Read(at, m_buffer.get(), n)) return cutShort();
            for (; next < last && m_frames.Offset(next) < at + n; ++next) {
                info.frameBytes.push_back(m_frames.Bytes(next));
                if (m_frames.Offset(next) >= at && m_frames.Offset(next) + 3 < at + n &&
                    (m_buffer[m_frames.Offset(next) - at + 2] & 0xF0) != rateBits)
                    info.vbr = true;
            }
            crc = LameCrc16(m_buffer.get(), n, crc);
            const std::uint64_t share = sectionSamples * (at + n - from) / (to - from) - counted;
            if (!writer.WriteBytes(m_buffer.get(), n, share)) return cutShort();
            CountEncodedSamples(m_run, m_task, share);
            counted += share;
            at += n;
            Progress(false);
        }
        info.musicCrc = crc;
        const std::vector<unsigned char> head0 = MakeInfoFrame(m_model, info);
        if (!writer.RewriteHead(head0.data(), head0.size())) return cutShort();
        const bool ok = writer.Finish();
        if (ok && writer.Taken() > 0) m_account.whole.push_back(static_cast<std::uint32_t>(n));
        Progress(true);
        return ok;
    }

private:
    std::uint64_t Channels() const { return static_cast<std::uint64_t>(std::max(m_task.m_nSrcChannels, 1)); }

    bool Read(std::uint64_t offset, void* buffer, std::size_t bytes) {
        if (bytes == 0) return true;
        if (m_source->ReadStream(offset, buffer, bytes) == static_cast<std::int64_t>(bytes)) return true;
        return ReadFailed();
    }

    bool ReadFailed() {
        m_run.PostLog(m_source->ReadFailure("the file cannot be read"), LOG_ERROR);
        m_run.Stop();
        return false;
    }

    void Progress(bool wait) {
        const std::uint32_t now = TickCount();
        if (!wait && now - m_lastProgress <= 100) return;
        m_lastProgress = now;
        ReportProgress(m_run, m_task, wait);
    }

    RunState& m_run;
    CConversionTask& m_task;
    std::shared_ptr<const SourceFile> m_source;
    StreamFrames m_frames;
    std::uint64_t m_audio = 0;   // the first audio frame (1 after an Info frame)
    unsigned char m_model[4] = {};
    FrameLayout m_layout;
    std::uint64_t m_offset = 0;  // the decoder's raw samples before the source's first one
    std::uint64_t m_end = 0;     // and where its last one ends
    std::unique_ptr<unsigned char[]> m_buffer;
    std::uint32_t m_lastProgress = 0;
    StoppedSplit m_account;
};

}  // namespace

std::int64_t PlanCopyTask(CConversionTask& task, std::uint64_t sourceSamples) {
    const std::uint64_t before = task.m_nOutSamples;
    task.m_nOutRate = task.m_nSrcRate;
    task.m_nOutChannels = task.m_nSrcChannels;
    task.m_dRatio = 1.0;
    task.m_bProcess = 0;
    if (task.m_nSectionSamples != 0)
        task.m_nOutSamples = static_cast<std::uint64_t>(task.m_nSectionSamples);
    else if (sourceSamples > 0)
        task.m_nOutSamples = sourceSamples;
    return static_cast<std::int64_t>(task.m_nOutSamples) - static_cast<std::int64_t>(before);
}

namespace {

// Opens the task's source for a copy and indexes its frames; null when it cannot be copied
// (the reason posted).
std::unique_ptr<CopyTask> PrepareCopy(RunState& run, CConversionTask& task, std::shared_ptr<const SourceFile>& source) {
    source = OpenTaskSource(run, task);
    if (!source) return nullptr;
    if (source->Scan().stream.layer != 3) {
        run.PostLog(Format("The source's audio cannot be copied: it is MPEG layer %d, and copying takes layer III "
                           "frames only. Cut it with re-encoding.",
                           source->Scan().stream.layer),
                    LOG_ERROR);
        return nullptr;
    }
    // The delay and padding the decoder takes from the source's own Info frame: the plan's
    // sample positions count from what it gives.
    if (!EnsureCutDecoder()) {
        run.PostLog("Trouble with mpg123: unable to create a decoder", LOG_ERROR);
        return nullptr;
    }
    if (!OpenSource(run, g_hCutDecoder, task, source)) return nullptr;
    long delay = -1;
    long padding = -1;
    double unused = 0.0;
    if (mpg123_getstate(g_hCutDecoder, MPG123_ENC_DELAY, &delay, &unused) != MPG123_OK) delay = -1;
    if (mpg123_getstate(g_hCutDecoder, MPG123_ENC_PADDING, &padding, &unused) != MPG123_OK) padding = -1;
    mpg123_close(g_hCutDecoder);

    auto copy = std::make_unique<CopyTask>(run, task, source);
    if (!copy->Prepare(delay, padding)) return nullptr;
    return copy;
}

}  // namespace

std::string PlanCopyTask(CConversionTask& task) {
    HeadlessHost quiet;  // the log lines of the opening become the error text
    RunState run(quiet);
    run.m_bRunning.store(1);
    std::shared_ptr<const SourceFile> source;
    const std::unique_ptr<CopyTask> copy = PrepareCopy(run, task, source);
    if (!copy) return quiet.FirstError("the file cannot be read");
    PlanCopyTask(task, copy->Samples());
    return {};
}

bool RunCopySections(RunState& run, CConversionTask& task) {
    std::shared_ptr<const SourceFile> source;
    const std::unique_ptr<CopyTask> prepared = PrepareCopy(run, task, source);
    if (!prepared) return false;
    CopyTask& copy = *prepared;
    const std::uint64_t plannedBefore = TaskOutputSamples(task);
    PlanCopyTask(task, copy.Samples());
    // Split points in pauses need the audio's levels: the one decoding pass this mode makes.
    if (task.m_nSectionSamples == 0 && !task.m_pCutPlan && g_Settings.SplitMode != EveryLength) {
        if (!OpenSource(run, g_hCutDecoder, task, source)) return false;
        FrameIndex index;
        const std::int64_t frames = IndexStream(g_hCutDecoder, source, index);
        mpg123_close(g_hCutDecoder);
        if (!PlanPauseSplit(run, task, source, index, frames, ResolveJobCount(g_Settings.Jobs))) return false;
    }
    run.m_nTotalSamples.fetch_add(TaskOutputSamples(task) - plannedBefore);

    const std::int32_t length = g_Settings.Length;
    const auto planned = static_cast<std::uint32_t>(std::max(PlannedSectionCount(task, length), 1));
    std::uint32_t first = 1;
    std::uint32_t last = planned;
    if (task.m_nSectionSamples == 0 && task.m_nOnlySection > 0) {
        const auto only = static_cast<std::uint32_t>(task.m_nOnlySection);
        if (only > planned) {
            run.PostLog(Format("No section %u: the file has %u sections.", only, planned), LOG_ERROR);
            return false;
        }
        first = last = only;
    }
    bool cut = true;
    for (std::uint32_t k = first; k <= last; ++k) {
        // With a ratio of 1 the plan's output positions are source positions.
        std::uint64_t start = task.m_nStartSample;
        std::uint64_t end = task.m_nStartSample + static_cast<std::uint64_t>(task.m_nSectionSamples);
        if (task.m_nSectionSamples == 0) {
            const SectionSpan span = PlannedSectionSpan(task, length, k);
            start = span.start;
            end = span.samples == kToTheEnd || (k == planned && !task.m_pCutPlan)
                      ? task.m_nOutSamples
                      : std::min(task.m_nOutSamples, span.start + span.samples);
        }
        if (!copy.Section(static_cast<int>(k), start, end)) {
            cut = false;
            break;
        }
    }
    const bool ok = cut && run.Running();
    // A split that stopped says what it left, as one cut by section jobs does.
    StoppedSplit& account = copy.Account();
    if (!ok && task.m_nSectionSamples == 0 && (run.Cancelled() || !account.whole.empty() || !account.removed.empty())) {
        account.first = first;
        account.last = last;
        PostStoppedSplit(run, account);
    }
    return ok;
}

}  // namespace snipwell
