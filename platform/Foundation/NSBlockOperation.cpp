/*
 * An operation whose main runs the added blocks in the order they were added. Empty blocks are
 * refused with NSInvalidArgumentException when added, so main never calls an empty function.
 */
#include "Foundation/NSBlockOperation.h"

#include "Foundation/NSException.h"

std::shared_ptr<NSBlockOperation> NSBlockOperation::blockOperationWithBlock(std::function<void()> block) {
    auto op = std::make_shared<NSBlockOperation>();
    op->addExecutionBlock(std::move(block));
    return op;
}

void NSBlockOperation::addExecutionBlock(std::function<void()> block) {
    if (!block) throw NSException(NSInvalidArgumentException, "empty execution block");
    blocks_.push_back(std::move(block));
}

void NSBlockOperation::main() {
    for (auto& b : blocks_) b();
}
