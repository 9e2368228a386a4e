#include "engine/task.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/section_plan.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "settings/settings.h"

namespace snipwell {

std::atomic<CConversionTask*> g_pCurrentTask{nullptr};

CConversionTask::CConversionTask(const CConversionTask& other) { *this = other; }

CConversionTask& CConversionTask::operator=(const CConversionTask& other) {
    if (this == &other) return *this;
    m_strSource = other.m_strSource;
    m_nSrcRate = other.m_nSrcRate;
    m_nSrcChannels = other.m_nSrcChannels;
    m_strDest = other.m_strDest;
    m_nOutRate = other.m_nOutRate;
    m_nOutChannels = other.m_nOutChannels;
    m_nOutSamples = other.m_nOutSamples;
    m_nStartSample = other.m_nStartSample;
    m_nSectionSamples = other.m_nSectionSamples;
    m_dRatio = other.m_dRatio;
    m_bProcess = other.m_bProcess;
    m_nOnlySection = other.m_nOnlySection;
    m_pCutPlan = other.m_pCutPlan;
    m_bDecoding.store(other.m_bDecoding.load());
    m_bEncoding.store(other.m_bEncoding.load());
    m_bProcessing.store(other.m_bProcessing.load());
    m_pEncoderInput = other.m_pEncoderInput;
    m_pTagging = other.m_pTagging;
    return *this;
}

std::int32_t ResolveChannelCount(std::int32_t lameChannel, std::int32_t srcChannels) {
    if (lameChannel == Automatic)
        return static_cast<std::uint32_t>(srcChannels) > 2u ? 2 : srcChannels;
    return lameChannel == Mono ? 1 : 2;
}

std::int32_t ResolveSampleRate(std::int32_t freq, std::int32_t srcRate) {
    if (freq > 0 && static_cast<std::size_t>(freq) < FrequencyTable.size())
        return FrequencyTable[static_cast<std::size_t>(freq)];
    for (std::size_t i = 1; i < FrequencyTable.size(); ++i) {
        if (static_cast<std::uint32_t>(FrequencyTable[i]) >= static_cast<std::uint32_t>(srcRate))
            return FrequencyTable[i];
    }
    return 44100;
}

CConversionTask BuildTask(const TaskSourceInfo& item, std::int32_t lameChannel, std::int32_t freq,
                          const std::string& desDir, std::uint64_t startSample,
                          std::int64_t sectionSamples) {
    CConversionTask task;
    task.m_strSource = item.path;

    // The name with the text after its last "." replaced by "mp3"; a name without any "."
    // keeps its whole text and gets ".mp3", so the base stays inside the output folder.
    const auto dot = item.name.rfind('.');
    task.m_strDest =
        desDir + (dot == std::string::npos ? item.name + "." : item.name.substr(0, dot + 1)) + "mp3";

    task.m_nSrcRate = item.rate;
    task.m_nSrcChannels = item.channels;
    task.m_nOutChannels = ResolveChannelCount(lameChannel, item.channels);
    task.m_nOutRate = ResolveSampleRate(freq, item.rate);

    const std::uint32_t outProduct = static_cast<std::uint32_t>(task.m_nOutRate) *
                                     static_cast<std::uint32_t>(task.m_nOutChannels);
    const std::uint32_t srcProduct =
        static_cast<std::uint32_t>(item.rate) * static_cast<std::uint32_t>(item.channels);
    task.m_dRatio = static_cast<double>(outProduct) / static_cast<double>(srcProduct);

    if (sectionSamples != 0) {
        task.m_nStartSample = startSample;
        task.m_nSectionSamples = sectionSamples;
    }
    task.m_nOutSamples = PlannedOutputSamples(
        task, sectionSamples != 0 ? static_cast<std::uint64_t>(sectionSamples) : item.samples);
    task.m_bProcess = 1;
    return task;
}

float SamplesToSeconds(const CConversionTask& task, std::uint64_t count) {
    const std::uint32_t perSecond = static_cast<std::uint32_t>(task.m_nOutChannels) *
                                    static_cast<std::uint32_t>(task.m_nOutRate);
    return static_cast<float>(static_cast<double>(count) / static_cast<double>(perSecond));
}

std::string SectionFileName(const CConversionTask& task, int n) {
    // A section that its plan titles is named after its title.
    if (task.m_pCutPlan && n >= 1 && static_cast<std::size_t>(n) <= task.m_pCutPlan->sections.size()) {
        const std::string& title = task.m_pCutPlan->sections[static_cast<std::size_t>(n) - 1].title;
        if (!FileNameTitle(title).empty())
            return SectionFileName(task, n, static_cast<int>(task.m_pCutPlan->sections.size()), title);
    }
    const std::string& dest = task.m_strDest;
    const std::string base = dest.size() >= 4 ? dest.substr(0, dest.size() - 4) : std::string();
    return base + "  Section " + std::to_string(n) + ".mp3";
}

std::string FileNameTitle(const std::string& title) {
    std::string safe;
    for (const char ch : title) {
        const auto c = static_cast<unsigned char>(ch);
        const bool bad = c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(ch) != std::string_view::npos;
        const char put = bad ? '_' : ch;
        if (put == ' ' && (safe.empty() || safe.back() == ' ')) continue;
        safe += put;
    }
    if (safe.size() > kMaxTitleBytes) {
        std::size_t cut = kMaxTitleBytes;
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        safe.resize(cut);
    }
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
    return safe;
}

std::string SectionFileName(const CConversionTask& task, int n, int count, const std::string& title) {
    const std::string safe = FileNameTitle(title);
    if (safe.empty()) return SectionFileName(task, n);
    const std::string& dest = task.m_strDest;
    const std::string base = dest.size() >= 4 ? dest.substr(0, dest.size() - 4) : std::string();
    const std::size_t width = std::max<std::size_t>(2, std::to_string(std::max(count, n)).size());
    std::string number = std::to_string(n);
    number.insert(0, width - number.size(), '0');
    return base + "  " + number + " " + safe + ".mp3";
}

bool NameExists(const std::string& path) {
    // A name holding a NUL byte names no file (the system would read a shorter name).
    if (path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    // symlink_status: a dangling link still names something that a new file would go through.
    return std::filesystem::exists(std::filesystem::symlink_status(FsPath(path), ec));
}

std::string MakeUniquePath(const std::string& path) {
    std::string stem = path;
    std::string ext;
    const auto dot = path.rfind('.');
    std::size_t lastSep = std::string::npos;
    for (std::size_t i = path.size(); i-- > 0;) {
        if (IsPathSeparator(path[i])) {
            lastSep = i;
            break;
        }
    }
    // The number goes before the file name's extension; when the file name has none (the
    // last "." belongs to a folder, or there is none) it goes at the end of the name.
    if (dot != std::string::npos && (lastSep == std::string::npos || dot > lastSep)) {
        stem = path.substr(0, dot);
        ext = path.substr(dot);
    }
    // Bounded, so that a file system that claims every name (some network and FUSE file
    // systems do) cannot keep a worker asking forever.
    for (unsigned long n = 2; n <= kMaxUniqueNumber; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (!NameExists(candidate)) return candidate;
    }
    return {};
}

namespace {

#ifdef PATH_MAX
constexpr std::size_t kMaxPath = PATH_MAX;  // bytes, the terminator included
#else
constexpr std::size_t kMaxPath = 4096;
#endif

// What the system says of one level of a path.
enum class LevelState { Folder, Missing, Other };

LevelState StatLevel(const std::string& path) {
    switch (InspectPath(path)) {
    case PathKind::Folder:
        return LevelState::Folder;
    case PathKind::Missing:
        return LevelState::Missing;
    default:
        return LevelState::Other;
    }
}

}  // namespace

bool CreateFolderTree(const std::string& text) {
    // A NUL byte would end the path early for the system: that folder is not this one.
    if (text.empty() || text.size() >= kMaxPath || text.find('\0') != std::string::npos) return false;
    // "x/../y" names y: resolved in the text first, so that x is never made on the way.
    const std::string path = ResolveDotNames(text);
    if (path.empty()) return true;  // "x/..": the current folder
    // The levels: the text up to the end of each name in the path, the shortest first.
    std::vector<std::size_t> levels;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (IsPathSeparator(path[i]) && !IsPathSeparator(path[i - 1])) levels.push_back(i);
    }
    if (!IsPathSeparator(path.back())) levels.push_back(path.size());
    if (levels.empty()) return true;  // the root

    // Up: the deepest level that exists. Each level is looked at once; a level that exists but
    // is no folder, or that the system cannot tell about, ends the walk.
    std::size_t missing = levels.size();  // levels[missing..] are to be made
    while (missing > 0) {
        const LevelState state = StatLevel(path.substr(0, levels[missing - 1]));
        if (state == LevelState::Folder) break;
        if (state == LevelState::Other) return false;
        --missing;
    }
    // Down: each missing level is made once. A level the system will not make (even one it
    // calls "not found" although its parent exists, as under /proc) ends the walk.
    for (std::size_t i = missing; i < levels.size(); ++i) {
        const std::string level = path.substr(0, levels[i]);
        // Exists: made meanwhile by someone else (MakeFolder checks that it is a folder).
        const MakeFolderResult made = MakeFolder(level);
        if (made == MakeFolderResult::Created || made == MakeFolderResult::Exists) continue;
        return false;
    }
    return true;
}

}  // namespace snipwell
