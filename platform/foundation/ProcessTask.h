#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/Clock.h"

namespace platform {

// A program to run: never through a shell; the arguments go to the program as they are.
struct TaskRequest {
    std::string executable;  // a path, or a name looked up on PATH
    std::vector<std::string> arguments;
    std::optional<Duration> timeLimit;  // real time; the program is killed when it runs longer
    std::string standardInput;
};

struct TaskResult {
    bool launched = false;  // false: the program could not be started (see error)
    bool timedOut = false;
    int exitStatus = -1;    // the exit status when the program exited normally
    int signal = 0;         // the signal that ended it, if any
    std::string standardOutput;
    std::string standardError;
    std::string error;

    bool succeeded() const { return launched && !timedOut && signal == 0 && exitStatus == 0; }
};

// Runs programs. The real runner starts them with posix_spawn; tests install a recorder.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    // Runs the program to its end and answers how it ended, with its captured output.
    virtual TaskResult run(const TaskRequest& request) = 0;
    // Starts the program and does not wait for it. Answers whether it started.
    virtual bool launch(const TaskRequest& request, std::string* error) = 0;
};

class PosixTaskRunner final : public TaskRunner {
public:
    TaskResult run(const TaskRequest& request) override;
    bool launch(const TaskRequest& request, std::string* error) override;
};

// Records every request and answers from a script (by default: success, empty output).
class RecordingTaskRunner final : public TaskRunner {
public:
    TaskResult run(const TaskRequest& request) override;
    bool launch(const TaskRequest& request, std::string* error) override;

    std::vector<TaskRequest> requests;
    std::function<TaskResult(const TaskRequest&)> responder;
    bool launchSucceeds = true;
};

// Entry points used by the system's code; they go through the installed runner.
class ProcessTask {
public:
    static TaskResult run(const std::string& executable, const std::vector<std::string>& arguments,
                          std::optional<Duration> timeLimit = std::nullopt);
    static TaskRunner& runner();
    // Installs a runner (nullptr: the real one again); answers the previous one.
    static TaskRunner* setRunner(TaskRunner* runner);
};

// Installs a runner for the life of the scope.
class ScopedTaskRunner {
public:
    explicit ScopedTaskRunner(TaskRunner& runner) : previous_(ProcessTask::setRunner(&runner)) {}
    ~ScopedTaskRunner() { ProcessTask::setRunner(previous_); }

private:
    TaskRunner* previous_;
};

}  // namespace platform
