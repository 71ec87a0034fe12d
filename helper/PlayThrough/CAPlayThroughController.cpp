/*
 * Holds the parameters of a play-through and keeps its engine in step with them. The setters
 * funnel into one template that stops the engine, stores the value, rebuilds, and restarts if
 * needed. Starting and stopping go through the host's run flag, which decides whether a call has
 * any effect.
 */
#include "helper/PlayThrough/CAPlayThroughController.h"

CAPlayThroughController::CAPlayThroughController(AudioObjectID input, UInt32 inElement, AudioObjectID output,
                                                 UInt32 dest)
    : playThroughHost(std::make_unique<CAPlayThroughHost>(input, inElement, output, dest)), inputDevice(input),
      inputElement(inElement), outputDevice(output), destination(dest) {}

// The host builds an engine in its constructor, so this creates one only after a DeletePlayThrough
// on the host.
void CAPlayThroughController::createIfMissing() {
    if (!playThroughHost->PlayThroughExists())
        playThroughHost->CreatePlayThrough(inputDevice, inputElement, outputDevice, destination);
}

void CAPlayThroughController::start() {
    createIfMissing();
    if (!playThroughHost->runFlag()) playThroughHost->Start();
}

void CAPlayThroughController::stop() {
    createIfMissing();
    if (playThroughHost->runFlag()) playThroughHost->Stop();
}

void CAPlayThroughController::resetPlayThrough() {
    playThroughHost->DeletePlayThrough();
    playThroughHost->CreatePlayThrough(inputDevice, inputElement, outputDevice, destination);
}

template <typename T>
void CAPlayThroughController::change(T& field, T value) {
    if (field == value) return;
    // Read before stop(), which clears the flag.
    const bool wasRunning = playThroughHost->runFlag();
    stop();
    // The reference names a member, so the rebuild below already reads the new value.
    field = value;
    resetPlayThrough();
    if (wasRunning) start();
}

void CAPlayThroughController::setInput(AudioObjectID value) { change(inputDevice, value); }
void CAPlayThroughController::setInputElement(UInt32 value) { change(inputElement, value); }
void CAPlayThroughController::setOutput(AudioObjectID value) { change(outputDevice, value); }
void CAPlayThroughController::setDestination(UInt32 value) { change(destination, value); }
