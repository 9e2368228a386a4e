// Linux keeps no such marks: the lock file in the user's private folder and its socket are the
// single-instance check there.
#include "platform/instance_marks.h"

namespace snipwell {

std::unique_ptr<InstanceSemaphore> InstanceSemaphore::Create(const std::string&) {
    return std::unique_ptr<InstanceSemaphore>(new InstanceSemaphore);
}

InstanceSemaphore::~InstanceSemaphore() = default;

bool MarkInstanceWindow(NativeWindow, const std::string&) { return false; }
std::string SessionInstanceName(const std::string& name) { return name; }
bool ActivateMarkedWindow(const std::string&) { return false; }

}  // namespace snipwell
