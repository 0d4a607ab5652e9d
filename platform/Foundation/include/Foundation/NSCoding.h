// Objects that archive themselves into a keyed archive under a class name, which the reader maps back to
// a decoder through the fixed table of classes it accepts (so an archive can name no other code).
//
//   class Badge : public NSObject, public NSCoding {
//       std::string classNameForCoder() const override { return "Badge"; }
//       void encodeWithCoder(NSCoder& coder) const override { coder.encodeObject(text_, "text"); }
//   };
//   archiver->encodeObject(badge, "badge");
//   auto back = reader->decodeObjectOfClasses({{"Badge", &Badge::initWithCoder}}, "badge");
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

class NSCoder;
class NSObject;

class NSCoding {
public:
    virtual ~NSCoding() = default;
    // The class name the archive records.
    virtual std::string classNameForCoder() const = 0;
    virtual void encodeWithCoder(NSCoder& coder) const = 0;
};

// Makes an object from its archived keys; null when the coder failed (its error says why).
using NSCodingDecoder = std::function<std::shared_ptr<NSObject>(const NSCoder& coder)>;
// The classes a reader accepts, by archived class name.
using NSCodingClasses = std::map<std::string, NSCodingDecoder>;
