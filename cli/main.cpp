// snipwell-cli: cuts MP3 files with the same engine, planning and log as the window does.

#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/demo.h"
#include "cli/options.h"
#include "cli/terminal_host.h"
#include "engine/copy_sections.h"
#include "engine/cut_list.h"
#include "engine/mp3_probe.h"
#include "engine/pause_analysis.h"
#include "engine/progress_format.h"
#include "engine/encoder_stage.h"
#include "engine/runner.h"
#include "engine/section_jobs.h"
#include "engine/task.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/tick_count.h"
#include "settings/settings.h"
#include "app_version.h"

namespace snipwell::cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

void PrintError(const std::string& text) { std::cerr << "snipwell-cli: " << text << std::endl; }

// The terminal: numbered log lines as the progress window shows them, errors on stderr, and a
// progress line redrawn in place when stdout is a terminal.
class Console {
public:
    explicit Console(bool quiet) : m_quiet(quiet), m_tty(!quiet && StdoutIsTerminal()) {}

    void Log(const std::string& text, int level) {
        ClearProgress();
        const std::string line =
            FormatLogNumber(++m_lines) + FormatLogTime(std::time(nullptr)) + " " + text;
        if (level > 0) {
            std::cout.flush();
            std::cerr << line << std::endl;
        } else if (!m_quiet) {
            std::cout << line << std::endl;
        }
    }

    void Note(const std::string& text) {
        if (m_quiet) return;
        ClearProgress();
        std::cout << text << std::endl;
    }

    void Error(const std::string& text) {
        ClearProgress();
        std::cout.flush();
        PrintError(text);
    }

    // Redraws the progress line, at most ten times a second.
    void Progress(const RunState& run, const std::string& caption, float current, float overall) {
        if (!m_tty) return;
        const std::uint32_t now = TickCount();
        if (m_drawn && now - m_lastDraw < 100) return;
        m_lastDraw = now;
        // The run's stamps are readings of its working clock.
        const std::uint32_t work = run.WorkTicks();
        const double tTask = (work - run.m_dwTaskStart.load()) / 1000.0;
        const double tRun = (work - run.m_dwRunStart.load()) / 1000.0;
        std::string line = caption + "  task " + FormatPercent(current) + "  overall " +
                           FormatPercent(overall);
        if (tTask > 0.1 && tRun > 0.0) {
            line += "  speed" + FormatSpeed(run.m_fDoneSeconds.load() / tRun);
            line += "  elapsed " + FormatHms(tRun);
            if (overall > 0) line += "  left " + FormatHms(EstimateSecondsLeft(std::min(overall, 100.0f), tRun));
        }
        std::cout << "\r\033[K" << line << std::flush;
        m_drawn = true;
    }

    void ClearProgress() {
        if (!m_drawn) return;
        std::cout << "\r\033[K" << std::flush;
        m_drawn = false;
    }

private:
    bool m_quiet;
    bool m_tty;
    bool m_drawn = false;
    std::uint32_t m_lastDraw = 0;
    std::uint32_t m_lines = 0;
};

// The output folder named on the command line: as the settings read a folder, and a relative
// one taken from the current folder.
std::optional<std::string> OutputFolderArgument(const std::string& text) {
    if (auto folder = NormalizeOutputFolder(text)) return folder;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(FsPath(text), ec);
    if (ec) return std::nullopt;
    return NormalizeOutputFolder(Utf8Path(absolute.lexically_normal()));
}

// The settings of Config.ini, read but never written, with the command line's overrides.
// False (after saying why) when an override names no usable folder.
bool LoadSettingsReadOnly(const Options& o) {
    g_Settings.DesDir = DefaultOutputFolder();
    std::error_code ec;
    if (std::filesystem::exists(FsPath(SettingsFilePath()), ec)) LoadSettings(g_Settings);
    if (o.output) {
        const auto folder = OutputFolderArgument(*o.output);
        if (!folder) {
            PrintError("invalid output folder '" + *o.output + "'");
            return false;
        }
        g_Settings.DesDir = *folder;
    }
    if (o.length) g_Settings.Length = *o.length;
    if (o.lameBits) g_Settings.LameBits = *o.lameBits;
    if (o.lameChannel) g_Settings.LameChannel = *o.lameChannel;
    if (o.freq) g_Settings.Freq = *o.freq;
    if (o.jobs) g_Settings.Jobs = *o.jobs;
    if (o.tags) g_Settings.Tags = *o.tags;
    if (o.adjust) {
        g_Settings.SplitMode = *o.adjust > 0 ? EveryLengthInPauses : EveryLength;
        if (*o.adjust > 0) g_Settings.AdjustWindow = *o.adjust;
    }
    if (o.splitAtPauses) g_Settings.SplitMode = AtPauses;
    if (o.threshold) g_Settings.PauseLevel = *o.threshold;
    if (o.minPause) g_Settings.MinPause = *o.minPause;
    if (o.minLength) g_Settings.MinLength = *o.minLength;
    if (o.copy) g_Settings.CopyAudio = *o.copy;
    // Config.ini's copy mode with an encoder option on the command line: the same conflict.
    if (const std::string conflict = CopyConflict(o, g_Settings.CopyAudio != 0); !conflict.empty()) {
        PrintError(conflict);
        return false;
    }
    return true;
}

// The plan of where to cut a source by the list the options name, checked against the
// source's length (frames per channel at rate, of channels): "" and the plan, or why not.
std::string ListPlan(const Options& o, const std::string& path, std::int32_t rate, std::int32_t channels,
                     std::uint64_t frames, CutPlan& plan) {
    CutListResult read;
    if (o.cue) {
        read = ReadCueSheet(*o.cue, path);
    } else if (o.labels) {
        read = ReadLabelList(*o.labels);
    } else if (o.chapters) {
        read = ReadChapters(path);
    } else {
        read = ParseTimeList(*o.at);
    }
    if (read.error.empty() && rate > 0) read.error = CheckCutList(read.list, static_cast<double>(frames) / rate);
    if (!read.error.empty()) return read.error;
    plan = ListCutPlan(read.list, rate, channels, frames);
    return "";
}

// "12.000": seconds for the plan, with a decimal point whatever the locale.
std::string PlanSeconds(double seconds) {
    const auto millis = static_cast<std::uint64_t>(std::llround(seconds * 1000.0));
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(millis / 1000),
                  static_cast<unsigned long long>(millis % 1000));
    return text;
}

// A file name as a field of a plan line: a backslash, a tab, a newline and a carriage return
// become \\, \t, \n and \r, so that every line is one section and every field one value.
// `printf '%b'` in a shell undoes it.
std::string PlanField(const std::string& text) {
    std::string field;
    for (const char c : text) {
        switch (c) {
            case '\\': field += "\\\\"; break;
            case '\t': field += "\\t"; break;
            case '\n': field += "\\n"; break;
            case '\r': field += "\\r"; break;
            default: field += c;
        }
    }
    return field;
}

// Why a file that the probe refused without a text of its own cannot be cut.
std::string WhyUnusable(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(FsPath(path), ec);
    if (!std::filesystem::exists(status)) return "no such file";
    if (std::filesystem::is_directory(status)) return "is a folder";
    if (!std::filesystem::is_regular_file(status)) return "not a regular file";
    if (std::string reason = ReadableFileProblem(path); !reason.empty()) return reason;  // "Permission denied", say
    return "no MPEG audio found";
}

// A file that was not cut, and why.
struct NotCut {
    std::string file;
    std::string reason;
};

// Probes every file and plans its task; reports and skips the files that cannot be used.
// Returns the planned sections' lines instead of tasks when planned is given.
// taskFiles receives the file (as given) of each planned task.
void PlanTasks(const Options& o, mpg123_handle* probe, Console& console, RunState& run,
               std::vector<std::string>& taskFiles, std::vector<NotCut>& notCut,
               std::vector<std::string>* planned = nullptr) {
    const auto refuse = [&](const std::string& file, const std::string& reason) {
        console.Error(file + ": " + reason);
        notCut.push_back({file, reason});
    };
    for (const std::string& file : o.files) {
        if (PendingStopRequest() != StopRequest::None) return;  // Ctrl-C while many files are probed
        std::error_code ec;
        const std::string path = Utf8Path(std::filesystem::absolute(FsPath(file), ec).lexically_normal());
        FileRecord record;
        const std::string message = ProbeFile(probe, path, record);
        if (record.invalid) {
            refuse(file, message.empty() ? WhyUnusable(path) : message);
            continue;
        }
        // The frames the file has, as the run will find them: a length header may state
        // another length (two files joined state the first one's). A plan, and a list's check,
        // count a damaged stream exactly, as the run does at its start; a cut leaves that to
        // the run.
        const std::int64_t frames = ScanMp3Frames(probe, path, planned != nullptr || CutsByList(o));
        // A list is read and checked before anything of the file is cut.
        auto plan = std::make_shared<CutPlan>();
        if (CutsByList(o)) {
            const std::uint64_t total = frames > 0 ? static_cast<std::uint64_t>(frames)
                                                   : static_cast<std::uint64_t>(record.samples) / record.channels;
            const auto channels = static_cast<std::int32_t>(record.channels);
            if (std::string error = ListPlan(o, path, record.rate, channels, total, *plan); !error.empty()) {
                refuse(file, error);
                continue;
            }
        }
        std::uint64_t start = 0;
        std::int64_t length = 0;
        if (o.start) {
            const std::uint64_t b = static_cast<std::uint64_t>(record.rate) * record.channels;
            // A section may end wherever the audio reaches; a file that breaks off before its
            // stated length is cut as far as it goes and said to be (as a split is).
            const std::uint64_t scanned = frames > 0 ? static_cast<std::uint64_t>(frames) * record.channels : 0;
            const std::uint64_t samples = std::max(static_cast<std::uint64_t>(record.samples), scanned);
            // The file's length in whole seconds, a started second counted: a 5.9 s file can be
            // cut up to --end 6, which is its end.
            const std::uint64_t duration = (samples + b - 1) / b;
            if (*o.end > duration) {
                refuse(file, "the section ends at " + FormatHms(*o.end) + ", after the end of the file (" +
                                 FormatHms(static_cast<double>(duration)) + ")");
                continue;
            }
            start = b * *o.start;
            // A section to the file's end holds what the file has, not the rest of a second.
            length = static_cast<std::int64_t>(std::min(b * (*o.end - *o.start), samples - start));
        }
        TaskSourceInfo item;
        item.path = path;
        item.name = Utf8Path(FsPath(path).filename());
        item.rate = record.rate;
        item.channels = static_cast<std::int32_t>(record.channels);
        item.samples = static_cast<std::uint64_t>(record.samples);
        CConversionTask task = BuildTask(item, g_Settings.LameChannel, g_Settings.Freq,
                                         g_Settings.DesDir, start, length);
        // A split is planned from the frames the file has.
        if (!o.start && frames > 0) ReplanWholeFile(task, static_cast<std::uint64_t>(frames) * record.channels);
        if (CutsByList(o)) task.m_pCutPlan = plan;
        // A copy counts the samples of the source's frames itself, in the source's format:
        // --plan plans it so (the cut plans it again at its start, as it does every task).
        if (g_Settings.CopyAudio != 0 && planned != nullptr) {
            if (const std::string error = PlanCopyTask(task); !error.empty()) {
                refuse(file, error);
                continue;
            }
        }
        // Split points in pauses come from a pass over the audio: --plan makes it here; a cut
        // leaves it to the run, which says what it found (and whether section K exists). A
        // list's sections are its own.
        const bool inPauses = !o.start && !CutsByList(o) && g_Settings.SplitMode != EveryLength;
        if (inPauses && planned != nullptr) {
            if (const std::string error = PlanPauseSplit(task, ResolveJobCount(g_Settings.Jobs)); !error.empty()) {
                refuse(file, error);
                continue;
            }
        }
        const auto sections = static_cast<std::uint32_t>(std::max(PlannedSectionCount(task, g_Settings.Length), 0));
        if (o.section && *o.section > sections && (!inPauses || planned != nullptr)) {
            refuse(file, "no section " + std::to_string(*o.section) + " (the " +
                             (CutsByList(o) ? std::string("list") : std::string("split")) + " has " +
                             std::to_string(sections) + ")");
            continue;
        }
        if (planned != nullptr) {
            // With --section K, only section K's line.
            const std::uint32_t first = o.section ? *o.section : 1;
            const std::uint32_t last = o.section ? *o.section : sections;
            for (std::uint32_t k = first; k <= last; ++k) {
                const SectionTimes t = PlannedSectionTimes(task, g_Settings.Length, k);
                planned->push_back(PlanField(file) + "\t" + std::to_string(k) + "\t" + PlanSeconds(t.start) +
                                   "\t" + PlanSeconds(t.end));
            }
            continue;
        }
        if (o.section) task.m_nOnlySection = static_cast<std::int32_t>(*o.section);
        run.m_nTotalSamples += TaskOutputSamples(task);
        run.m_arrTasks.push_back(task);
        taskFiles.push_back(file);
    }
}

enum class RunEnd { Done, Failed, Cancelled };

// A file of which some sections were written, but not all it should have had: it lost audio
// and went on (incomplete), or failed after writing whole sections, which are kept.
bool CutInPart(const RunState::TaskOutcome& t) { return !t.ok && (t.incomplete || t.sections > 0); }

// Runs every task; a task that fails does not keep the others from being cut. refused: the
// files that were not planned at all (they count among the files not cut).
RunEnd Run(RunState& run, TerminalHost& host, Console& console, std::size_t refused) {
    run.m_bKeepGoing = true;
    StartRun(run);
    bool done = false;
    bool cancelled = false;
    bool errorLogged = false;
    float current = 0.0f, overall = 0.0f;
    std::deque<TerminalHost::Item> items;
    for (;;) {
        const bool finished = run.m_pRunnerThread.Finished();
        host.Take(items, finished ? 0 : 50);
        for (TerminalHost::Item& item : items) {
            if (item.isBox) {
                console.Error(item.boxText);
                continue;
            }
            const CutMessage& m = item.message;
            if (m.id == WM_CUT_LOG) {
                console.Log(m.text, m.level);
                // An error line in a run that goes on says audio was lost (a section or a
                // file ended early): the run is done, but not every file was cut.
                if (m.level == LOG_ERROR) errorLogged = true;
            } else if (m.id == WM_CUT_PROGRESS && run.Running()) {
                current = m.current;
                overall = m.overall;
            } else if (m.id == WM_CUT_DONE) {
                done = true;
                run.Stop();
                // The runner wrote every outcome before it posted this message.
                const auto failed = static_cast<std::size_t>(std::count_if(
                                        run.m_arrOutcomes.begin(), run.m_arrOutcomes.end(),
                                        [](const RunState::TaskOutcome& t) { return !t.ok && !CutInPart(t); })) +
                                    refused;
                const auto incomplete = std::count_if(run.m_arrOutcomes.begin(), run.m_arrOutcomes.end(), CutInPart);
                if (failed == 0 && incomplete == 0) {
                    console.Log("Finished cutting, all done.", LOG_INFO);
                } else {
                    const std::string of = " of " + std::to_string(run.m_arrOutcomes.size() + refused) + " files ";
                    std::string text = "Finished cutting, ";
                    if (failed > 0) text += std::to_string(failed) + of + "not cut";
                    if (failed > 0 && incomplete > 0) text += ", ";
                    if (incomplete > 0) text += std::to_string(incomplete) + of + "cut only in part";
                    console.Log(text + ".", LOG_ERROR);
                }
            }
        }
        items.clear();
        if (const StopRequest stop = PendingStopRequest(); stop != StopRequest::None && !cancelled) {
            cancelled = true;
            console.Error(std::string(stop == StopRequest::Terminate ? "terminated" : "interrupted") +
                          ": stopping the run");
            run.Cancel();
        }
        if (finished) break;
        // The caption is set when the first task starts; before that there is nothing to time.
        if (const std::string caption = host.Caption(); run.Running() && !caption.empty())
            console.Progress(run, caption, current, overall);
    }
    console.ClearProgress();
    run.Close();
    if (cancelled) return RunEnd::Cancelled;
    const bool allOk = std::all_of(run.m_arrOutcomes.begin(), run.m_arrOutcomes.end(),
                                   [](const RunState::TaskOutcome& t) { return t.ok; });
    return done && allOk && !errorLogged ? RunEnd::Done : RunEnd::Failed;
}

int Main(int argc, char** argv) {
    PrepareConsoleOutput();
    const ParseResult parsed = ParseOptions(CommandLineArguments(argc, argv));
    if (!parsed.error.empty()) {
        PrintError(parsed.error);
        std::cerr << "Try 'snipwell-cli --help' for more information." << std::endl;
        return kExitUsage;
    }
    Options o = parsed.options;
    if (o.help) {
        std::cout << UsageText();
        return kExitOk;
    }
    if (o.version) {
        std::cout << "snipwell-cli " << kAppVersion << std::endl;
        return kExitOk;
    }
    InstallStopHandler("snipwell-cli: stopped at once\n", kExitCancelled);
    if (!LoadSettingsReadOnly(o)) return kExitUsage;
    Console console(o.quiet);

    if (o.demo) {
        std::string error;
        const std::string folder = MakeTempFolder("snipwell-demo-", &error);
        if (folder.empty()) {
            PrintError("cannot make a folder for the demo: " + error);
            return kExitFailed;
        }
        const std::string source = folder + kPathSeparator + "Snipwell demo.mp3";
        if (const std::string error = WriteDemoMp3(source, 200); !error.empty()) {
            PrintError("demo: " + error);
            return kExitFailed;
        }
        if (!o.output) g_Settings.DesDir = folder + kPathSeparator + "sections" + kPathSeparator;
        console.Note("Demo: 3 min 20 s of synthesised music in " + source);
        console.Note("Cutting it into sections of " + FormatHms(g_Settings.Length) + " in " +
                     g_Settings.DesDir);
        o.files = {source};
    }

    if (!PrepareEngine()) {
        PrintError("cannot set up the decoder and the sample buffers");
        return kExitFailed;
    }
    mpg123_handle* probe = mpg123_new(nullptr, nullptr);
    if (probe != nullptr) mpg123_param(probe, MPG123_ADD_FLAGS, MPG123_QUIET, 0);

    TerminalHost host;
    int exitCode = kExitOk;
    if (o.plan) {
        RunState run(host);
        std::vector<std::string> planned, taskFiles;
        std::vector<NotCut> notCut;
        PlanTasks(o, probe, console, run, taskFiles, notCut, &planned);
        if (!notCut.empty()) exitCode = kExitFailed;
        for (const std::string& line : planned) std::cout << line << '\n';
        std::cout.flush();
        if (probe != nullptr) mpg123_delete(probe);
        ReleaseEngine();
        return exitCode;
    }
    {
        RunState run(host);
        std::vector<std::string> taskFiles;
        std::vector<NotCut> notCut, cutInPart, cancelled;
        PlanTasks(o, probe, console, run, taskFiles, notCut);
        if (!notCut.empty()) exitCode = kExitFailed;
        if (PendingStopRequest() != StopRequest::None) {
            exitCode = kExitCancelled;
        } else if (!run.m_arrTasks.empty()) {
            // As the window's cut command does: the output folder is made before the run; a
            // failure shows up in the run's own log.
            CreateFolderTree(g_Settings.DesDir);
            switch (Run(run, host, console, notCut.size())) {
                case RunEnd::Done:
                    break;
                case RunEnd::Failed:
                    exitCode = kExitFailed;
                    break;
                case RunEnd::Cancelled:
                    exitCode = kExitCancelled;
                    break;
            }
            const std::vector<std::string> written = host.NewFiles();
            if (!written.empty()) {
                console.Note("Files written:");
                for (const std::string& path : written) console.Note("  " + path);
            }
            for (std::size_t i = 0; i < run.m_arrOutcomes.size() && i < taskFiles.size(); ++i) {
                const RunState::TaskOutcome& outcome = run.m_arrOutcomes[i];
                if (outcome.ok) continue;
                // A task stopped by Ctrl-C has no error of its own. A split keeps its whole
                // sections only; a one-section cut keeps its section up to where it stopped,
                // unless it copies the source's frames: a copied section is kept only whole.
                if (outcome.error.empty() && run.Cancelled()) {
                    const bool oneSection = i < run.m_arrTasks.size() && run.m_arrTasks[i].m_nSectionSamples != 0;
                    // A copy whose section was already written whole when the stop came keeps it.
                    const char* kept =
                        !oneSection ? "cancelled while it was cut; its whole sections are kept"
                        : g_Settings.CopyAudio == 0
                            ? "cancelled while it was cut; its section is kept as far as it was cut"
                        : outcome.sections > 0
                            ? "cancelled once its section was copied whole; the section is kept"
                            : "cancelled while it was copied; a copied section is kept only whole, so none is";
                    cancelled.push_back({taskFiles[i], kept});
                    continue;
                }
                if (CutInPart(outcome))
                    cutInPart.push_back({taskFiles[i], outcome.error.empty() ? "the cut failed" : outcome.error});
                else
                    notCut.push_back({taskFiles[i], outcome.error.empty() ? "the cut failed" : outcome.error});
            }
            if (run.Cancelled()) {
                for (std::size_t i = run.m_arrOutcomes.size(); i < taskFiles.size(); ++i)
                    cancelled.push_back({taskFiles[i], "cancelled before it was started"});
            }
        } else if (exitCode == kExitOk) {
            exitCode = kExitFailed;  // every file was skipped
        }
        console.ClearProgress();
        std::cout.flush();
        if (!cancelled.empty()) {
            std::cerr << "Files not finished:" << std::endl;
            for (const NotCut& n : cancelled) std::cerr << "  " << n.file << ": " << n.reason << std::endl;
        }
        if (!notCut.empty()) {
            std::cerr << "Files not cut:" << std::endl;
            for (const NotCut& n : notCut) std::cerr << "  " << n.file << ": " << n.reason << std::endl;
        }
        if (!cutInPart.empty()) {
            std::cerr << "Files cut only in part (their sections up to there are written):" << std::endl;
            for (const NotCut& n : cutInPart) std::cerr << "  " << n.file << ": " << n.reason << std::endl;
        }
    }
    if (probe != nullptr) mpg123_delete(probe);
    ReleaseEngine();
    return exitCode;
}

}  // namespace
}  // namespace snipwell::cli

int main(int argc, char** argv) { return snipwell::cli::Main(argc, argv); }
