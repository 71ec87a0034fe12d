#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/QuitOnSignal.h"
#include "platform/foundation/SingleInstance.h"
#include "platform/runloop/RunLoop.h"

using namespace platform;

namespace {

// The give-up on a stopped copy shortened for one test, and back to what it was when the test ends
// (however it ends).
struct GiveUpAfter {
    double usual = SingleInstance::giveUpSeconds;
    explicit GiveUpAfter(double seconds) { SingleInstance::giveUpSeconds = seconds; }
    ~GiveUpAfter() { SingleInstance::giveUpSeconds = usual; }
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("zelmar-instance-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    SingleInstance::Outcome claim(const SingleInstance::Request& r, std::unique_ptr<SingleInstance>* listener,
                                  uid_t owner = getuid(), std::string* why = nullptr) {
        return SingleInstance::claim("com.zelmarworks.Test", r, RunLoop::main(),
                                     [this](const SingleInstance::Request& got) { received_.push_back(got); }, listener,
                                     why, folder_, owner);
    }
    // A second copy, started on another thread while this one serves on the main run loop.
    SingleInstance::Outcome secondCopy(const SingleInstance::Request& r, std::string* why = nullptr) {
        auto second = std::async(std::launch::async, [&] {
            std::unique_ptr<SingleInstance> none;
            return SingleInstance::claim("com.zelmarworks.Test", r, RunLoop::main(), nullptr, &none, why, folder_);
        });
        RunLoop::main().runUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                 seconds(10));
        // The request taken is handled in a task of its own.
        RunLoop::main().runUntilIdle();
        return second.get();
    }

    // A running copy in a process of its own (so that it can be stopped), serving on a run loop
    // of its own: it writes each file it is handed, a line each, into `handled_`.
    pid_t runningCopyProcess() {
        int pipes[2], ready[2];
        if (pipe(pipes) != 0 || pipe(ready) != 0) return -1;
        const pid_t child = fork();
        if (child == 0) {
            close(pipes[0]);
            close(ready[0]);
            RunLoop loop;
            std::unique_ptr<SingleInstance> me;
            const auto outcome = SingleInstance::claim(
                "com.zelmarworks.Test", {}, loop,
                [&](const SingleInstance::Request& r) {
                    for (const auto& f : r.files) [[maybe_unused]] auto n = write(pipes[1], (f + "\n").data(), f.size() + 1);
                },
                &me, nullptr, folder_);
            const char up = outcome == SingleInstance::Outcome::First ? 'u' : 'n';
            [[maybe_unused]] auto n = write(ready[1], &up, 1);
            loop.run();
            _exit(0);
        }
        close(pipes[1]);
        close(ready[1]);
        handled_ = pipes[0];
        char up = 0;
        const bool isUp = read(ready[0], &up, 1) == 1 && up == 'u';
        close(ready[0]);
        return isUp ? child : -1;
    }
    // The files the running copy in a process of its own was handed, until `last` among them.
    std::vector<std::string> handledUntil(const std::string& last) {
        std::vector<std::string> files;
        std::string line;
        char c;
        while (read(handled_, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            files.push_back(std::exchange(line, {}));
            if (files.back() == last) break;
        }
        return files;
    }

    std::filesystem::path folder_;
    std::vector<SingleInstance::Request> received_;
    int handled_ = -1;
};

}  // namespace

TEST_F(SingleInstanceTest, SecondCopyHandsItsFilesOrAReopenToTheFirst) {
    std::unique_ptr<SingleInstance> first;
    ASSERT_EQ(claim({}, &first), SingleInstance::Outcome::First);
    // Paths are data: quotes, blanks and shell characters arrive as they were given.
    const std::vector<std::string> files{"/tmp/a b;$(reboot)", "it's \"here\".zss"};
    EXPECT_EQ(secondCopy({false, files}), SingleInstance::Outcome::HandedOver);
    EXPECT_EQ(secondCopy({}), SingleInstance::Outcome::HandedOver);
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[0].files, files);
    EXPECT_FALSE(received_[0].reopen);
    EXPECT_TRUE(received_[1].reopen);
    EXPECT_TRUE(received_[1].files.empty());

    // Once the first copy ends, its socket goes and the next copy is first again.
    const auto path = first->socketPath();
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(claim({}, &first), SingleInstance::Outcome::First);
}

// A running copy that does not answer (busy, or stopped with SIGSTOP: here, its run loop does not
// run) keeps a later copy waiting past the hand-over's first deadline: the later copy says so and
// hands over once the running copy answers, or runs once the running copy has ended; it never
// runs beside it.
TEST_F(SingleInstanceTest, LaterCopyWaitsForARunningCopyThatDoesNotAnswer) {
    // A copy that is alive is waited for past the give-up on a stopped one.
    const GiveUpAfter shortened(0.5);
    for (const bool runningCopyEnds : {false, true}) {
        SCOPED_TRACE(runningCopyEnds ? "the running copy ends" : "the running copy answers");
        received_.clear();
        std::unique_ptr<SingleInstance> first;
        ASSERT_EQ(claim({}, &first), SingleInstance::Outcome::First);
        std::promise<pid_t> saidWaiting;
        std::unique_ptr<SingleInstance> second;
        std::string why;
        auto later = std::async(std::launch::async, [&] {
            return SingleInstance::claim(
                "com.zelmarworks.Test", {false, {"/tmp/later.zmr"}}, RunLoop::main(), nullptr, &second, &why, folder_,
                getuid(), [&](const SingleInstance::Waiting& w) {
                    EXPECT_FALSE(w.stopped);
                    if (w.seconds < SingleInstance::kSayAgainSeconds) saidWaiting.set_value(w.runningCopy);
                });
        });
        auto notice = saidWaiting.get_future();
        ASSERT_EQ(notice.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "no word of waiting";
        EXPECT_EQ(notice.get(), getpid());
        EXPECT_EQ(later.wait_for(std::chrono::seconds(1)), std::future_status::timeout) << "it stopped waiting: " << why;
        if (runningCopyEnds) {
            first.reset();
            ASSERT_EQ(later.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            EXPECT_EQ(later.get(), SingleInstance::Outcome::First) << why;
            ASSERT_TRUE(second);
            // It holds the lock now: the next copy hands over to it.
            first.swap(second);
            EXPECT_EQ(secondCopy({}), SingleInstance::Outcome::HandedOver);
        } else {
            RunLoop::main().runUntil(
                [&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, seconds(60));
            RunLoop::main().runUntilIdle();
            EXPECT_EQ(later.get(), SingleInstance::Outcome::HandedOver) << why;
            EXPECT_FALSE(second);
            ASSERT_EQ(received_.size(), 1u);
            EXPECT_EQ(received_[0].files, std::vector<std::string>{"/tmp/later.zmr"});
        }
    }
}

// A running copy that stays stopped (SIGSTOP) is waited for only so long: the later copy then
// gives up, says why, and has not run; and what it asked is never carried out, the running copy
// going on later: a start that said it did not happen has not happened.
TEST_F(SingleInstanceTest, LaterCopyGivesUpOnAStoppedCopyAndItsRequestIsNeverCarriedOut) {
    std::optional<GiveUpAfter> shortened(1.5);
    const pid_t running = runningCopyProcess();
    ASSERT_GT(running, 0);
    ASSERT_EQ(kill(running, SIGSTOP), 0);
    std::unique_ptr<SingleInstance> second;
    std::string why;
    EXPECT_EQ(SingleInstance::claim("com.zelmarworks.Test", {false, {"/tmp/given-up.zmr"}}, RunLoop::main(), nullptr,
                                    &second, &why, folder_),
              SingleInstance::Outcome::Failed);
    EXPECT_FALSE(second);
    EXPECT_EQ(why, "the running copy (process " + std::to_string(running) +
                       ") is stopped and has not answered for 1.5 s");
    shortened.reset();
    // The running copy goes on: the next starts hand over to it, and only theirs are carried out.
    ASSERT_EQ(kill(running, SIGCONT), 0);
    for (const char* file : {"/tmp/next.zmr", "/tmp/last.zmr"}) {
        std::unique_ptr<SingleInstance> none;
        EXPECT_EQ(SingleInstance::claim("com.zelmarworks.Test", {false, {file}}, RunLoop::main(), nullptr, &none, &why,
                                        folder_),
                  SingleInstance::Outcome::HandedOver)
            << why;
    }
    EXPECT_EQ(handledUntil("/tmp/last.zmr"), (std::vector<std::string>{"/tmp/next.zmr", "/tmp/last.zmr"}));
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
    close(handled_);
}

// A signal that ends a program at once (before its quit steps hold) leaves neither its instance
// socket nor a settings file it was writing.
TEST_F(SingleInstanceTest, ASignalEndingTheProgramAtOnceLeavesNoFileBehind) {
    const auto socket = folder_ / "com.zelmarworks.Test.instance";
    const auto settings = folder_ / "settings.plist";
    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"listening for later starts",
         [&] {
             RunLoop loop;
             std::unique_ptr<SingleInstance> me;
             if (SingleInstance::claim("com.zelmarworks.Test", {}, loop, nullptr, &me, nullptr, folder_) !=
                     SingleInstance::Outcome::First ||
                 !std::filesystem::exists(socket))
                 _exit(3);
             raise(SIGTERM);
         }},
        {"writing the settings", [&] { writeFileAtomically(settings, Bytes{'x'}, nullptr, [] { raise(SIGTERM); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t child = fork();
        if (child == 0) {
            quitOnSignalsFromStart();
            c.run();
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path().extension() != ".lock") left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// A runtime folder of any length: the socket's path may pass what a socket address holds.
TEST_F(SingleInstanceTest, ALongFolderHoldsTheInstance) {
    const auto deep = folder_ / std::string(120, 'd');
    std::filesystem::create_directories(deep);
    std::unique_ptr<SingleInstance> first;
    std::string why;
    ASSERT_EQ(SingleInstance::claim("com.zelmarworks.Test", {}, RunLoop::main(),
                                    [this](const SingleInstance::Request& got) { received_.push_back(got); }, &first,
                                    &why, deep),
              SingleInstance::Outcome::First)
        << why;
    EXPECT_TRUE(std::filesystem::exists(deep / "com.zelmarworks.Test.instance"));
    auto second = std::async(std::launch::async, [&] {
        std::unique_ptr<SingleInstance> none;
        return SingleInstance::claim("com.zelmarworks.Test", {}, RunLoop::main(), nullptr, &none, nullptr, deep);
    });
    RunLoop::main().runUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             seconds(10));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(second.get(), SingleInstance::Outcome::HandedOver);
    EXPECT_EQ(received_.size(), 1u);
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(deep / "com.zelmarworks.Test.instance"));
}

// Many starts at once (a file manager opening many files), more than the running copy serves at
// a time, while each request keeps the running copy busy: every start hands over and every file
// arrives, none is turned away.
TEST_F(SingleInstanceTest, ManyStartsAtOnceAllHandOver) {
    std::unique_ptr<SingleInstance> first;
    ASSERT_EQ(SingleInstance::claim("com.zelmarworks.Test", {}, RunLoop::main(),
                                    [this](const SingleInstance::Request& got) {
                                        received_.push_back(got);
                                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    },
                                    &first, nullptr, folder_),
              SingleInstance::Outcome::First);
    constexpr size_t kStarts = 3 * SingleInstance::kMaxConnections;
    std::vector<std::string> why(kStarts);
    std::vector<std::future<SingleInstance::Outcome>> starts;
    for (size_t k = 0; k < kStarts; ++k)
        starts.push_back(std::async(std::launch::async, [&, k] {
            std::unique_ptr<SingleInstance> none;
            return SingleInstance::claim("com.zelmarworks.Test", {false, {"/tmp/" + std::to_string(k) + ".zmr"}},
                                         RunLoop::main(), nullptr, &none, &why[k], folder_);
        }));
    const auto allDone = [&] {
        return std::all_of(starts.begin(), starts.end(),
                           [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    };
    RunLoop::main().runUntil(allDone, seconds(60));
    ASSERT_TRUE(allDone());
    RunLoop::main().runUntilIdle();
    std::set<std::string> files;
    for (size_t k = 0; k < kStarts; ++k) EXPECT_EQ(starts[k].get(), SingleInstance::Outcome::HandedOver) << k << ": " << why[k];
    for (const auto& r : received_) files.insert(r.files.begin(), r.files.end());
    EXPECT_EQ(files.size(), kStarts);
}

TEST_F(SingleInstanceTest, OtherUsersAndOversizedMessagesAreNotHeard) {
    std::unique_ptr<SingleInstance> first;
    // Listening for a different user: this process's connection is refused.
    ASSERT_EQ(claim({}, &first, getuid() + 1), SingleInstance::Outcome::First);
    std::string why;
    EXPECT_EQ(secondCopy({}, &why), SingleInstance::Outcome::Failed);
    EXPECT_FALSE(why.empty());
    first.reset();

    ASSERT_EQ(claim({}, &first), SingleInstance::Outcome::First);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, first->socketPath().c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const unsigned char huge[] = {0x00, 0x10, 0x00, 0x00, 'O'};  // a 1 MiB message
    ASSERT_EQ(send(fd, huge, sizeof huge, 0), static_cast<ssize_t>(sizeof huge));
    char c;
    RunLoop::main().runUntil([&] { return recv(fd, &c, 1, MSG_DONTWAIT) == 0; }, seconds(5));
    EXPECT_EQ(recv(fd, &c, 1, MSG_DONTWAIT), 0);  // closed by the first copy
    close(fd);
    EXPECT_TRUE(received_.empty());
}

TEST_F(SingleInstanceTest, StaleSocketOfAnEndedCopyIsReplaced) {
    const auto path = folder_ / "com.zelmarworks.Test.instance";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);  // the file stays, nobody listens
    std::unique_ptr<SingleInstance> first;
    EXPECT_EQ(claim({}, &first), SingleInstance::Outcome::First);
    EXPECT_EQ(secondCopy({}), SingleInstance::Outcome::HandedOver);
}

// Starts queued behind others whose files take the running copy a while to open (a loaded machine)
// are answered as the running copy comes to them, not once it has opened every file before theirs:
// a start answered only after all of those would give up on a copy that is merely busy, and say
// that it was not started although its file opens.
TEST_F(SingleInstanceTest, AStartIsAnsweredBeforeTheFilesAheadOfItAreOpened) {
    std::atomic<int> opened{0};
    std::unique_ptr<SingleInstance> first;
    ASSERT_EQ(SingleInstance::claim("com.zelmarworks.Test", {}, RunLoop::main(),
                                    [&](const SingleInstance::Request& got) {
                                        received_.push_back(got);
                                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                        ++opened;
                                    },
                                    &first, nullptr, folder_),
              SingleInstance::Outcome::First);
    constexpr size_t kStarts = 3 * SingleInstance::kMaxConnections;
    std::vector<int> openedWhenAnswered(kStarts, -1);
    std::atomic<size_t> begun{0};
    std::vector<std::future<SingleInstance::Outcome>> starts;
    for (size_t k = 0; k < kStarts; ++k)
        starts.push_back(std::async(std::launch::async, [&, k] {
            std::unique_ptr<SingleInstance> none;
            ++begun;
            const auto outcome = SingleInstance::claim("com.zelmarworks.Test", {false, {"/tmp/" + std::to_string(k)}},
                                                       RunLoop::main(), nullptr, &none, nullptr, folder_);
            openedWhenAnswered[k] = opened.load();
            return outcome;
        }));
    // The starts wait in the socket's queue before the running copy looks at it (their connects
    // never wait).
    while (begun.load() < kStarts) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto allDone = [&] {
        return std::all_of(starts.begin(), starts.end(),
                           [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    };
    RunLoop::main().runUntil(allDone, seconds(60));
    ASSERT_TRUE(allDone());
    for (auto& s : starts) EXPECT_EQ(s.get(), SingleInstance::Outcome::HandedOver);
    RunLoop::main().runUntil([&] { return received_.size() == kStarts; }, seconds(60));
    EXPECT_EQ(received_.size(), kStarts);
    // Served a few at a time, the last start still had its answer before a batch's worth of files
    // had been opened.
    EXPECT_LT(*std::max_element(openedWhenAnswered.begin(), openedWhenAnswered.end()),
              int(SingleInstance::kMaxConnections));
}
