#include "engine/section_tags.h"

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

namespace snipwell {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Frames that describe the whole source rather than a piece of it: its timing (length,
// chapters, synchronised lyrics and tempo, event and seek tables), its levels, its play count
// and the settings of the encoder that made it. Ids as TagLib gives them (ID3v2.2 frames are
// read under their ID3v2.3/2.4 ids).
constexpr std::array<const char*, 15> kDroppedFrames = {
    "TLEN", "CHAP", "CTOC", "SYLT", "SYTC", "ETCO", "MLLT", "POSS",
    "ASPI", "SEEK", "TSSE", "RVA2", "RVAD", "PCNT", "TIT2",
};
// User texts and comments with these descriptions (compared without case) say the same:
// the source encoder's delay and padding, and loudness measured over the whole source.
constexpr std::array<const char*, 4> kDroppedDescriptions = {
    "iTunSMPB", "iTunNORM", "replaygain_track_gain", "replaygain_track_peak"};
// The same for the generic properties of APE and ID3v1 tags.
constexpr std::array<const char*, 7> kDroppedProperties = {
    "TITLE", "TRACKNUMBER", "LENGTH", "ENCODING", "ITUNSMPB", "REPLAYGAIN_TRACK_GAIN",
    "REPLAYGAIN_TRACK_PEAK"};

constexpr const char* kSourceTrackDescription = "Source track";

std::uint32_t Big(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

bool SyncSafe(const std::uint8_t* p) { return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0; }

std::uint32_t SyncSafeValue(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 21) | (std::uint32_t(p[1]) << 14) | (std::uint32_t(p[2]) << 7) |
           p[3];
}

bool SameText(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The first four bytes of a MPEG audio frame header: sync, a known version and layer, a bit
// rate and a sampling rate that exist.
bool IsFrameHeader(const std::uint8_t* h) {
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && ((h[1] >> 3) & 3) != 1 && ((h[1] >> 1) & 3) != 0 &&
           (h[2] >> 4) != 15 && ((h[2] >> 2) & 3) != 3;
}

enum class Id3v2Check { Absent, Sound, TooLarge, TooManyFrames, Damaged, Unreadable };

// Reads the source's ID3v2 tag and walks it frame by frame, as far as the header and the frame
// sizes go: a frame that runs past the tag, an id that is not one, or a tag that runs past the
// file means damage. Readers differ in what they make of such a tag, so none of it is copied.
// A sound tag is handed back in `tag` as one that every reader takes alike: an ID3v2.2 or 2.3
// tag without its unsynchronisation (undone here) and without an extended header, which
// only holds a CRC and a padding size (TagLib would skip a 2.3 one by the 2.4 rule, four
// bytes short, and find no frame after it).
Id3v2Check ReadId3v2(const std::string& path, Bytes& tag) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) return Id3v2Check::Unreadable;
    std::uint8_t h[10] = {};
    in.read(reinterpret_cast<char*>(h), 10);
    if (in.gcount() < 10 || std::memcmp(h, "ID3", 3) != 0) return Id3v2Check::Absent;
    const int version = h[3];
    if (version < 2 || version > 4 || h[4] == 0xFF || !SyncSafe(h + 6)) return Id3v2Check::Damaged;
    const std::uint64_t size = SyncSafeValue(h + 6);
    if (size > kMaxSourceTagBytes) return Id3v2Check::TooLarge;
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(FsPath(path), ec);
    if (ec) return Id3v2Check::Unreadable;
    if (10 + size > fileSize) return Id3v2Check::Damaged;
    const int flags = h[5];
    if (version == 2 && (flags & 0x40) != 0) return Id3v2Check::Damaged;  // "compressed": no such scheme

    Bytes body(size);
    in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::uint64_t>(in.gcount()) != size) return Id3v2Check::Unreadable;
    if (version < 4 && (flags & 0x80) != 0) {
        // Unsynchronised as a whole: frame sizes count the bytes without the inserted zeros.
        Bytes plain;
        plain.reserve(body.size());
        for (std::size_t i = 0; i < body.size(); ++i) {
            plain.push_back(body[i]);
            if (body[i] == 0xFF && i + 1 < body.size() && body[i + 1] == 0x00) ++i;
        }
        body.swap(plain);
    }

    std::size_t pos = 0;
    const std::size_t end = body.size();
    if (version > 2 && (flags & 0x40) != 0) {  // extended header
        if (end < 6) return Id3v2Check::Damaged;
        const std::uint64_t ext = version == 3 ? 4 + std::uint64_t(Big(body.data(), 4))
                                               : std::uint64_t(SyncSafeValue(body.data()));
        if (ext < 6 || ext > end) return Id3v2Check::Damaged;
        pos = static_cast<std::size_t>(ext);
    }
    std::uint32_t frames = 0;
    const std::size_t idLength = version == 2 ? 3 : 4;
    const std::size_t headerLength = version == 2 ? 6 : 10;
    while (pos + headerLength <= end) {
        const std::uint8_t* f = body.data() + pos;
        if (f[0] == 0) break;  // padding
        for (std::size_t i = 0; i < idLength; ++i)
            if (!((f[i] >= 'A' && f[i] <= 'Z') || (f[i] >= '0' && f[i] <= '9'))) return Id3v2Check::Damaged;
        std::uint64_t frameSize = 0;
        if (version == 2) {
            frameSize = Big(f + 3, 3);
        } else if (version == 3 || !SyncSafe(f + 4)) {
            frameSize = Big(f + 4, 4);  // a 2.4 tag from a writer that forgot the sync-safe sizes
        } else {
            frameSize = SyncSafeValue(f + 4);
        }
        if (frameSize > end - pos - headerLength) return Id3v2Check::Damaged;
        if (++frames > kMaxSourceTagFrames) return Id3v2Check::TooManyFrames;
        pos += headerLength + static_cast<std::size_t>(frameSize);
    }

    std::uint8_t header[10];
    std::memcpy(header, h, sizeof header);
    std::size_t from = 0;
    if (version < 4) {
        header[5] = static_cast<std::uint8_t>(flags & ~0xC0);  // the body is plain now, no extended header
        if (version == 3 && (flags & 0x40) != 0) from = static_cast<std::size_t>(4 + Big(body.data(), 4));
    }
    const std::size_t kept = body.size() - from;
    header[6] = static_cast<std::uint8_t>((kept >> 21) & 0x7F);
    header[7] = static_cast<std::uint8_t>((kept >> 14) & 0x7F);
    header[8] = static_cast<std::uint8_t>((kept >> 7) & 0x7F);
    header[9] = static_cast<std::uint8_t>(kept & 0x7F);
    tag.assign(header, header + sizeof header);
    tag.insert(tag.end(), body.begin() + static_cast<std::ptrdiff_t>(from), body.end());
    return Id3v2Check::Sound;
}

bool Dropped(TagLib::ID3v2::Frame* frame) {
    const TagLib::ByteVector id = frame->frameID();
    const std::string name(id.data(), id.size());
    for (const char* dropped : kDroppedFrames)
        if (name == dropped) return true;
    std::string description;
    if (auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame))
        description = text->description().to8Bit(true);
    else if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
        description = comment->description().to8Bit(true);
    for (const char* dropped : kDroppedDescriptions)
        if (SameText(description, dropped)) return true;
    return false;
}

TagLib::String::Type EncodingFor(const TagLib::String& text) {
    return text.isLatin1() ? TagLib::String::Latin1 : TagLib::String::UTF16;
}

void AddText(TagLib::ID3v2::Tag& tag, const char* id, const TagLib::String& text) {
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, EncodingFor(text));
    frame->setText(text);
    tag.addFrame(frame);
}

void AddComment(TagLib::ID3v2::Tag& tag, const TagLib::String& description, const TagLib::String& text) {
    auto* frame = new TagLib::ID3v2::CommentsFrame(
        text.isLatin1() && description.isLatin1() ? TagLib::String::Latin1 : TagLib::String::UTF16);
    frame->setLanguage("eng");
    frame->setDescription(description);
    frame->setText(text);
    tag.addFrame(frame);
}

// An APE cover: "<file name>\0<image bytes>".
void AddApeCover(TagLib::ID3v2::Tag& tag, const TagLib::APE::Item& item,
                 TagLib::ID3v2::AttachedPictureFrame::Type type) {
    const TagLib::ByteVector data = item.binaryData();
    const int zero = data.find('\0');
    if (zero < 0) return;
    const TagLib::ByteVector image = data.mid(static_cast<unsigned>(zero) + 1);
    if (image.isEmpty()) return;
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    if (image.startsWith("\x89PNG"))
        frame->setMimeType("image/png");
    else if (image.startsWith("\xFF\xD8"))
        frame->setMimeType("image/jpeg");
    else
        frame->setMimeType("image/");
    frame->setType(type);
    frame->setPicture(image);
    tag.addFrame(frame);
}

std::string FileStem(const std::string& path) {
    return Utf8Path(FsPath(path).stem());
}

std::string Hms(std::uint32_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// The rendered tag in a new file beside the section, followed by the section's bytes; the new
// file then takes the section's place.
bool WriteTagged(const std::string& sectionPath, const TagLib::ByteVector& tag) {
    // A short name of our own in the same folder, never a file that is already there: it fits
    // wherever the section's name fits, however long that is.
    std::string temporary;
    std::FILE* out =
        CreateTemporaryFile(Utf8Path(FsPath(sectionPath).parent_path()), &temporary, nullptr);
    if (out == nullptr) return false;
    std::FILE* in = OpenFile(sectionPath, "rb");
    bool ok = in != nullptr && std::fwrite(tag.data(), 1, tag.size(), out) == tag.size();
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0) {
            ok = std::ferror(in) == 0;
            break;
        }
        ok = std::fwrite(buffer.data(), 1, got, out) == got;
    }
    if (in != nullptr) std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(FsPath(temporary), FsPath(sectionPath), ec);
    if (!ok || ec) {
        std::filesystem::remove(FsPath(temporary), ec);
        return false;
    }
    return true;
}

}  // namespace

std::string SectionTitle(const std::string& base, const SectionLabel& label) {
    if (!label.title.empty()) return label.title;
    if (label.wholeFile) return base + " (Section " + std::to_string(label.number) + ")";
    return base + " (" + Hms(label.startSeconds) + "-" + Hms(label.endSeconds) + ")";
}

std::string SectionTrack(const SectionLabel& label) {
    std::string track = std::to_string(label.number);
    if (label.count > 0 && label.number <= label.count) {
        track += '/';
        track += std::to_string(label.count);
    }
    return track;
}

namespace {

// The frames of an ID3v2.3 tag that TagLib rendered: the bytes between its header and its
// padding.
TagLib::ByteVector RenderedFrames(const TagLib::ByteVector& tag) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(tag.data());
    std::size_t pos = 10;
    while (pos + 10 <= tag.size() && b[pos] != 0) pos += 10 + Big(b + pos + 4, 4);
    return tag.mid(10, static_cast<unsigned>(std::min<std::size_t>(pos, tag.size()) - 10));
}

// Rendered ID3v2.3 frames less those with the given ids.
TagLib::ByteVector WithoutFrames(const TagLib::ByteVector& frames, const std::vector<std::string>& ids) {
    if (ids.empty()) return frames;
    const auto* b = reinterpret_cast<const std::uint8_t*>(frames.data());
    TagLib::ByteVector kept;
    for (std::size_t pos = 0; pos + 10 <= frames.size();) {
        const std::size_t size = 10 + Big(b + pos + 4, 4);
        const std::string id(frames.data() + pos, 4);
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            kept.append(frames.mid(static_cast<unsigned>(pos), static_cast<unsigned>(size)));
        pos += size;
    }
    return kept;
}

}  // namespace

struct SourceTag::Prepared {
    std::string problem;
    TagLib::String title;       // the source's title, or its file name's stem
    TagLib::ByteVector frames;  // the frames every section carries, rendered as ID3v2.3
};

SourceTag::SourceTag(std::string sourcePath) : m_source(std::move(sourcePath)) {}
SourceTag::~SourceTag() = default;

const std::string& SourceTag::Problem() { return Prepare().problem; }

const SourceTag::Prepared& SourceTag::Prepare() {
    std::call_once(m_once, [this] {
        m_prepared = std::make_unique<Prepared>();
        Prepared& p = *m_prepared;
        try {
            Bytes id3v2;
            switch (ReadId3v2(m_source, id3v2)) {
                case Id3v2Check::TooLarge:
                    p.problem = "the source's tag is larger than 16 MB";
                    return;
                case Id3v2Check::TooManyFrames:
                    p.problem = "the source's tag has more than ";
                    p.problem += std::to_string(kMaxSourceTagFrames);
                    p.problem += " frames";
                    return;
                case Id3v2Check::Damaged:
                    p.problem = "the source's tag is damaged";
                    return;
                case Id3v2Check::Unreadable:
                    p.problem = "the source could not be read";
                    return;
                case Id3v2Check::Absent:
                case Id3v2Check::Sound:
                    break;
            }
            // An ID3v2 tag is parsed from the bytes read above (followed by zeros, so that no
            // tag is looked for at their end); other tags from the file itself.
            if (!id3v2.empty()) id3v2.resize(id3v2.size() + 256, 0);
            TagLib::ByteVector bytes(reinterpret_cast<const char*>(id3v2.data()), static_cast<unsigned>(id3v2.size()));
            TagLib::ByteVectorStream stream(bytes);
            // By the system's own form of the name: TagLib takes a narrow name in the ANSI code
            // page on Windows.
            const std::filesystem::path sourcePath = FsPath(m_source);
            std::unique_ptr<TagLib::MPEG::File> file =
                id3v2.empty() ? std::make_unique<TagLib::MPEG::File>(sourcePath.c_str(), false)
                              : std::make_unique<TagLib::MPEG::File>(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            TagLib::MPEG::File& source = *file;
            if (!source.isOpen()) {
                p.problem = "the source could not be read";
                return;
            }
            if (!source.hasID3v2Tag() && source.hasAPETag() &&
                source.APETag()->footer()->completeTagSize() > kMaxSourceTagBytes) {
                p.problem = "the source's tag is larger than 16 MB";
                return;
            }

            TagLib::ID3v2::Tag tag;
            TagLib::String sourceTrack;
            if (source.hasID3v2Tag()) {
                TagLib::ID3v2::Tag* from = source.ID3v2Tag();
                // The frames move from the source's tag (which is never saved) into the
                // sections'. Their pointers are taken into a plain vector: a copy of TagLib's
                // list would share the tag's own and, once detached by the removals, delete
                // every frame when it goes.
                const TagLib::ID3v2::FrameList& list = from->frameList();
                const std::vector<TagLib::ID3v2::Frame*> frames(list.begin(), list.end());
                for (TagLib::ID3v2::Frame* frame : frames) {
                    const TagLib::ByteVector id = frame->frameID();
                    if (id == "TIT2" && p.title.isEmpty()) p.title = frame->toString();
                    if (id == "TRCK") {
                        if (sourceTrack.isEmpty()) sourceTrack = frame->toString();
                        continue;
                    }
                    if (Dropped(frame)) continue;
                    if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
                        comment != nullptr && comment->description() == kSourceTrackDescription)
                        continue;  // the source is itself a section: its own source's track
                    from->removeFrame(frame, false);
                    tag.addFrame(frame);
                }
            } else if (source.hasAPETag() || source.hasID3v1Tag()) {
                TagLib::PropertyMap properties = source.hasAPETag() ? source.APETag()->properties()
                                                                    : source.ID3v1Tag()->properties();
                if (properties.contains("TITLE") && !properties["TITLE"].isEmpty())
                    p.title = properties["TITLE"].front();
                if (properties.contains("TRACKNUMBER") && !properties["TRACKNUMBER"].isEmpty())
                    sourceTrack = properties["TRACKNUMBER"].front();
                for (const char* key : kDroppedProperties) properties.erase(key);
                tag.setProperties(properties);
                if (source.hasAPETag()) {
                    const auto& items = source.APETag()->itemListMap();
                    for (const auto& [key, item] : items) {
                        if (item.type() != TagLib::APE::Item::Binary) continue;
                        if (key == "COVER ART (FRONT)")
                            AddApeCover(tag, item, TagLib::ID3v2::AttachedPictureFrame::FrontCover);
                        else if (key == "COVER ART (BACK)")
                            AddApeCover(tag, item, TagLib::ID3v2::AttachedPictureFrame::BackCover);
                    }
                }
            }
            p.title = p.title.stripWhiteSpace();
            if (p.title.isEmpty()) p.title = TagLib::String(FileStem(m_source), TagLib::String::UTF8);
            sourceTrack = sourceTrack.stripWhiteSpace();
            if (!sourceTrack.isEmpty()) AddComment(tag, kSourceTrackDescription, sourceTrack);
            // ID3v2.3: what most players and the Windows shell read best. TagLib turns 2.4-only
            // frames into their 2.3 forms (TDRC into TYER and TDAT, ...) and UTF-8 text into
            // UTF-16, which 2.3 has in its place.
            p.frames = RenderedFrames(tag.render(TagLib::ID3v2::v3));
        } catch (const std::exception&) {
            p.problem = "the source's tag could not be read";
        }
    });
    return *m_prepared;
}

std::string SourceTag::Write(const std::string& sectionPath, const SectionLabel& label) {
    {
        std::ifstream section(FsPath(sectionPath), std::ios::binary);
        std::uint8_t head[4] = {};
        section.read(reinterpret_cast<char*>(head), 4);
        if (section.gcount() < 4 || !IsFrameHeader(head)) return "";
    }
    const Prepared& p = Prepare();
    if (!p.problem.empty()) return p.problem;
    try {
        // The section's own frames first, then the source's, then some padding, as TagLib
        // lays out a tag of its own.
        TagLib::ID3v2::Tag own;
        AddText(own, "TIT2", TagLib::String(SectionTitle(p.title.to8Bit(true), label), TagLib::String::UTF8));
        if (label.wholeFile) AddText(own, "TRCK", TagLib::String(SectionTrack(label)));
        std::vector<std::string> replaced;
        if (!label.performer.empty()) {
            AddText(own, "TPE1", TagLib::String(label.performer, TagLib::String::UTF8));
            replaced.push_back("TPE1");
        }
        if (!label.album.empty()) {
            AddText(own, "TALB", TagLib::String(label.album, TagLib::String::UTF8));
            replaced.push_back("TALB");
        }
        TagLib::ByteVector frames = RenderedFrames(own.render(TagLib::ID3v2::v3));
        frames.append(WithoutFrames(p.frames, replaced));
        constexpr unsigned kPadding = 1024;
        const std::size_t size = frames.size() + kPadding;
        TagLib::ByteVector rendered("ID3\x03\x00\x00", 6);
        for (const int shift : {21, 14, 7, 0}) rendered.append(static_cast<char>((size >> shift) & 0x7F));
        rendered.append(frames);
        rendered.append(TagLib::ByteVector(kPadding, '\0'));
        if (!WriteTagged(sectionPath, rendered)) return "the tag could not be written";
        return "";
    } catch (const std::exception&) {
        return "the tag could not be written";
    }
}

}  // namespace snipwell
