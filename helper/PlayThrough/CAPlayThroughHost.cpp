#include "helper/PlayThrough/CAPlayThroughHost.h"

#include "catalogue/StandardSelectors.h"

#include <cstdio>

using namespace platform;
namespace cat = zelmar::catalogue;

namespace {

constexpr const char* kStreamListenerQueueLabel = "com.CAPlayThough.StreamListenerQueue";

void printError(const char* call, OSStatus status) {
    std::fprintf(stderr, "Error %ld returned from %s\n", static_cast<long>(status), call);
}

// The device's streams in one direction ("stm#" in that scope), and which of them report that
// direction themselves ("sdir"). A list that cannot be read gives none.
std::vector<AudioObjectID> streamsOf(AudioObjectID device, bool isInput) {
    const AudioObjectPropertyAddress list{cat::kStreams, isInput ? cat::kScopeInput : cat::kScopeOutput, 0};
    UInt32 size = 0;
    if (OSStatus status = AudioObjectGetPropertyDataSize(device, &list, 0, nullptr, &size)) {
        printError("AudioObjectGetPropertyDataSize", status);
        return {};
    }
    std::vector<AudioObjectID> streams(size / sizeof(AudioObjectID));
    size = static_cast<UInt32>(streams.size() * sizeof(AudioObjectID));
    if (OSStatus status = AudioObjectGetPropertyData(device, &list, 0, nullptr, &size, streams.data())) {
        printError("AudioObjectGetPropertyData", status);
        return {};
    }
    streams.resize(size / sizeof(AudioObjectID));

    std::vector<AudioObjectID> matching;
    const AudioObjectPropertyAddress direction{cat::kStreamDirection, cat::kScopeGlobal, 0};
    for (AudioObjectID stream : streams) {
        UInt32 value = 0;
        UInt32 valueSize = sizeof(value);
        if (OSStatus status = AudioObjectGetPropertyData(stream, &direction, 0, nullptr, &valueSize, &value)) {
            printError("AudioObjectGetPropertyData", status);
            continue;
        }
        if ((value == 1) == isInput) matching.push_back(stream);
    }
    return matching;
}

const AudioObjectPropertyAddress kPhysicalFormat{cat::kStreamPhysicalFormat, cat::kScopeGlobal, 0};

}  // namespace

CAPlayThroughHost::CAPlayThroughHost(AudioObjectID input, UInt32 inputElement, AudioObjectID output,
                                     UInt32 destination)
    : mainLoop_(RunLoop::main()), anchor_(std::make_shared<Anchor>(this)) {
    CreatePlayThrough(input, inputElement, output, destination);
}

CAPlayThroughHost::~CAPlayThroughHost() {
    // A rebuild still on its way to the main loop finds no host.
    anchor_->host = nullptr;
    anchor_.reset();
    DeletePlayThrough();
}

void CAPlayThroughHost::CreatePlayThrough(AudioObjectID input, UInt32 inputElement, AudioObjectID output,
                                          UInt32 destination) {
    input_ = input;
    inputElement_ = inputElement;
    output_ = output;
    destination_ = destination;
    ++builds_;
    // The listeners go on before the engine reads the formats: a change during the build brings
    // one more rebuild rather than none.
    // The queue runs no timers, so it keeps to the real clock whatever clock drives the loop.
    streamListenerQueue = std::make_unique<SerialQueue>(kStreamListenerQueueLabel);
    AddDeviceListeners(input, true);
    AddDeviceListeners(output, false);
    playThroughEngine = std::make_unique<CAPlayThrough>(input, inputElement, output, destination);
}

void CAPlayThroughHost::DeletePlayThrough() {
    if (!playThroughEngine) return;
    playThroughEngine->Stop();
    RemoveDeviceListeners(true);
    RemoveDeviceListeners(false);
    // No listener names the queue any more, and no notice is still on its way to it; what it
    // still holds only posts to the main loop.
    AudioHardware::shared().waitUntilDispatched();
    streamListenerQueue.reset();
    playThroughEngine.reset();
}

void CAPlayThroughHost::ResetPlayThrough() {
    DeletePlayThrough();
    CreatePlayThrough(input_, inputElement_, output_, destination_);
    if (runFlag_) playThroughEngine->Start();
}

OSStatus CAPlayThroughHost::Start() {
    runFlag_ = true;
    return playThroughEngine ? playThroughEngine->Start() : 0;
}

OSStatus CAPlayThroughHost::Stop() {
    runFlag_ = false;
    return playThroughEngine ? playThroughEngine->Stop() : 0;
}

bool CAPlayThroughHost::IsRunning() { return playThroughEngine && playThroughEngine->IsRunning(); }

void CAPlayThroughHost::AddDeviceListeners(AudioObjectID device, bool isInput) {
    // The listener runs on the listener queue and only hands the rebuild to the main loop. Of the
    // rebuilds waiting there, only the one of the latest notice runs: it comes after everything
    // that the notices before it posted to the main loop.
    RunLoop* main = &mainLoop_;
    std::weak_ptr<Anchor> weak = anchor_;
    auto listener = makeListenerBlock([main, weak](UInt32, const AudioObjectPropertyAddress*) {
        auto anchor = weak.lock();
        if (!anchor) return;
        const uint64_t notice = anchor->notices.fetch_add(1) + 1;
        main->async([weak, notice] {
            auto a = weak.lock();
            if (a && a->host && a->notices.load() == notice) a->host->formatChanged();
        });
    });
    (isInput ? inputStreamListener : outputStreamListener) = listener;

    for (AudioObjectID stream : streamsOf(device, isInput)) {
        if (OSStatus status = AudioObjectAddPropertyListenerBlock(stream, &kPhysicalFormat, streamListenerQueue.get(),
                                                                  listener)) {
            printError("AudioObjectAddPropertyListenerBlock", status);
            continue;
        }
        listenedStreams_.push_back({stream, isInput});
    }
}

void CAPlayThroughHost::RemoveDeviceListeners(bool isInput) {
    auto& listener = isInput ? inputStreamListener : outputStreamListener;
    for (auto it = listenedStreams_.begin(); it != listenedStreams_.end();) {
        if (it->input != isInput) {
            ++it;
            continue;
        }
        if (OSStatus status = AudioObjectRemovePropertyListenerBlock(it->stream, &kPhysicalFormat,
                                                                     streamListenerQueue.get(), listener))
            printError("AudioObjectRemovePropertyListenerBlock", status);
        it = listenedStreams_.erase(it);
    }
    listener.reset();
}

void CAPlayThroughHost::formatChanged() {
    // The engine reads the formats the devices have now. Every notice is followed by a rebuild,
    // even when a build in between caught a device while it was changing.
    ResetPlayThrough();
}
