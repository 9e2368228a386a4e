// A build without TagLib (SNIPWELL_TAGS=OFF): sections are written without tags, whatever the
// Tags setting says, and nothing is logged for them.
#include "engine/section_tags.h"

namespace snipwell {

struct SourceTag::Prepared {
    std::string problem;
};

SourceTag::SourceTag(std::string sourcePath) : m_source(std::move(sourcePath)) {}
SourceTag::~SourceTag() = default;

const SourceTag::Prepared& SourceTag::Prepare() {
    std::call_once(m_once, [this] { m_prepared = std::make_unique<Prepared>(); });
    return *m_prepared;
}

const std::string& SourceTag::Problem() { return Prepare().problem; }

std::string SourceTag::Write(const std::string&, const SectionLabel&) { return {}; }

}  // namespace snipwell
