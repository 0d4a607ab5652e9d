#include "app/ImageDocument.h"

// Registers ImageDocument as a UIDocument subclass; saving yields an empty value, and any contents
// load as success.
Class ImageDocument::objcClass() {
    static Class cls = objc_registerNativeClass<ImageDocument>("ImageDocument", UIDocument::objcClass());
    return cls;
}

Value ImageDocument::contentsForType(const std::string&, std::shared_ptr<NSError>*) { return Value(); }

bool ImageDocument::loadFromContents(const Value&, const std::string&, std::shared_ptr<NSError>*) { return true; }
