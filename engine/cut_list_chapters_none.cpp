// A build without TagLib (SNIPWELL_TAGS=OFF) reads no chapters.
#include "engine/cut_list.h"

namespace snipwell {

CutListResult ReadChapters(const std::string&) {
    CutListResult result;
    result.error = "the source's chapters: this build reads no tags (it was made without TagLib)";
    return result;
}

}  // namespace snipwell
