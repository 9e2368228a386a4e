#include "engine/section_plan.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "settings/settings.h"

namespace snipwell {

namespace {

// Channels of the stream the encoder is given: the chain's output, or the decoder's when the
// task has no processing.
std::uint64_t StreamChannels(const CConversionTask& task) {
    return static_cast<std::uint64_t>(task.m_bProcess ? task.m_nOutChannels : task.m_nSrcChannels);
}

// double -> uint64 truncating toward zero; values a uint64 cannot hold (negative, NaN from a
// source without a rate, or too large) give 0 or the largest value instead of undefined
// behaviour.
std::uint64_t TruncateToU64(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

}  // namespace

std::uint64_t PlannedOutputSamples(const CConversionTask& task, std::uint64_t sourceSamples) {
    std::uint64_t out = TruncateToU64(task.m_dRatio * static_cast<double>(sourceSamples));
    const auto channels = static_cast<std::uint64_t>(std::max(task.m_nOutChannels, 1));
    return out - out % channels;
}

std::int64_t ReplanWholeFile(CConversionTask& task, std::uint64_t sourceSamples) {
    if (task.m_nSectionSamples != 0) return 0;
    const std::uint64_t before = task.m_nOutSamples;
    task.m_nOutSamples = PlannedOutputSamples(task, sourceSamples);
    return static_cast<std::int64_t>(task.m_nOutSamples) - static_cast<std::int64_t>(before);
}

std::uint64_t SectionBudget(const CConversionTask& task, std::int32_t lengthSeconds) {
    if (task.m_nSectionSamples != 0) return task.m_nOutSamples;
    // The options allow 1 s to one day; an edited file may hold anything.
    const std::int32_t length = std::clamp(lengthSeconds, 1, kMaxLengthSeconds);
    return static_cast<std::uint64_t>(task.m_nOutChannels) * static_cast<std::uint64_t>(length) *
           static_cast<std::uint64_t>(task.m_nOutRate);
}

CutPlan CutPlanFromPoints(const std::vector<std::uint64_t>& points, std::int32_t sourceChannels) {
    const auto channels = static_cast<std::uint64_t>(std::max(sourceChannels, 1));
    CutPlan plan;
    plan.sections.push_back({});
    for (std::uint64_t point : points) {
        point -= point % channels;
        if (point <= plan.sections.back().start) continue;
        plan.sections.back().end = point;
        PlannedSection next;
        next.start = point;
        plan.sections.push_back(next);
    }
    return plan;
}

std::uint64_t OutputPosition(const CConversionTask& task, std::uint64_t sourceSamples) {
    const auto srcChannels = static_cast<std::uint64_t>(std::max(task.m_nSrcChannels, 1));
    const std::uint64_t frame = sourceSamples / srcChannels;
    if (!task.m_bProcess) return frame * srcChannels;
    const auto srcRate = static_cast<std::uint64_t>(std::max(task.m_nSrcRate, 1));
    const auto outRate = static_cast<std::uint64_t>(std::max(task.m_nOutRate, 1));
    // frame x outRate / srcRate without overflow for any length a file may have.
    const std::uint64_t outFrame = frame / srcRate * outRate + frame % srcRate * outRate / srcRate;
    return outFrame * static_cast<std::uint64_t>(std::max(task.m_nOutChannels, 1));
}

SectionSpan PlannedSectionSpan(const CConversionTask& task, std::int32_t lengthSeconds, std::uint32_t k) {
    SectionSpan span;
    if (k == 0) return span;
    if (!task.m_pCutPlan) {
        span.samples = SectionBudget(task, lengthSeconds);
        span.start = span.samples * (k - 1);
        return span;
    }
    const std::vector<PlannedSection>& sections = task.m_pCutPlan->sections;
    if (k > sections.size()) {
        span.start = task.m_nOutSamples;
        return span;
    }
    const PlannedSection& s = sections[k - 1];
    span.start = OutputPosition(task, s.start);
    if (s.end == kToTheEnd) {
        span.samples = kToTheEnd;
    } else {
        const std::uint64_t end = OutputPosition(task, s.end);
        span.samples = end > span.start ? end - span.start : 0;
    }
    return span;
}

std::uint64_t TaskOutputSamples(const CConversionTask& task) {
    if (task.m_nSectionSamples != 0) return task.m_nOutSamples;
    // A span's share of the stream: what of it lies before the planned end.
    const auto share = [&](const SectionSpan& span) -> std::uint64_t {
        if (span.start >= task.m_nOutSamples) return 0;
        return std::min(span.samples, task.m_nOutSamples - span.start);
    };
    if (task.m_nOnlySection > 0)
        return share(PlannedSectionSpan(task, g_Settings.Length, static_cast<std::uint32_t>(task.m_nOnlySection)));
    if (!task.m_pCutPlan) return task.m_nOutSamples;
    std::uint64_t total = 0;
    for (std::uint32_t k = 1; k <= task.m_pCutPlan->sections.size(); ++k)
        total += share(PlannedSectionSpan(task, g_Settings.Length, k));
    return total;
}

int PlannedSectionCount(const CConversionTask& task, std::int32_t lengthSeconds) {
    if (task.m_nSectionSamples != 0) return 1;
    if (task.m_pCutPlan) return static_cast<int>(std::min<std::size_t>(task.m_pCutPlan->sections.size(), 0x7FFFFFFF));
    const std::uint64_t budget = SectionBudget(task, lengthSeconds);
    if (budget == 0) return 0;
    const std::uint64_t count = (task.m_nOutSamples + budget - 1) / budget;
    return count > 0x7FFFFFFF ? 0 : static_cast<int>(count);
}

SectionTimes PlannedSectionTimes(const CConversionTask& task, std::int32_t lengthSeconds, std::uint32_t k) {
    const double perSecond = static_cast<double>(StreamChannels(task)) *
                             static_cast<double>(task.m_bProcess ? task.m_nOutRate : task.m_nSrcRate);
    const double total = static_cast<double>(task.m_nOutSamples) / perSecond;
    SectionTimes times;
    if (task.m_pCutPlan) {
        const SectionSpan span = PlannedSectionSpan(task, lengthSeconds, k);
        const std::uint64_t left = task.m_nOutSamples - std::min(span.start, task.m_nOutSamples);
        const std::uint64_t end = span.start + std::min(span.samples, left);
        times.start = std::min(total, static_cast<double>(span.start) / perSecond);
        times.end = std::max(times.start, static_cast<double>(end) / perSecond);
        return times;
    }
    const std::uint64_t budget = SectionBudget(task, lengthSeconds);
    const double seconds = static_cast<double>(budget) / perSecond;
    times.start = seconds * static_cast<double>(k - 1);
    const auto count = static_cast<std::uint32_t>(std::max(PlannedSectionCount(task, lengthSeconds), 1));
    times.end = k >= count ? total : std::min(total, seconds * k);
    return times;
}

SectionLabel LabelSection(const CConversionTask& task, int n, std::int32_t lengthSeconds) {
    SectionLabel label;
    label.number = n;
    label.count = PlannedSectionCount(task, lengthSeconds);
    label.wholeFile = task.m_nSectionSamples == 0;
    if (label.wholeFile && task.m_pCutPlan && n >= 1 && static_cast<std::size_t>(n) <= task.m_pCutPlan->sections.size()) {
        const PlannedSection& s = task.m_pCutPlan->sections[static_cast<std::size_t>(n) - 1];
        label.title = s.title;
        label.performer = s.performer;
        label.album = task.m_pCutPlan->album;
    }
    if (!label.wholeFile && task.m_nSrcRate > 0 && task.m_nSrcChannels > 0) {
        const double perSecond = double(task.m_nSrcRate) * task.m_nSrcChannels;
        const double start = task.m_nStartSample;
        label.startSeconds = static_cast<std::uint32_t>(std::llround(start / perSecond));
        label.endSeconds =
            static_cast<std::uint32_t>(std::llround((start + task.m_nSectionSamples) / perSecond));
    }
    return label;
}

JobStart JobStartAt(const CConversionTask& task, std::uint64_t outStart) {
    const std::uint64_t channels = StreamChannels(task);
    // A source position P (in frames) maps onto output frame P * outRate / srcRate; it lies on
    // the output grid of the one pass when P is a multiple of srcRate / gcd.
    std::uint64_t srcUnit = 1;
    std::uint64_t outUnit = 1;
    std::uint64_t srcRate = static_cast<std::uint64_t>(task.m_nSrcRate);
    if (task.m_bProcess) {
        const std::uint64_t outRate = static_cast<std::uint64_t>(task.m_nOutRate);
        const std::uint64_t g = std::gcd(srcRate, outRate);
        srcUnit = srcRate / g;
        outUnit = outRate / g;
    }
    const std::uint64_t outFrame = outStart / channels;
    // The grid point at or before the section's start: fixed-length boundaries are whole
    // seconds and sit on it; a planned boundary anywhere is reached by dropping a few more
    // output samples.
    const std::uint64_t sourceFrame = outFrame / outUnit * srcUnit;
    // The decoder's synthesis runs through a cycle of kDecoderCycle samples; started (after a
    // seek) on another phase of it than the one pass had there, it rounds differently for
    // good. So the start is a multiple of both.
    const std::uint64_t unit = std::lcm(srcUnit, kDecoderCycle);
    const std::uint64_t preRoll = srcRate * kPreRollMs / 1000;
    std::uint64_t begin = sourceFrame > preRoll ? sourceFrame - preRoll : 0;
    begin -= begin % unit;
    JobStart start;
    start.sourceFrame = begin;
    start.discard = (outFrame - begin / srcUnit * outUnit) * channels;
    return start;
}

}  // namespace snipwell
