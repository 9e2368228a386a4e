// The source's own chapters: the CHAP frames of its ID3v2 tag, read with TagLib.
#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/cut_list.h"

namespace snipwell {

namespace {

namespace ID3v2 = TagLib::ID3v2;

// An end time of all ones: the chapter states none.
constexpr unsigned kNoTime = 0xFFFFFFFFu;

// Element ids are raw bytes that may carry trailing NUL terminators; dropping them lets ids from
// CHAP frames and from tables of contents compare equal as strings.
std::string Id(const TagLib::ByteVector& id) {
    std::string text(id.data(), id.size());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Returns the text of the chapter's first embedded frame with that id, trimmed and converted to
// UTF-8, or "" when the chapter has no such frame.
std::string FirstText(const ID3v2::ChapterFrame& chapter, const char* frameId) {
    const ID3v2::FrameList& frames = chapter.embeddedFrameList(frameId);
    return frames.isEmpty() ? std::string() : frames.front()->toString().stripWhiteSpace().to8Bit(true);
}

// The chapter ids of a table of contents in its order, child tables opened where they stand.
// False (with the id in *missing) when it names an element the tag does not hold.
bool Flatten(const ID3v2::TableOfContentsFrame& toc, const std::map<std::string, ID3v2::TableOfContentsFrame*>& tocs,
             const std::map<std::string, ID3v2::ChapterFrame*>& chapters, std::set<std::string>& opened,
             std::vector<std::string>& order, std::string* missing) {
    for (const TagLib::ByteVector& child : toc.childElements()) {
        const std::string id = Id(child);
        // Chapter ids are looked up before table ids, so an id that both hold is taken as a
        // chapter.
        if (chapters.count(id) != 0) {
            order.push_back(id);
        } else if (const auto it = tocs.find(id); it != tocs.end()) {
            // The opened set stops any child table from being flattened twice, which also stops a
            // table that names itself or an ancestor from recursing forever; a table already
            // opened adds nothing.
            if (opened.insert(id).second && !Flatten(*it->second, tocs, chapters, opened, order, missing)) return false;
        } else {
            *missing = id;
            return false;
        }
    }
    return true;
}

}  // namespace

// Collects the chapters by id, orders them by the top-level table of contents when there is one
// and otherwise by start time, then turns them into sections in that order. A TagLib exception
// becomes an error with an empty list.
CutListResult ReadChapters(const std::string& sourcePath) {
    CutListResult result;
    const std::string name = "the source's chapters";
    try {
        // Opened without reading audio properties, since only the tag is needed.
        TagLib::MPEG::File file(sourcePath.c_str(), false);
        if (!file.isOpen()) {
            result.error = name + ": the source could not be read";
            return result;
        }
        ID3v2::Tag* tag = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
        std::map<std::string, ID3v2::ChapterFrame*> chapters;
        std::map<std::string, ID3v2::TableOfContentsFrame*> tocs;
        std::vector<std::string> order;  // the chapters in tag order, then as the table says
        ID3v2::TableOfContentsFrame* top = nullptr;
        if (tag != nullptr) {
            // When two CHAP frames share an id, only the first is kept, and order lists each kept
            // id once, in tag order.
            for (ID3v2::Frame* frame : tag->frameList("CHAP"))
                if (auto* chapter = dynamic_cast<ID3v2::ChapterFrame*>(frame);
                    chapter != nullptr && chapters.emplace(Id(chapter->elementID()), chapter).second)
                    order.push_back(Id(chapter->elementID()));
            for (ID3v2::Frame* frame : tag->frameList("CTOC"))
                if (auto* toc = dynamic_cast<ID3v2::TableOfContentsFrame*>(frame)) {
                    tocs.emplace(Id(toc->elementID()), toc);
                    // The first table marked top-level is used; the other tables count only where
                    // it names them as children.
                    if (top == nullptr && toc->isTopLevel()) top = toc;
                }
        }
        if (chapters.empty()) {
            result.error = name + ": the source has none (no ID3v2 CHAP frames)";
            result.absent = true;
            return result;
        }
        if (top != nullptr) {
            std::vector<std::string> listed;
            // The top table is marked as opened from the start, so a child that names it is not
            // expanded again.
            std::set<std::string> opened{Id(top->elementID())};
            std::string missing;
            if (!Flatten(*top, tocs, chapters, opened, listed, &missing)) {
                result.error = name + ": the table of contents names \"" + missing + "\", which the tag does not hold";
                return result;
            }
            order = listed;
        } else {
            // stable_sort keeps tag order among chapters with the same start time.
            std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
                return chapters[a]->startTime() < chapters[b]->startTime();
            });
        }
        CutList& list = result.list;
        list.name = name;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const ID3v2::ChapterFrame& chapter = *chapters[order[k]];
            CutSection section;
            // Times are in milliseconds: a start of 90500 becomes 90.5 seconds.
            section.start = chapter.startTime() / 1000.0;
            // An end of all ones means the chapter states none, so the section runs to the next
            // one's start.
            if (chapter.endTime() != kNoTime) section.end = chapter.endTime() / 1000.0;
            section.title = FirstText(chapter, "TIT2");
            section.performer = FirstText(chapter, "TPE1");
            section.where = "chapter " + std::to_string(k + 1) + ", \"" + order[k] + "\"";
            list.sections.push_back(std::move(section));
        }
        // This happens only when a table of contents is present yet lists no chapter, for example
        // one holding only empty child tables.
        if (list.sections.empty()) {
            result.list = CutList();
            result.error = name + ": the table of contents lists no chapter";
        }
    } catch (const std::exception&) {
        // A partly built list is dropped, so the list stays empty whenever error is set.
        result.list = CutList();
        result.error = name + ": the source's tag could not be read";
    }
    return result;
}

}  // namespace snipwell
