// Telling a run that ran out of memory from one that failed otherwise: the engines report it in their own ways
// (std::bad_alloc, a -4 result code their fronts raise in an exception). A thread the system refused is not
// memory: no smaller --size helps, and its own line says so.
//
//   catch (...) { if (auto what = outOfMemoryIn(std::current_exception())) ... }
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace cli {

// Memory that ran out where the program itself finds it out (a codec that says so); what() tells where
// ("decoding a.jpg").
struct OutOfMemory : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether a codec's reason says that memory ran out ("not enough memory to decode the JPEG data").
bool saysOutOfMemory(const std::string& reason);

// Whether a run's exception says that memory ran out: an allocation refused, or an engine's out-of-memory result
// raised by its front. Gives what ran out of it ("the exposure fusion"), or "" when the exception does not say;
// nothing for any other exception.
std::optional<std::string> outOfMemoryIn(const std::exception_ptr& error);

// A failure in the words of its one line: a thread the system refused reads "cannot start a thread: REASON"
// also when std::thread's bare std::system_error got here; anything else, its what().
std::string failureInWords(const std::exception& e);

}  // namespace cli
