/*
 * Tells an out-of-memory failure apart from others across the different ways the engines and
 * codecs raise it, and rewords a refused thread. outOfMemoryIn rethrows the stored exception and
 * tries each known type in turn, giving where memory ran out, "" for a bare allocation failure,
 * and nothing for anything else.
 */
#include "OutOfMemory.h"

#include <new>
#include <system_error>

#include "Adjustments/EffectRendering.h"
#include "Foundation/NSException.h"
#include "fusion/FusionException.h"

namespace cli {

// The match is case-sensitive: "Insufficient memory" counts only with its capital I.
bool saysOutOfMemory(const std::string& reason) {
    for (const char* words : {"not enough memory", "out of memory", "Insufficient memory"})
        if (reason.find(words) != std::string::npos) return true;
    return false;
}

std::optional<std::string> outOfMemoryIn(const std::exception_ptr& error) {
    // -4 is out of memory in every engine; the fronts of the HDR merge and of the alignment keep it in their texts.
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc does not say where; the empty string still counts as out of memory.
        return "";
    } catch (const OutOfMemory& e) {
        return e.what();
    } catch (const FusionException& e) {
        // A fusion exception with any other code falls through to std::nullopt below.
        if (e.code() == -4) return "the exposure fusion";
    } catch (const adjustments::RenderingOutOfMemory&) {
        return "the tone mapper";
    } catch (const NSException& e) {
        const std::string& reason = e.reason();
        if (reason == "Out of memory during HDR generation" || reason == "HDR generation failed with error code -4")
            return "the HDR merge";
        if (reason == "Alignment failed with error code -4") return "the alignment";
    } catch (...) {
    }
    return std::nullopt;
}

std::string failureInWords(const std::exception& e) {
    static const std::string kRefused = "cannot start a thread";
    const auto* failure = dynamic_cast<const std::system_error*>(&e);
    // Only EAGAIN is reworded, and a text already starting with "cannot start a thread" is kept as
    // it is, so the prefix never appears twice.
    if (!failure || failure->code() != std::errc::resource_unavailable_try_again ||
        std::string(e.what()).starts_with(kRefused))
        return e.what();
    return kRefused + ": " + failure->code().message();
}

}  // namespace cli
