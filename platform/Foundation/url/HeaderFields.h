// Header fields of a request, found by name as HTTP compares them (without regard to case).
#pragma once

#include <strings.h>

#include <string>

namespace vb::url {

// The first field named name; fields.end() when there is none.
template <class Fields>
auto findField(Fields& fields, const std::string& name) {
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (strcasecmp(it->first.c_str(), name.c_str()) == 0) return it;
    return fields.end();
}

}  // namespace vb::url
