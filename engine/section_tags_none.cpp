// A build without TagLib (SNIPWELL_TAGS=OFF): sections are written without tags, whatever the
// Tags setting says, and nothing is logged for them.
#include "engine/section_tags.h"

namespace snipwell {

std::string WriteSectionTag(const std::string&, const std::string&, const SectionLabel&) { return {}; }

}  // namespace snipwell
