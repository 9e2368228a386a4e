/*
 * Records every call the engine makes on the host as an Event. Each override builds its Event and
 * hands it to Record, which appends it under m_mutex, wakes any thread in WaitForDone and then
 * calls the listener. The query methods copy or scan the recorded events under the same mutex, so
 * they can run while engine threads keep recording.
 */
#include "engine/headless_host.h"

#include <chrono>
#include <utility>

namespace snipwell {

void HeadlessHost::Record(Event event) {
    // The listener is copied under the lock and called after it is released, so a listener may
    // call Events or LogLines without deadlocking on the non-recursive mutex.
    std::function<void(const Event&)> listener;
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        listener = m_listener;
    }
    // Wakes WaitForDone, which then rescans all events for WM_CUT_DONE.
    m_changed.notify_all();
    if (listener) listener(event);
}

void HeadlessHost::PostCutMessage(CutMessage message) {
    Event e;
    e.kind = Event::Message;
    e.message = std::move(message);
    Record(std::move(e));
}

void HeadlessHost::SendCutMessage(CutMessage message) {
    Event e;
    e.kind = Event::Message;
    e.message = std::move(message);
    // Only the flag differs from PostCutMessage: nothing here waits for a reply.
    e.sent = true;
    Record(std::move(e));
}

void HeadlessHost::SetCaption(const std::string& text) {
    Event e;
    e.kind = Event::Caption;
    e.text = text;
    Record(std::move(e));
}

void HeadlessHost::SetSourceText(const std::string& text) {
    Event e;
    e.kind = Event::Source;
    e.text = text;
    Record(std::move(e));
}

void HeadlessHost::SetDestinationText(const std::string& text) {
    Event e;
    e.kind = Event::Destination;
    e.text = text;
    Record(std::move(e));
}

void HeadlessHost::StartTimer(int id, std::uint32_t periodMs) {
    Event e;
    e.kind = Event::Timer;
    e.timerId = id;
    e.periodMs = periodMs;
    Record(std::move(e));
}

void HeadlessHost::ShowMessage(const std::string& text, MessageIcon icon) {
    Event e;
    e.kind = Event::Box;
    e.text = text;
    e.icon = icon;
    Record(std::move(e));
}

void HeadlessHost::SetListener(std::function<void(const Event&)> listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

std::vector<HeadlessHost::Event> HeadlessHost::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<std::pair<std::string, int>> HeadlessHost::LogLines() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, int>> lines;
    for (const Event& e : m_events) {
        if (e.kind == Event::Message && e.message.id == WM_CUT_LOG)
            lines.emplace_back(e.message.text, e.message.level);
    }
    return lines;
}

std::string HeadlessHost::FirstError(const std::string& none) const {
    // Takes no lock itself; LogLines holds it while it copies the lines.
    for (const auto& [text, level] : LogLines())
        if (level == LOG_ERROR) return text;
    return none;
}

bool HeadlessHost::WaitForDone(std::uint32_t timeoutMs) const {
    std::unique_lock lock(m_mutex);
    // The predicate is checked before the first wait, so a WM_CUT_DONE recorded before this call
    // returns true at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        for (const Event& e : m_events) {
            if (e.kind == Event::Message && e.message.id == WM_CUT_DONE) return true;
        }
        return false;
    });
}

void HeadlessHost::Clear() {
    // Only the events are dropped; the listener stays set.
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

}  // namespace snipwell
