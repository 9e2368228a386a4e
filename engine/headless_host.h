#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_state.h"

namespace snipwell {

// A host without windows: it keeps everything the engine hands it, in the order it arrives,
// and can pass each event on to a listener (the command-line front end prints them).
// Every call is safe from any thread and returns without waiting for anyone.
class HeadlessHost : public RunHost {
public:
    struct Event {
        enum Kind { Message, Caption, Source, Destination, Timer, Box } kind = Message;
        CutMessage message;      // Message: the message as posted or sent
        bool sent = false;       // Message: it came through the waiting call
        std::string text;        // Caption, Source, Destination, Box
        int timerId = 0;         // Timer
        std::uint32_t periodMs = 0;
        MessageIcon icon = MessageIcon::None;  // Box
    };

    void PostCutMessage(CutMessage message) override;
    void SendCutMessage(CutMessage message) override;
    void SetCaption(const std::string& text) override;
    void SetSourceText(const std::string& text) override;
    void SetDestinationText(const std::string& text) override;
    void StartTimer(int id, std::uint32_t periodMs) override;
    void ShowMessage(const std::string& text, MessageIcon icon) override;

    // Called for every event, on the thread that delivered it, after it has been recorded.
    void SetListener(std::function<void(const Event&)> listener);

    std::vector<Event> Events() const;
    // The texts of the WM_CUT_LOG messages so far, with their levels.
    std::vector<std::pair<std::string, int>> LogLines() const;
    // The text of the first LOG_ERROR line so far, or `none` when there is none: why the work
    // of an engine call made with this host as a quiet log failed.
    std::string FirstError(const std::string& none) const;
    // Waits until WM_CUT_DONE has arrived, or timeoutMs has passed; true if it arrived.
    bool WaitForDone(std::uint32_t timeoutMs) const;
    void Clear();

private:
    void Record(Event event);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::function<void(const Event&)> m_listener;
};

}  // namespace snipwell
