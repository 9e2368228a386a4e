#pragma once

#include <string>

#include "engine/run_state.h"
#include "engine/task.h"

namespace snipwell {

// Makes what every run needs and the host may not have made yet: the two sample buffers, the
// cutting decoder handle and libsox. Call from the host's thread while no run is open.
// False when one of them cannot be made.
bool PrepareEngine();
// Releases the sample buffers and the decoder handle (the host, when it closes).
void ReleaseEngine();

// Starts a run on the host's run state: PrepareEngine(), Open(), then the runner thread into
// m_pRunnerThread. The host calls it when its window opens, and Close() when it is done with
// the run (Close stops the run first if it still goes on and joins every engine thread).
void StartRun(RunState& run);

// The runner thread's routine: works through m_arrTasks one task after the other.
void RunTasks(RunState& run);

// Starts the stage threads of the task and runs the decoder stage on the calling thread;
// false when the task failed.
bool StartTask(RunState& run, CConversionTask& task);

// Opens the file once for reading and closes it again; when that fails, posts
// "File Error: <reason>" and returns false.
bool CheckSourceReadable(RunState& run, const std::string& path);

// After a task has run: compares the output samples it got (done) with its plan. A section
// short of its end, or a whole file short of its stated length by more than a second, gets
// a LOG_ERROR line ("The source ended at ..."); false (after its line) when the task got no
// audio at all, which fails the task.
bool CheckTaskAudio(RunState& run, const CConversionTask& task, std::uint64_t done);

// The log line of 99 "-" characters between tasks.
const std::string& DashLine();

}  // namespace snipwell
