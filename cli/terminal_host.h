#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_state.h"

namespace snipwell::cli {

// The host of a run on the command line. Engine threads only queue what they hand over and
// never wait here; the main thread takes the queue and prints it.
class TerminalHost : public RunHost {
public:
    struct Item {
        bool isBox = false;
        CutMessage message;   // when !isBox
        std::string boxText;  // when isBox
    };

    void PostCutMessage(CutMessage message) override;
    void SendCutMessage(CutMessage message) override;
    void SetCaption(const std::string& text) override;
    void SetSourceText(const std::string& text) override;
    void SetDestinationText(const std::string& text) override;
    void StartTimer(int id, std::uint32_t periodMs) override;
    // No window to wait for: the first task starts at once (a script that fans a split out
    // as one run per section would lose half a second per section).
    std::uint32_t StartDelayMs() const override { return 0; }
    void ShowMessage(const std::string& text, MessageIcon icon) override;

    // Moves everything queued into out, waiting up to timeoutMs for the first item.
    void Take(std::deque<Item>& out, std::uint32_t timeoutMs);
    std::string Caption() const;
    // The files named as destinations during the run that did not exist when they were named
    // and exist now: the files the run wrote, in order.
    std::vector<std::string> NewFiles() const;

private:
    void Push(Item item);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    std::string m_caption;
    struct Destination {
        std::string path;
        bool existed = false;
    };
    std::vector<Destination> m_destinations;
};

}  // namespace snipwell::cli
