// An operation that runs blocks, each once, in the order they were added.
//
//   auto op = NSBlockOperation::blockOperationWithBlock([] { download(); });
//   op->addExecutionBlock([] { index(); });  queue->addOperation(op);
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Foundation/NSOperation.h"

class NSBlockOperation : public NSOperation {
public:
    static std::shared_ptr<NSBlockOperation> blockOperationWithBlock(std::function<void()> block);
    void addExecutionBlock(std::function<void()> block);
    void main() override;

private:
    std::vector<std::function<void()>> blocks_;
};
