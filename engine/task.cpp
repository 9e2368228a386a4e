#include "engine/task.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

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
    m_bDecoding.store(other.m_bDecoding.load());
    m_bEncoding.store(other.m_bEncoding.load());
    m_bProcessing.store(other.m_bProcessing.load());
    m_pEncoderInput = other.m_pEncoderInput;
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

namespace {

// double -> uint64 truncating toward zero; values a uint64 cannot hold (negative, NaN from a
// source without a rate, or too large) give 0 or the largest value instead of undefined
// behaviour.
std::uint64_t TruncateToU64(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

}  // namespace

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

    double planned;
    if (sectionSamples != 0) {
        task.m_nStartSample = startSample;
        task.m_nSectionSamples = sectionSamples;
        planned = task.m_dRatio * static_cast<double>(sectionSamples);
    } else {
        planned = task.m_dRatio * static_cast<double>(item.samples);
    }
    std::uint64_t out = TruncateToU64(planned);
    const auto channels = static_cast<std::uint64_t>(task.m_nOutChannels);
    while (out % channels != 0) --out;
    task.m_nOutSamples = out;
    task.m_bProcess = 1;
    return task;
}

float SamplesToSeconds(const CConversionTask& task, std::uint64_t count) {
    const std::uint32_t perSecond = static_cast<std::uint32_t>(task.m_nOutChannels) *
                                    static_cast<std::uint32_t>(task.m_nOutRate);
    return static_cast<float>(static_cast<double>(count) / static_cast<double>(perSecond));
}

std::string SectionFileName(const CConversionTask& task, int n) {
    const std::string& dest = task.m_strDest;
    const std::string base = dest.size() >= 4 ? dest.substr(0, dest.size() - 4) : std::string();
    return base + "  Section " + std::to_string(n) + ".mp3";
}

namespace {

bool NameExists(const std::string& path) {
    std::error_code ec;
    // symlink_status: a dangling link still names something that a new file would go through.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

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
    for (unsigned long n = 2;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (!NameExists(candidate)) return candidate;
    }
}

namespace {

#ifdef PATH_MAX
constexpr std::size_t kMaxPath = PATH_MAX;  // bytes, the terminator included
#else
constexpr std::size_t kMaxPath = 4096;
#endif

enum class MkdirResult { Created, Exists, PathNotFound, Failed };

MkdirResult MakeOneFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return MkdirResult::Created;
    const int err = errno;
    if (err == EEXIST) {
        // Something of that name exists; only a folder (or a link to one) will do.
        std::error_code ec;
        return std::filesystem::is_directory(path, ec) ? MkdirResult::Exists : MkdirResult::Failed;
    }
    return err == ENOENT ? MkdirResult::PathNotFound : MkdirResult::Failed;
}

}  // namespace

bool CreateFolderTree(const std::string& path) {
    if (path.empty() || path.size() >= kMaxPath) return false;
    std::string buffer = path;  // '\0' marks the cut point; the rest of the text stays behind it
    std::size_t p = buffer.size();
    for (;;) {
        const std::string current(buffer.c_str());
        const MkdirResult result = MakeOneFolder(current);
        if (result == MkdirResult::PathNotFound) {
            std::size_t q = p;
            while (q > 0 && !IsPathSeparator(buffer[q - 1])) --q;
            if (q == 0) return false;
            p = q - 1;
            buffer[p] = '\0';
            continue;
        }
        if (result == MkdirResult::Failed) return false;
        if (p == buffer.size()) return true;
        buffer[p] = path[p];  // put the separator back
        p = buffer.find('\0', p + 1);
        if (p == std::string::npos) p = buffer.size();
    }
}

}  // namespace snipwell
