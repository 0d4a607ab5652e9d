// A small process beside a run that writes into an output folder: when the run dies without saying that it
// recorded what it wrote (killed by any signal, SIGKILL included), the keeper records it in the folder's marker
// and ends. It holds the marker locked while it may still write, so the next run waits for its record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace cli {

class RecordKeeper {
public:
    RecordKeeper() = default;
    ~RecordKeeper();
    RecordKeeper(const RecordKeeper&) = delete;
    RecordKeeper& operator=(const RecordKeeper&) = delete;

    // Starts the keeper of the folder open as `folder`, whose marker is its entry `marker`, written by a run of
    // `command` that records what was born from `bornSince` on (see entriesBeneath). False (with nothing started)
    // when no process can be started; the run then records only at its checkpoints.
    bool start(int folder, const std::string& marker, const std::string& command, int64_t bornSince);
    // The run recorded everything itself: the keeper ends without writing.
    void release();

private:
    void end(bool recorded);

    pid_t pid_ = -1;
    int socket_ = -1;  // the run's end of the line to the keeper; its closing without a word is the run's death
};

}  // namespace cli
