// StreamList: the caller-owned list of stream descriptions, newest first.
#include <new>

#include "source/stream_parser.h"

namespace mediainspect {

StreamDescription* StreamList::newDescription() {
    return new (std::nothrow) StreamDescription{};
}

bool StreamList::push(StreamDescription* description) {
    if (description == nullptr) {
        return false;
    }
    auto* node = new (std::nothrow) StreamListNode{description, head_};
    if (node == nullptr) {
        delete description;
        return false;
    }
    head_ = node;
    ++count_;
    return true;
}

const StreamDescription* StreamList::at(int32_t index) const {
    if (index < 0 || index >= count_) {
        return nullptr;
    }
    // Nodes are linked at the head, so the index-th oldest sits
    // count - 1 - index nodes from it.
    const StreamListNode* node = head_;
    for (int32_t steps = count_ - 1 - index; steps > 0 && node != nullptr; --steps) {
        node = node->next;
    }
    return node != nullptr ? node->description : nullptr;
}

void StreamList::clear() {
    StreamListNode* node = head_;
    while (node != nullptr) {
        StreamListNode* next = node->next;
        delete node->description;
        delete node;
        node = next;
    }
    head_ = nullptr;
    count_ = 0;
}

}  // namespace mediainspect
