#pragma once

#include <memory>
#include <vector>

#include "platform/audio/AudioUnitInstance.h"

namespace platform {

// A processing graph: nodes (audio units by description) joined output to input, with one output
// unit at its head. Opening instantiates the nodes' units (nodes added later are instantiated at
// once); initialising initialises every unit and makes the connections; starting starts the head.
class AUGraphImpl {
public:
    AUGraphImpl() = default;
    ~AUGraphImpl();
    AUGraphImpl(const AUGraphImpl&) = delete;
    AUGraphImpl& operator=(const AUGraphImpl&) = delete;

    OSStatus open();
    OSStatus close();
    OSStatus addNode(const AudioComponentDescription& description, AUNode* outNode);
    OSStatus nodeInfo(AUNode node, AudioComponentDescription* outDescription, AudioUnit* outUnit) const;
    OSStatus connect(AUNode sourceNode, UInt32 sourceOutput, AUNode destNode, UInt32 destInput);
    OSStatus initialize();
    OSStatus uninitialize();
    OSStatus start();
    OSStatus stop();
    bool isRunning() const;
    bool isOpen() const { return open_; }
    bool isInitialized() const { return initialized_; }

private:
    struct Node {
        AUNode id;
        AudioComponentDescription description;
        std::unique_ptr<AudioUnitInstance> unit;
    };
    struct Connection {
        AUNode source;
        UInt32 sourceOutput;
        AUNode dest;
        UInt32 destInput;
    };

    Node* find(AUNode id);
    const Node* find(AUNode id) const;
    AudioUnitInstance* headUnit() const;
    OSStatus instantiate(Node& node);
    OSStatus applyConnections();

    bool open_ = false;
    bool initialized_ = false;
    AUNode nextNode_ = 1;
    std::vector<Node> nodes_;
    std::vector<Connection> connections_;
};

}  // namespace platform
