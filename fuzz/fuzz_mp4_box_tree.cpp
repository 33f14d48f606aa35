// The MP4 box-tree loader over arbitrary bytes, then searches of the tree
// it gives and a walk over every node, the sample entries of "stsd"
// included; and parseBox/parseBoxList over an exact-size copy.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mp4/box.h"
#include "mp4/movie_boxes.h"
#include "mp4/sample_entries.h"
#include "mp4/user_data_items.h"
#include "support/memory_source.h"

using namespace mediainspect;

namespace {

constexpr uint32_t kSearchedTypes[] = {
    fourCc("moov"), fourCc("trak"), fourCc("mdia"), fourCc("hdlr"), fourCc("stsd"),
    fourCc("stsz"), fourCc("stco"), fourCc("co64"), fourCc("moof"), fourCc("trun"),
    fourCc("udta"), fourCc("uuid"), fourCc("mdat"), fourCc("none")};

// Visits every node below `first` (sibling lists, children, stsd entries)
// with an explicit stack, checking what each record promises.
void walk(const Box* first) {
    std::vector<const Box*> pending{first};
    size_t visited = 0;
    while (!pending.empty()) {
        const Box* box = pending.back();
        pending.pop_back();
        for (; box != nullptr; box = box->nextSibling) {
            ++visited;
            fuzz::require(box->boxSize != 0);
            if (box->firstChild != nullptr) {
                pending.push_back(box->firstChild);
            }
            if (const auto* stsd = boxAs<SampleDescriptionBox>(box)) {
                pending.push_back(stsd->entries);
            }
            if (const auto* avc = boxAs<AvcSampleEntry>(box)) {
                const AvcConfiguration& config = avc->configuration;
                fuzz::require(config.sequenceParameterSetCount <= kMaxSequenceParameterSets);
                for (size_t i = 0; i < config.sequenceParameterSetCount; ++i) {
                    const auto nal = config.sequenceParameterSets[i].nalUnit();
                    for (const uint8_t byte : nal) {
                        visited += byte;
                    }
                }
            }
            if (const auto* hdlr = boxAs<HandlerBox>(box)) {
                fuzz::require(hdlr->nameLength == 0 || hdlr->name == nullptr ||
                              hdlr->name[hdlr->nameLength - 1] == 0);
            }
            if (const auto* mp4a = boxAs<Mp4AudioSampleEntry>(box)) {
                fuzz::require(mp4a->esDescriptor.decoderSpecificLength <= kDescriptorCopyBytes);
            }
            if (const auto* thmb = boxAs<ThumbnailItem>(box)) {
                if (thmb->thumbnail && thmb->thumbnailLength > 0) {
                    visited += thmb->thumbnail[thmb->thumbnailLength - 1];
                }
            }
        }
    }
    fuzz::require(visited != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        test::MemorySource source(std::vector<uint8_t>(data, data + size));
        const BoxTree tree = loadBoxTree(source);
        if (tree) {
            for (const uint32_t type : kSearchedTypes) {
                const Box* found = findBox(tree.get(), type);
                fuzz::require(found == nullptr || found->boxType == type);
                if (found != nullptr) {
                    (void)findBox(found->firstChild, type);
                }
            }
            walk(tree.get());
        }
    }
    const fuzz::ExactCopy copy(data, size);
    const BoxTree box(parseBox({copy.data(), size}));
    if (box) {
        walk(box.get());
    }
    Box* list = nullptr;
    parseBoxList({copy.data(), size}, &list);
    freeBoxTree(list);
    return 0;
}
