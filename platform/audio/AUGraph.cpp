/*
 * Keeps a list of nodes and a list of connections, and takes the nodes' units through opening,
 * initialising and starting, then back down again. Two flags gate the way: initialize() needs an
 * open graph, start() an initialised one, and close() unwinds whatever is still up. Connections
 * are only records until initialisation, when applyConnections() hands each to its destination
 * unit. Start, stop and the running state concern the head alone.
 */
#include "platform/audio/AUGraph.h"

#include <algorithm>

#include "platform/audio/AudioComponentRegistry.h"

namespace platform {

AUGraphImpl::~AUGraphImpl() { close(); }

// The pointer leads into nodes_, so it must not be kept across addNode(), whose push_back may move
// the nodes.
AUGraphImpl::Node* AUGraphImpl::find(AUNode id) {
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [id](const Node& n) { return n.id == id; });
    return it == nodes_.end() ? nullptr : &*it;
}

const AUGraphImpl::Node* AUGraphImpl::find(AUNode id) const {
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [id](const Node& n) { return n.id == id; });
    return it == nodes_.end() ? nullptr : &*it;
}

// The first output unit in the order of adding wins. Nodes have no unit before opening, so the
// answer is then null.
AudioUnitInstance* AUGraphImpl::headUnit() const {
    for (const Node& n : nodes_)
        if (n.unit && n.unit->isOutputUnit()) return n.unit.get();
    return nullptr;
}

OSStatus AUGraphImpl::instantiate(Node& node) {
    AudioComponent component = AudioComponentRegistry::shared().findNext(nullptr, node.description);
    if (component == nullptr) return kAudioUnitErr_NoComponent;
    node.unit = component->instantiate();
    return node.unit ? 0 : kAudioUnitErr_NoComponent;
}

OSStatus AUGraphImpl::open() {
    if (open_) return 0;
    for (Node& n : nodes_)
        if (OSStatus s = instantiate(n)) return s;
    open_ = true;
    return 0;
}

OSStatus AUGraphImpl::close() {
    if (!open_) return 0;
    // Both need the units alive, so they precede the resets. Their results are ignored: a graph
    // without an output unit still closes. Nodes and connections stay, so open() can make new
    // units for the same graph.
    stop();
    uninitialize();
    // Units go in reverse order, so the head stops pulling before its sources disappear.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) it->unit.reset();
    open_ = false;
    return 0;
}

OSStatus AUGraphImpl::addNode(const AudioComponentDescription& description, AUNode* outNode) {
    if (outNode == nullptr) return kAudio_ParamError;
    Node node{nextNode_, description, nullptr};
    if (open_) {
        if (OSStatus s = instantiate(node)) return s;
    } else if (AudioComponentRegistry::shared().findNext(nullptr, description) == nullptr) {
        return kAudioUnitErr_NoComponent;
    }
    // An ID is used up only on success: if the first add fails, the next one still gets 1.
    ++nextNode_;
    *outNode = node.id;
    nodes_.push_back(std::move(node));
    return 0;
}

// The unit handed out stays owned by the graph: it is null before opening and dangles after
// close().
OSStatus AUGraphImpl::nodeInfo(AUNode node, AudioComponentDescription* outDescription, AudioUnit* outUnit) const {
    const Node* n = find(node);
    if (n == nullptr) return kAUGraphErr_NodeNotFound;
    if (outDescription) *outDescription = n->description;
    if (outUnit) *outUnit = n->unit.get();
    return 0;
}

OSStatus AUGraphImpl::connect(AUNode sourceNode, UInt32 sourceOutput, AUNode destNode, UInt32 destInput) {
    if (find(sourceNode) == nullptr || find(destNode) == nullptr) return kAUGraphErr_NodeNotFound;
    if (sourceNode == destNode) return kAUGraphErr_InvalidConnection;
    // An input takes one source, while an output may feed several inputs. With 1:0 to 2:0
    // recorded, 3:0 to 2:0 is refused but 1:0 to 3:0 is accepted.
    for (const Connection& c : connections_)
        if (c.dest == destNode && c.destInput == destInput) return kAUGraphErr_InvalidConnection;
    connections_.push_back({sourceNode, sourceOutput, destNode, destInput});
    if (initialized_) return applyConnections();
    return 0;
}

OSStatus AUGraphImpl::applyConnections() {
    for (const Connection& c : connections_) {
        Node* source = find(c.source);
        Node* dest = find(c.dest);
        if (!source || !dest || !source->unit || !dest->unit) return kAUGraphErr_InvalidConnection;
        if (OSStatus s = dest->unit->setInputConnection(c.destInput, source->unit.get(), c.sourceOutput)) return s;
    }
    return 0;
}

OSStatus AUGraphImpl::initialize() {
    if (!open_) return kAudioUnitErr_Uninitialized;
    if (initialized_) return 0;
    // No null check is needed: in an open graph every node has its unit, from open() or addNode().
    for (Node& n : nodes_)
        if (OSStatus s = n.unit->initialize()) return s;
    if (OSStatus s = applyConnections()) return s;
    initialized_ = true;
    return 0;
}

OSStatus AUGraphImpl::uninitialize() {
    if (!initialized_) return 0;
    stop();
    for (Node& n : nodes_)
        if (n.unit) n.unit->uninitialize();
    initialized_ = false;
    return 0;
}

OSStatus AUGraphImpl::start() {
    if (!initialized_) return kAudioUnitErr_Uninitialized;
    AudioUnitInstance* head = headUnit();
    if (head == nullptr) return kAUGraphErr_OutputNodeErr;
    return head->start();
}

OSStatus AUGraphImpl::stop() {
    AudioUnitInstance* head = headUnit();
    // Without a head, a closed graph counts as stopped already, while an open one reports the
    // missing output unit.
    if (head == nullptr) return open_ ? kAUGraphErr_OutputNodeErr : 0;
    return head->stop();
}

bool AUGraphImpl::isRunning() const {
    AudioUnitInstance* head = headUnit();
    return head != nullptr && head->isRunning();
}

}  // namespace platform
