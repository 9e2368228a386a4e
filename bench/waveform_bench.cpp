// The waveform benchmark's driver (waveform_bench.sh runs it against mpg123).
//
//   waveform_bench envelope <in.mp3>
//       computes the envelope on this thread; prints "seconds <s> envelope_bytes <n>
//       rss_growth_kib <k>"
//   waveform_bench dialog <in.mp3> <duration seconds>
//       opens the section dialog on the file (offscreen) and measures the event loop while
//       the envelope is computed, reopening from the cache, and closing during the decode
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/waveform.h"
#include "ui/dialogs/section_dlg.h"
#include "ui/dialogs/waveform_ctrl.h"
#include "ui/framework/control_id.h"

namespace {

using namespace snipwell;

long RssKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

int Threads() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

int Envelope(const std::string& path) {
    const long before = RssKib();
    const auto start = std::chrono::steady_clock::now();
    WaveformScan scan(path);
    scan.Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto envelope = scan.Envelope();
    if (envelope->GetState() != WaveformEnvelope::State::Done) {
        std::fprintf(stderr, "envelope failed: %s\n", envelope->Error().c_str());
        return 1;
    }
    std::printf("seconds %.3f envelope_bytes %zu rss_growth_kib %ld\n", seconds, sizeof(WaveformEnvelope),
                RssKib() - before);
    return 0;
}

// Runs the event loop until done() or timeoutMs; a precise 5 ms timer measures how late the
// loop answers. Returns the latencies in milliseconds.
template <typename Done>
std::vector<double> Latencies(Done done, int timeoutMs) {
    std::vector<double> late;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.push_back(std::max(0.0, (now - last) / 1e6 - 5.0));
        last = now;
    });
    ticker.start();
    while (!done() && clock.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return late;
}

int Dialog(const std::string& path, std::uint32_t duration) {
    const QString file = QString::fromStdString(path);
    Settings settings;
    {
        CSection dlg(nullptr, settings);
        dlg.m_nLengthSec = duration;
        dlg.m_strFilePath = file;
        QElapsedTimer shown;
        shown.start();
        dlg.show();
        const double openMs = shown.nsecsElapsed() / 1e6;
        auto* strip = FindControl<CWaveformCtrl>(&dlg, 1109);
        std::vector<double> late = Latencies([&] { return !strip->Decoding(); }, 600000);
        const double decodeS = shown.nsecsElapsed() / 1e9;
        std::sort(late.begin(), late.end());
        const double worst = late.empty() ? 0 : late.back();
        const double p99 = late.empty() ? 0 : late[late.size() * 99 / 100];
        std::printf("open_ms %.1f decode_in_dialog_s %.2f ticks %zu latency_p99_ms %.1f latency_max_ms %.1f\n",
                    openMs, decodeS, late.size(), p99, worst);
        dlg.reject();
    }
    {
        // The same dialog idle (its waveform from the cache) for comparison: what the machine
        // itself adds to the latency.
        CSection dlg(nullptr, settings);
        dlg.m_nLengthSec = duration;
        dlg.m_strFilePath = file;
        dlg.show();
        std::vector<double> late = Latencies([] { return false; }, 5000);
        std::sort(late.begin(), late.end());
        std::printf("idle_latency_p99_ms %.1f idle_latency_max_ms %.1f\n",
                    late.empty() ? 0 : late[late.size() * 99 / 100], late.empty() ? 0 : late.back());
        dlg.reject();
    }
    {
        CSection dlg(nullptr, settings);
        dlg.m_nLengthSec = duration;
        dlg.m_strFilePath = file;
        QElapsedTimer shown;
        shown.start();
        dlg.show();
        auto* strip = FindControl<CWaveformCtrl>(&dlg, 1109);
        std::printf("reopen_ms %.1f from_cache %d\n", shown.nsecsElapsed() / 1e6, int(strip->FromCache()));
        dlg.reject();
    }
    WaveformCache::Session().Clear();
    const int threadsBefore = Threads();
    double worstClose = 0, worstStop = 0;
    for (int i = 0; i < 10; ++i) {
        CSection dlg(nullptr, settings);
        dlg.m_nLengthSec = duration;
        dlg.m_strFilePath = file;
        dlg.show();
        Latencies([] { return false; }, 100 + 50 * i);
        // The decode's own stop (what closing waits for), then the whole close, which also
        // writes the window's placement to the profile.
        QElapsedTimer closing;
        closing.start();
        FindControl<CWaveformCtrl>(&dlg, 1109)->Stop();
        worstStop = std::max(worstStop, closing.nsecsElapsed() / 1e6);
        dlg.reject();
        worstClose = std::max(worstClose, closing.nsecsElapsed() / 1e6);
    }
    std::printf("decode_stop_max_ms %.1f close_during_decode_max_ms %.1f threads_left %d\n", worstStop,
                worstClose, Threads() - threadsBefore);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "envelope") return Envelope(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "dialog") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return Dialog(argv[2], static_cast<std::uint32_t>(std::atol(argv[3])));
    }
    std::fprintf(stderr,
                 "usage: waveform_bench envelope <in.mp3>\n"
                 "       waveform_bench dialog <in.mp3> <duration seconds>\n");
    return 2;
}
