#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace snipwell {

// What a section is in its source: the n-th of a whole-file split, or the one stretch of a
// Cut Section.
struct SectionLabel {
    int number = 1;                  // N, from 1
    int count = 0;                   // M: the sections the plan makes (0: not known)
    bool wholeFile = true;           // false: a Cut Section
    std::uint32_t startSeconds = 0;  // Cut Section: where the stretch starts in the source
    std::uint32_t endSeconds = 0;    //              and where it ends
    // A planned section's own title and performer, and the album its plan names ("": none);
    // each, where given, takes the place of the source's frame.
    std::string title;
    std::string performer;
    std::string album;
};

// The largest source ID3v2 tag that is copied (a cover of a few MB is common; beyond this it
// would be copied into every section).
inline constexpr std::uint64_t kMaxSourceTagBytes = 16u * 1024 * 1024;

// The list's title where it gave one; else base + " (Section N)" for a whole-file split,
// base + " (HH:MM:SS-HH:MM:SS)" for a Cut Section.
std::string SectionTitle(const std::string& base, const SectionLabel& label);
// "N/M", or "N" when the count is not known or already passed.
std::string SectionTrack(const SectionLabel& label);

// The largest count of frames in a source ID3v2 tag that is copied: beyond it the tag is
// refused as a whole (a tag of a million tiny frames would take minutes and gigabytes).
inline constexpr std::uint32_t kMaxSourceTagFrames = 65536;

// The source's tags, made ready once for every section of a task: an ID3v2.3 tag made from
// them (ID3v2.2/2.3/2.4, else APE, else ID3v1). The source's frames that still mean something
// for a piece are kept; title and track number are each section's own; the source's track
// number goes into a comment; frames that describe the whole source's timing, levels or
// encoding are dropped. The source is read by the first Write (so a task that writes no
// section never reads it); Write may be called from several threads at once.
class SourceTag {
public:
    explicit SourceTag(std::string sourcePath);
    ~SourceTag();
    SourceTag(const SourceTag&) = delete;
    SourceTag& operator=(const SourceTag&) = delete;

    // Why the source's tags cannot be copied, in a few words ("the source's tag is
    // damaged"); "" when they can (or when there are none). Reads the source if not yet done.
    const std::string& Problem();

    // Writes the tag in front of the finished section at sectionPath, whose first bytes must
    // be its first MPEG audio frame (the encoder's Info frame): that frame stays the first
    // audio frame. Returns "" when the section was tagged, or when it holds no MPEG audio frame
    // at its start (nothing is changed then). Otherwise the section is left as it was and the
    // result says why: Problem(), or "the tag could not be written". The tag goes into a new
    // file beside the section that then replaces it, so a failure never leaves a half-written
    // section.
    std::string Write(const std::string& sectionPath, const SectionLabel& label);

private:
    struct Prepared;
    const Prepared& Prepare();

    std::string m_source;
    std::unique_ptr<Prepared> m_prepared;
    std::once_flag m_once;
};

}  // namespace snipwell
