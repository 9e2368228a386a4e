/*
 * Serves as the run host for the terminal. Engine threads hand over cut messages and message boxes
 * by pushing them onto a mutex-guarded queue, and the main thread drains that queue with Take. The
 * caption and the record of destination paths live under the same mutex. Each destination is
 * stored with whether it already existed when named, so NewFiles can list only the files the run
 * created.
 */
#include "cli/terminal_host.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "platform/file_system.h"

namespace snipwell::cli {

void TerminalHost::Push(Item item) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(item));
    }
    // Notifies after the lock is released, so the woken thread does not block at once on the
    // mutex.
    m_changed.notify_one();
}

void TerminalHost::PostCutMessage(CutMessage message) {
    Item item;
    item.message = std::move(message);
    Push(std::move(item));
}

// Queues just as Post does, so an engine thread never waits for the printer.
void TerminalHost::SendCutMessage(CutMessage message) { PostCutMessage(std::move(message)); }

void TerminalHost::SetCaption(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_caption = text;
}

void TerminalHost::SetSourceText(const std::string&) {}

void TerminalHost::SetDestinationText(const std::string& text) {
    std::error_code ec;
    // Checked before the lock is taken. symlink_status counts a dangling link as existing, and an
    // error counts as not existing.
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(FsPath(text), ec));
    std::lock_guard lock(m_mutex);
    m_destinations.push_back({text, existed});
}

void TerminalHost::StartTimer(int, std::uint32_t) {}

void TerminalHost::ShowMessage(const std::string& text, MessageIcon) {
    Item item;
    item.isBox = true;
    item.boxText = text;
    Push(std::move(item));
}

void TerminalHost::Take(std::deque<Item>& out, std::uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    // Returns on timeout with nothing in the queue, and then out is left unchanged.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_queue.empty(); });
    while (!m_queue.empty()) {
        out.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
}

std::string TerminalHost::Caption() const {
    std::lock_guard lock(m_mutex);
    return m_caption;
}

std::vector<std::string> TerminalHost::NewFiles() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> files;
    for (const Destination& d : m_destinations) {
        std::error_code ec;
        // A path named more than once is listed once, at its first place.
        if (d.existed || !std::filesystem::is_regular_file(FsPath(d.path), ec)) continue;
        if (std::find(files.begin(), files.end(), d.path) == files.end()) files.push_back(d.path);
    }
    return files;
}

}  // namespace snipwell::cli
